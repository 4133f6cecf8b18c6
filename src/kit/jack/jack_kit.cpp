#include "kit/jack/jack_kit.hpp"

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/clock.hpp"
#include "kit/detail/held_notes.hpp"
#include "kit/detail/spsc_ring.hpp"
#include "kit/jack/frame_clock.hpp"
#include "ui/message_queue.hpp"

namespace quavette::kit::jack {

namespace {

using detail::HeldNotes;
using detail::shortMessageSize;
using detail::SpscRing;

constexpr std::size_t kCommandRing = 8192;    // immediate output and clock commands
constexpr std::size_t kInputRing = 8192;      // the largest input queue an open may ask for
constexpr std::size_t kCarryRing = 4096;      // output that did not fit into a period
constexpr std::size_t kMaxInputWakeUps = 32;  // 963 messages waiting at once, at most
constexpr int kCommandWaitMs = 200;           // the longest a control call waits for room

// Program thread -> callback, in the order the program made its calls.
struct Command {
  enum Kind : std::uint8_t { kSend, kReset, kStart, kStop, kTempo, kResolution };
  Kind kind = kSend;
  bool asap = false;      // kSend: no input caused it; first free frame, not late
  bool announce = false;  // kTempo: also insert the tempo record into the input
  std::uint8_t size = 0;  // kSend: bytes used
  std::uint8_t bytes[3] = {};
  std::uint32_t frame = 0;         // kSend: the frame it is due at
  std::uint32_t value = 0;         // kTempo, kResolution; kReset, kStop: the new generation
  std::uint32_t atGeneration = 0;  // kStart, kReset, kStop: the new one of MIDIOUTAT
};

struct TimedEvent {
  std::uint64_t tick = 0;        // since STARTSYNC
  std::uint32_t generation = 0;  // events of an older generation were reset away
  MidiEvent event;
};

struct InputRecord {
  MidiEvent event;
  std::uint32_t frame = 0;  // the frame it arrived at
};

struct CarriedMessage {
  std::uint8_t size = 0;
  std::uint8_t bytes[3] = {};
};

struct Device {
  std::string port;  // full JACK port name
  char name[kDeviceNameSize] = {};
};

void silent(const char*) {}

// libjack prints its own lines on standard error (when no server answers,
// when the server stops); the program says what happened once, in its own
// words (JackKit::fault). Quiet while a probe or a kit holds a client.
class QuietJack {
 public:
  QuietJack() { jack_set_error_function(silent); }
  ~QuietJack() { jack_set_error_function(nullptr); }  // libjack's own again
  QuietJack(const QuietJack&) = delete;
  QuietJack& operator=(const QuietJack&) = delete;
};

std::string clientOf(const std::string& port) {
  return port.substr(0, port.find(':'));
}

}  // namespace

struct JackKit::Impl {
  jack_client_t* client = nullptr;
  jack_port_t* inPort = nullptr;
  jack_port_t* outPort = nullptr;
  std::string name;
  std::unique_ptr<QuietJack> quiet;  // from before the open to after the close

  // ---- shared between the program thread and the callback ----
  SpscRing<Command> commands{kCommandRing};
  SpscRing<TimedEvent> timed{static_cast<std::size_t>(kOutputQueueEvents)};
  SpscRing<TimedEvent> atTick{static_cast<std::size_t>(kOutputQueueEvents)};  // MIDIOUTAT
  std::atomic<std::uint64_t> atRetired{0};  // MIDIOUTAT events played or discarded
  std::atomic<bool> inputPulses{false};     // SETMIDIINPULSES
  SpscRing<InputRecord> input{kInputRing};

  std::atomic<ui::MessageQueue*> clockWindow{nullptr};
  std::atomic<ui::MessageQueue*> inputWindow{nullptr};
  std::atomic<ui::MessageQueue*> outputWindow{nullptr};
  std::atomic<bool> inputOpen{false};
  std::atomic<bool> inputStarted{false};
  std::atomic<bool> inputSysex{true};
  std::atomic<std::size_t> inputLimit{512};
  std::atomic<std::uint32_t> inputFilter{0};
  std::atomic<bool> outputOpen{false};
  std::atomic<bool> outputSync{false};
  std::atomic<std::uint32_t> outputFilter{0};
  std::atomic<std::uint32_t> tempo{500000};  // written by both sides, last one wins
  std::atomic<std::uint64_t> timedTaken{0};  // timed events MIDIOUT took since STARTSYNC
  std::atomic<std::size_t> inputWakeUps{0};  // 963 posted since the queue was last empty
  std::atomic<std::uint32_t> periodFrames{128};
  std::atomic<std::uint32_t> rate{48000};
  std::atomic<bool> gone{false};  // server stopped or client kicked out
  std::atomic<bool> inputDeviceGone{false};
  std::atomic<bool> outputDeviceGone{false};

  std::atomic<std::uint64_t> inputDropped{0};
  std::atomic<std::uint64_t> lateAnswers{0};
  std::atomic<std::uint64_t> outputDropped{0};
  std::atomic<std::uint64_t> outputCarried{0};
  std::atomic<std::uint64_t> messagesSent{0};
  std::atomic<std::uint64_t> cycles{0};

  // The device clients the notification thread watches for (not real-time).
  std::mutex watchMutex;
  std::string watchedInputClient;
  std::string watchedOutputClient;

  // ---- callback only ----
  FrameClock clock;
  HeldNotes held;
  SpscRing<CarriedMessage> carry{kCarryRing};
  std::uint32_t generation = 0;
  std::uint32_t atGeneration = 0;
  // MIDIOUTAT events taken from their ring, by tick (equal ticks as given).
  std::array<TimedEvent, kOutputQueueEvents> atWaiting{};
  std::size_t atCount = 0;
  std::uint64_t lastInputTick = 0;
  std::uint64_t beatsPassed = 0;  // beats whose frame has come since STARTSYNC
  std::uint64_t pulsesSent = 0;   // Timing Clock pulses handled since STARTSYNC
  std::uint32_t beatsToPost = 0;
  bool refillToPost = false;
  bool doneToPost = false;
  bool doneArmed = false;       // 20827 is still to go for what was taken
  std::uint64_t doneTaken = 0;  // timedTaken when 20827 was judged
  bool playedTimed = false;     // this period played a timed event
  int doneWait = 0;             // periods after STARTSYNC before the end is judged
  bool startSeen = false;       // the Start at the head waits for the next period
  std::size_t wakeUpsToPost = 0;
  std::uint32_t frameCount = 0;  // frames of all periods run so far
  // The period being written.
  void* outBuffer = nullptr;
  bool spilled = false;  // something of this period went to carry

  // ---- program thread only ----
  Handle nextHandle = 1;
  Handle clockHandle = 0;
  Handle inHandle = 0;
  Handle outHandle = 0;
  std::uint16_t resolution = 480;
  std::uint32_t startFrame = 0;
  bool running = false;
  std::uint32_t programGeneration = 0;
  std::uint32_t programAtGeneration = 0;  // of MIDIOUTAT's events
  std::uint64_t atTaken = 0;              // MIDIOUTAT events taken
  std::uint64_t timedSum = 0;             // ticks since STARTSYNC of the last timed event
  bool haveArrival = false;               // lastArrival holds a MIDI message's frame
  std::uint32_t lastArrival = 0;          // of the last MIDI message MIDIIN handed out
  std::uint64_t handedArrival = 0;        // MIDIINARRIVAL: 1 << 32 | the frame; 0: none
  std::string inDevice;                   // port we connected midi_in to
  std::string outDevice;
  std::vector<Device> inputs;
  std::vector<Device> outputs;
  bool inputsListed = false;
  bool outputsListed = false;

  // ================= callback =================

  void write(std::uint32_t offset, const std::uint8_t* bytes, std::uint8_t size) {
    if (size == 0) return;
    held.apply(bytes[0], size > 1 ? bytes[1] : 0, size > 2 ? bytes[2] : 0);
    if (!spilled && jack_midi_event_write(outBuffer, offset, bytes, size) == 0) {
      messagesSent.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    spilled = true;
    CarriedMessage message;
    message.size = size;
    std::memcpy(message.bytes, bytes, size);
    if (carry.push(message)) {
      outputCarried.fetch_add(1, std::memory_order_relaxed);
    } else {
      outputDropped.fetch_add(1, std::memory_order_relaxed);
    }
  }

  void writeSync(std::uint32_t offset, std::uint8_t status) {
    if (!outputOpen.load(std::memory_order_relaxed) ||
        !outputSync.load(std::memory_order_relaxed) ||
        filterBlocks(outputFilter.load(std::memory_order_relaxed), status))
      return;
    write(offset, &status, 1);
  }

  void releaseHeld(std::uint32_t offset) {
    held.releaseAll([&](int channel, int key) {
      const std::uint8_t off[3] = {static_cast<std::uint8_t>(0x80 | channel),
                                   static_cast<std::uint8_t>(key), 0};
      write(offset, off, 3);
    });
  }

  void flushCarry() {
    while (CarriedMessage* message = carry.front()) {
      if (jack_midi_event_write(outBuffer, 0, message->bytes, message->size) != 0) {
        spilled = true;
        return;
      }
      messagesSent.fetch_add(1, std::memory_order_relaxed);
      carry.pop();
    }
  }

  // The first timed event of the current generation, stale ones thrown away.
  TimedEvent* timedHead() {
    while (TimedEvent* event = timed.front()) {
      if (event->generation != generation &&
          static_cast<std::int32_t>(event->generation - generation) < 0) {
        timed.pop();
        continue;
      }
      return event->generation == generation ? event : nullptr;
    }
    return nullptr;
  }

  void pushInput(const MidiEvent& event, std::uint32_t frame) {
    if (input.size() >= inputLimit.load(std::memory_order_relaxed) ||
        !input.push(InputRecord{event, frame})) {
      inputDropped.fetch_add(1, std::memory_order_relaxed);
    }
  }

  std::uint32_t takeInputDelta() {
    const std::uint64_t now = clock.tick();
    const auto delta = static_cast<std::uint32_t>(now - lastInputTick);
    lastInputTick = now;
    return delta;
  }

  void receive(const jack_midi_event_t& event, std::uint32_t frame) {
    if (!inputOpen.load(std::memory_order_relaxed) ||
        !inputStarted.load(std::memory_order_relaxed) || event.size == 0)
      return;
    const std::uint8_t status = event.buffer[0];
    if (status < 0x80 || filterBlocks(inputFilter.load(std::memory_order_relaxed), status)) return;
    if (status == kSysexStatus) {
      if (!inputSysex.load(std::memory_order_relaxed)) return;
      MidiEvent record;
      record.status = kSysexStatus;
      record.time = takeInputDelta();
      for (std::size_t i = 0; i < event.size; ++i) {
        record.data1 = event.buffer[i];
        pushInput(record, frame);
        record.time = 0;
      }
      ++wakeUpsToPost;
      return;
    }
    MidiEvent record;
    record.time = takeInputDelta();
    record.status = status;
    if (event.size > 1) record.data1 = event.buffer[1];
    if (event.size > 2) record.data2 = event.buffer[2];
    pushInput(record, frame);
    ++wakeUpsToPost;
  }

  void insertTempoRecord(std::uint32_t microsPerQuarter, std::uint32_t frame) {
    if (!inputOpen.load(std::memory_order_relaxed) || !inputStarted.load(std::memory_order_relaxed))
      return;
    MidiEvent record;
    record.time = takeInputDelta();
    record.status = kTempoStatus;
    record.data1 = static_cast<std::uint8_t>(microsPerQuarter >> 16);
    record.data2 = static_cast<std::uint8_t>(microsPerQuarter >> 8);
    record.data3 = static_cast<std::uint8_t>(microsPerQuarter);
    pushInput(record, frame);
    ++wakeUpsToPost;
  }

  void setClockTempo(std::uint32_t microsPerQuarter) {
    clock.setTempo(microsPerQuarter);
    tempo.store(clock.tempo(), std::memory_order_relaxed);
  }

  // MIDIOUTAT: the events of an older generation are thrown away; those of
  // the current one move from their ring into atWaiting, in tick order.
  void discardAt(std::uint32_t newGeneration) {
    atRetired.fetch_add(atCount, std::memory_order_release);
    atCount = 0;
    atGeneration = newGeneration;
    takeAt();
  }

  void takeAt() {
    while (TimedEvent* event = atTick.front()) {
      if (event->generation != atGeneration) {
        if (static_cast<std::int32_t>(event->generation - atGeneration) > 0) return;  // not yet
        atTick.pop();
        atRetired.fetch_add(1, std::memory_order_release);
        continue;
      }
      std::size_t place = atCount;
      while (place > 0 && atWaiting[place - 1].tick > event->tick) {
        atWaiting[place] = atWaiting[place - 1];
        --place;
      }
      atWaiting[place] = *event;
      ++atCount;
      atTick.pop();
    }
  }

  void playFirstAt(std::uint32_t offset) {
    const TimedEvent first = atWaiting[0];
    for (std::size_t i = 1; i < atCount; ++i) atWaiting[i - 1] = atWaiting[i];
    --atCount;
    atRetired.fetch_add(1, std::memory_order_release);
    playTimed(first, offset, false);
  }

  void pushTimeOnly(std::uint32_t frame) {
    if (!inputPulses.load(std::memory_order_relaxed) ||
        !inputOpen.load(std::memory_order_relaxed) || !inputStarted.load(std::memory_order_relaxed))
      return;
    MidiEvent record;
    record.time = takeInputDelta();
    record.status = kTimeOnlyStatus;
    pushInput(record, frame);
    ++wakeUpsToPost;
  }

  // Runs a command at `offset` of the period that starts at cycleStart.
  void execute(const Command& command, std::uint32_t offset, std::uint32_t cycleStart) {
    switch (command.kind) {
      case Command::kSend:
        write(offset, command.bytes, command.size);
        break;
      case Command::kReset:
        generation = command.value;
        discardAt(command.atGeneration);
        releaseHeld(offset);
        break;
      case Command::kStart:
        startSeen = false;
        discardAt(command.atGeneration);
        clock.start();
        lastInputTick = 0;
        beatsPassed = 0;
        pulsesSent = 0;
        doneArmed = true;
        doneTaken = 0;
        doneWait = 2;  // STARTSYNC returns within them: the program feeds first
        writeSync(offset, 0xFA);
        break;
      case Command::kStop:
        if (clock.running()) writeSync(offset, 0xFC);
        clock.stop();
        doneArmed = false;
        generation = command.value;
        discardAt(command.atGeneration);
        releaseHeld(offset);
        break;
      case Command::kTempo:
        setClockTempo(command.value);
        if (command.announce && clock.running())
          insertTempoRecord(command.value, cycleStart + offset);
        break;
      case Command::kResolution:
        clock.setResolution(static_cast<std::uint16_t>(command.value));
        break;
    }
  }

  void playTimed(const TimedEvent& event, std::uint32_t offset, bool stream = true) {
    if (stream) playedTimed = true;
    const MidiEvent& record = event.event;
    if (record.status == kTempoStatus) {
      setClockTempo(static_cast<std::uint32_t>(record.data1) << 16 |
                    static_cast<std::uint32_t>(record.data2) << 8 | record.data3);
      return;
    }
    const int size = shortMessageSize(record.status);
    if (size == 0) return;  // system-exclusive bytes are not played
    const std::uint8_t bytes[3] = {record.status, record.data1, record.data2};
    write(offset, bytes, static_cast<std::uint8_t>(size));
  }

  void post(std::atomic<ui::MessageQueue*>& window, std::uint32_t id, bool* ok,
            std::int64_t lParam = 0) {
    ui::MessageQueue* queue = window.load(std::memory_order_acquire);
    *ok = queue == nullptr || queue->post(ui::Message{id, 0, lParam});
  }

  void postPending() {
    bool ok = true;
    while (beatsToPost > 0 && ok) {
      post(clockWindow, kBeatMessage, &ok);
      if (ok) --beatsToPost;
    }
    if (refillToPost) {
      post(outputWindow, kRefillMessage, &ok);
      if (ok) refillToPost = false;
    }
    if (doneToPost) {
      post(clockWindow, kOutputDoneMessage, &ok, static_cast<std::int64_t>(doneTaken));
      if (ok) doneToPost = false;
    }
    // One wake-up per arrival, but never more waiting than the drain needs:
    // one 963 empties the whole input queue, and the rest of the program's
    // queue stays free for beats and refills.
    while (wakeUpsToPost > 0) {
      if (inputWakeUps.load(std::memory_order_acquire) >= kMaxInputWakeUps) {
        wakeUpsToPost = 1;  // owed: posted once the program has drained
        break;
      }
      post(inputWindow, kMidiInputMessage, &ok);
      if (!ok) break;
      inputWakeUps.fetch_add(1, std::memory_order_acq_rel);
      --wakeUpsToPost;
    }
  }

  // After each period: the refill request while the timed queue drains, and
  // the end of play once nothing timed is left of what MIDIOUT took.
  void watchQueues() {
    if (!clock.running()) return;
    // What was taken is read before the queue is looked at: an event taken
    // after this makes the program's count larger than the one reported, so
    // the program knows such a message for stale.
    const std::uint64_t taken = timedTaken.load(std::memory_order_acquire);
    timedHead();
    const std::size_t waiting = timed.size();
    if (playedTimed && waiting <= static_cast<std::size_t>(kOutputQueueEvents / 4))
      refillToPost = true;
    playedTimed = false;
    if (!doneArmed && taken != doneTaken) doneArmed = true;  // fed again
    if (doneWait > 0) {
      --doneWait;
      return;
    }
    if (doneArmed && waiting == 0) {
      doneToPost = true;
      doneTaken = taken;
      doneArmed = false;
    }
  }

  int process(jack_nframes_t frames) {
    void* inBuffer = jack_port_get_buffer(inPort, frames);
    outBuffer = jack_port_get_buffer(outPort, frames);
    jack_midi_clear_buffer(outBuffer);
    spilled = false;
    flushCarry();
    // Frames are counted by the periods this client has run, as every other
    // client counts them: the server's own frame time jumps and repeats when
    // its cycles are late (seen on the dummy driver under load), and a clock
    // that followed it would play a period early or late against its peers.
    const std::uint32_t cycleStart = frameCount;
    frameCount += frames;
    const std::uint32_t inCount = jack_midi_get_event_count(inBuffer);
    std::uint32_t inIndex = 0;
    std::uint32_t at = 0;  // the clock stands at this offset of the period

    enum Source { kNone, kCommand, kInput, kTimed, kAt, kPulse, kBeat };
    for (;;) {
      Source source = kNone;
      std::uint32_t next = frames;
      jack_midi_event_t inEvent{};
      bool late = false;
      const Command* command = commands.front();
      const TimedEvent* event = nullptr;

      if (command != nullptr) {
        std::uint32_t offset = at;
        // The clock starts at the first frame of the period after the one
        // that finds STARTSYNC: the program has that period to queue what is
        // timed from the start (the first events of a song land on their
        // frame), and STARTSYNC itself never waits.
        if (command->kind == Command::kStart && !startSeen) {
          startSeen = true;
          offset = frames;
        } else if (command->kind == Command::kStart && at != 0) {
          offset = frames;
        }
        if (command->kind == Command::kSend && !command->asap) {
          const auto due = static_cast<std::int32_t>(command->frame - cycleStart);
          if (due >= static_cast<std::int32_t>(at) && due < static_cast<std::int32_t>(4 * frames)) {
            offset = static_cast<std::uint32_t>(due);
          } else if (due < static_cast<std::int32_t>(at)) {
            late = true;
          }
        }
        if (offset < next) {
          next = offset;
          source = kCommand;
        }
      }
      if (inIndex < inCount && jack_midi_event_get(&inEvent, inBuffer, inIndex) == 0) {
        const std::uint32_t offset = std::max(inEvent.time, at);
        if (offset < next) {
          next = offset;
          source = kInput;
        }
      } else if (inIndex < inCount) {
        ++inIndex;
        continue;
      }
      takeAt();
      if (atCount > 0) {
        const std::uint32_t wait =
            clock.running() ? clock.framesUntilTick(atWaiting[0].tick) : 0;  // stopped: at once
        if (wait != FrameClock::kNever && at + wait < next) {
          next = at + wait;
          source = kAt;
        }
      }
      if (clock.running()) {
        event = timedHead();
        if (event != nullptr) {
          const std::uint32_t wait = clock.framesUntilTick(event->tick);
          if (wait != FrameClock::kNever && at + wait < next) {
            next = at + wait;
            source = kTimed;
          }
        }
        std::uint32_t wait = clock.framesUntilPulse(pulsesSent);
        if (wait != FrameClock::kNever && at + wait < next) {
          next = at + wait;
          source = kPulse;
        }
        if (clock.resolution() > 0) {
          wait = clock.framesUntilTick((beatsPassed + 1) * clock.resolution());
          if (wait != FrameClock::kNever && at + wait < next) {
            next = at + wait;
            source = kBeat;
          }
        }
      }
      if (source == kNone) break;

      clock.advance(next - at);
      at = next;
      switch (source) {
        case kCommand: {
          const Command copy = *command;
          commands.pop();
          if (late) lateAnswers.fetch_add(1, std::memory_order_relaxed);
          execute(copy, at, cycleStart);
          break;
        }
        case kInput:
          receive(inEvent, cycleStart + at);
          ++inIndex;
          break;
        case kTimed: {
          const TimedEvent copy = *event;
          timed.pop();
          playTimed(copy, at);
          break;
        }
        case kAt:
          playFirstAt(at);
          break;
        case kPulse:
          ++pulsesSent;
          writeSync(at, 0xF8);
          pushTimeOnly(cycleStart + at);
          break;
        case kBeat:
          ++beatsPassed;
          ++beatsToPost;
          break;
        case kNone:
          break;
      }
    }
    clock.advance(frames - at);
    watchQueues();
    postPending();
    cycles.fetch_add(1, std::memory_order_release);
    return 0;
  }

  // ================= notification threads =================

  void clientRegistration(const char* clientName, int registered) {
    if (registered != 0) return;
    std::lock_guard<std::mutex> lock(watchMutex);
    if (!watchedInputClient.empty() && watchedInputClient == clientName)
      inputDeviceGone.store(true, std::memory_order_release);
    if (!watchedOutputClient.empty() && watchedOutputClient == clientName)
      outputDeviceGone.store(true, std::memory_order_release);
  }

  // ================= program thread =================

  bool alive() const { return !gone.load(std::memory_order_acquire); }

  bool waitCycles(std::uint32_t count, int timeoutMs) const {
    const std::uint64_t target = cycles.load(std::memory_order_acquire) + count;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (cycles.load(std::memory_order_acquire) < target) {
      if (!alive() || std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  // Control commands must not be lost: wait a bounded time for room.
  void command(const Command& command) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCommandWaitMs);
    while (alive() && !commands.push(command)) {
      if (std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // Switches off what the port holds and throws away its timed events, then
  // waits until that has left (so that a disconnect after it loses nothing).
  void resetOutput(bool stopClock, bool wait) {
    Command reset;
    reset.kind = stopClock ? Command::kStop : Command::kReset;
    reset.value = ++programGeneration;
    reset.atGeneration = ++programAtGeneration;
    command(reset);
    if (wait) waitCycles(2, 500);
  }

  // MIDIOUT and MIDIOUTANSWER: sent at once, the event answers the input that
  // arrived at frame `arrival` (when `answers`) and is due one period later.
  std::int32_t output(Handle port, const MidiEvent& record, bool answers, std::uint32_t arrival) {
    if (port == 0 || port != outHandle || !alive() ||
        outputDeviceGone.load(std::memory_order_acquire))
      return -1;
    const bool filtered = filterBlocks(outputFilter.load(std::memory_order_relaxed), record.status);
    if (record.time != kSendNow) {
      TimedEvent event;
      event.tick = timedSum + record.time;
      event.generation = programGeneration;
      event.event = record;
      if (!filtered && !timed.push(event)) return 1;
      timedSum = event.tick;
      timedTaken.fetch_add(1, std::memory_order_release);
      return 0;
    }
    if (filtered || record.status == kSysexStatus) return 0;
    Command command;
    if (record.status == kTempoStatus) {
      const std::uint32_t microsPerQuarter = static_cast<std::uint32_t>(record.data1) << 16 |
                                             static_cast<std::uint32_t>(record.data2) << 8 |
                                             record.data3;
      if (microsPerQuarter == 0) return 0;
      tempo.store(microsPerQuarter, std::memory_order_relaxed);
      command.kind = Command::kTempo;
      command.value = microsPerQuarter;
    } else {
      const int size = shortMessageSize(record.status);
      if (size == 0) return 0;
      command.kind = Command::kSend;
      command.size = static_cast<std::uint8_t>(size);
      command.bytes[0] = record.status;
      command.bytes[1] = record.data1;
      command.bytes[2] = record.data2;
      command.asap = !answers;
      command.frame = arrival + periodFrames.load(std::memory_order_relaxed);
    }
    return commands.push(command) ? 0 : 1;
  }

  // A client that has just registered its port may not be active yet, and
  // the server refuses to connect it until then: try for a short while.
  int connect(const char* from, const char* to) {
    for (int attempt = 0;; ++attempt) {
      const int result = jack_connect(client, from, to);
      if (result == 0) {
        // The connection joins the server's graph at a cycle boundary: let
        // two periods pass, so that what is sent at once from now on arrives.
        waitCycles(2, 200);
        return result;
      }
      if (result == EEXIST || attempt >= 50 || !alive()) return result;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::vector<Device> list(unsigned long flags) {
    std::vector<Device> devices;
    if (!alive()) return devices;
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (names == nullptr) return devices;
    std::vector<Device> virtuals;
    const int aliasSize = jack_port_name_size();
    std::vector<char> alias1(static_cast<std::size_t>(aliasSize));
    std::vector<char> alias2(static_cast<std::size_t>(aliasSize));
    for (const char** n = names; *n != nullptr; ++n) {
      jack_port_t* port = jack_port_by_name(client, *n);
      if (port == nullptr || jack_port_is_mine(client, port)) continue;
      Device device;
      device.port = *n;
      std::string shown = device.port;
      char* value = nullptr;
      char* type = nullptr;
      if (jack_get_property(jack_port_uuid(port), JACK_METADATA_PRETTY_NAME, &value, &type) == 0 &&
          value != nullptr && value[0] != '\0') {
        shown = value;
      } else {
        char* aliases[2] = {alias1.data(), alias2.data()};
        if (jack_port_get_aliases(port, aliases) > 0 && aliases[0][0] != '\0') shown = aliases[0];
      }
      if (value != nullptr) jack_free(value);
      if (type != nullptr) jack_free(type);
      shown.resize(std::min<std::size_t>(shown.size(), kDeviceNameSize - 1));
      std::memcpy(device.name, shown.c_str(), shown.size() + 1);
      ((jack_port_flags(port) & JackPortIsPhysical) != 0 ? devices : virtuals).push_back(device);
    }
    jack_free(names);
    devices.insert(devices.end(), virtuals.begin(), virtuals.end());
    return devices;
  }

  int describe(std::vector<Device>& devices, bool& listed, unsigned long flags, int index,
               char (&text)[kDeviceNameSize]) {
    if (index == 0 || !listed) {
      devices = list(flags);
      listed = true;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return 0;
    std::memcpy(text, devices[static_cast<std::size_t>(index)].name, kDeviceNameSize);
    return 1;
  }

  const Device* device(std::vector<Device>& devices, bool& listed, unsigned long flags, int index) {
    if (!listed) {
      devices = list(flags);
      listed = true;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return nullptr;
    return &devices[static_cast<std::size_t>(index)];
  }
};

namespace {

int processCallback(jack_nframes_t frames, void* arg) {
  return static_cast<JackKit::Impl*>(arg)->process(frames);
}

int bufferSizeCallback(jack_nframes_t frames, void* arg) {
  static_cast<JackKit::Impl*>(arg)->periodFrames.store(frames, std::memory_order_relaxed);
  return 0;
}

void shutdownCallback(jack_status_t, const char*, void* arg) {
  static_cast<JackKit::Impl*>(arg)->gone.store(true, std::memory_order_release);
}

void clientRegistrationCallback(const char* name, int registered, void* arg) {
  static_cast<JackKit::Impl*>(arg)->clientRegistration(name, registered);
}

}  // namespace

bool serverAnswers() {
  const QuietJack quiet;
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("Quavette-probe", JackNoStartServer, &status);
  if (probe == nullptr) return false;
  jack_client_close(probe);
  return true;
}

std::unique_ptr<MidiKit> openJackKit(std::string* error) {
  return JackKit::open({}, error);
}

std::unique_ptr<JackKit> JackKit::open(const JackKitOptions& options, std::string* error) {
  auto impl = std::make_unique<Impl>();
  jack_status_t status{};
  const int flags = JackNoStartServer | (options.serverName.empty() ? 0 : JackServerName);
  impl->quiet = std::make_unique<QuietJack>();
  impl->client =
      options.serverName.empty()
          ? jack_client_open(options.clientName.c_str(), static_cast<jack_options_t>(flags),
                             &status)
          : jack_client_open(options.clientName.c_str(), static_cast<jack_options_t>(flags),
                             &status, options.serverName.c_str());
  if (impl->client == nullptr) {
    if (error != nullptr) *error = "no JACK server is running";
    return nullptr;
  }
  Impl& s = *impl;
  s.name = jack_get_client_name(s.client);
  s.rate.store(jack_get_sample_rate(s.client));
  s.periodFrames.store(jack_get_buffer_size(s.client));
  s.clock.setSampleRate(s.rate.load());
  s.inPort = jack_port_register(s.client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  s.outPort = jack_port_register(s.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (s.inPort == nullptr || s.outPort == nullptr ||
      jack_set_process_callback(s.client, processCallback, &s) != 0 ||
      jack_set_buffer_size_callback(s.client, bufferSizeCallback, &s) != 0 ||
      jack_set_client_registration_callback(s.client, clientRegistrationCallback, &s) != 0) {
    jack_client_close(s.client);
    if (error != nullptr) *error = "cannot set up the JACK client";
    return nullptr;
  }
  jack_on_info_shutdown(s.client, shutdownCallback, &s);
  if (jack_activate(s.client) != 0) {
    jack_client_close(s.client);
    if (error != nullptr) *error = "cannot activate the JACK client";
    return nullptr;
  }
  return std::unique_ptr<JackKit>(new JackKit(std::move(impl)));
}

JackKit::JackKit(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

JackKit::~JackKit() {
  Handle out = impl_->outHandle;
  CLOSEMIDIOUT(&out);
  Handle in = impl_->inHandle;
  CLOSEMIDIIN(&in);
  Handle clock = impl_->clockHandle;
  CLOSESYNC(&clock);
  if (impl_->alive()) jack_deactivate(impl_->client);
  jack_client_close(impl_->client);
}

int JackKit::GETMIDIINDESCRIPTION(int index, char (&name)[kDeviceNameSize]) {
  return impl_->describe(impl_->inputs, impl_->inputsListed, JackPortIsOutput, index, name);
}

int JackKit::GETMIDIOUTDESCRIPTION(int index, char (&name)[kDeviceNameSize]) {
  return impl_->describe(impl_->outputs, impl_->outputsListed, JackPortIsInput, index, name);
}

std::string JackKit::errorText(std::int32_t code) const {
  switch (code) {
    case 0:
      return "No error.";
    case kNoSuchDevice:
    case kDeviceInUse:
    case kNoMemory:
      return openErrorText(code);
    case kServerGone:
      return "The JACK server has stopped.";
    case kConnectFailed:
      return "The MIDI device could not be connected.";
    default:
      return openErrorText(code);
  }
}

std::int32_t JackKit::OPENSYNC(Handle* clock, ui::MessageQueue& window, int, int) {
  Impl& s = *impl_;
  if (!s.alive()) return kServerGone;
  if (s.clockHandle != 0) return kDeviceInUse;
  s.clockWindow.store(&window, std::memory_order_release);
  s.clockHandle = s.nextHandle++;
  s.running = false;
  s.resolution = 480;
  s.startFrame = 0;
  s.tempo.store(500000, std::memory_order_relaxed);
  Command tempo;
  tempo.kind = Command::kTempo;
  tempo.value = 500000;
  s.command(tempo);
  Command resolution;
  resolution.kind = Command::kResolution;
  resolution.value = 480;
  s.command(resolution);
  *clock = s.clockHandle;
  return 0;
}

void JackKit::CLOSESYNC(Handle* clock) {
  Impl& s = *impl_;
  if (*clock == 0) return;
  if (*clock == s.clockHandle) {
    if (s.running) STOPSYNC(s.clockHandle);
    s.waitCycles(2, 500);
    s.clockWindow.store(nullptr, std::memory_order_release);
    s.outputSync.store(false, std::memory_order_relaxed);
    s.clockHandle = 0;
  }
  *clock = 0;
}

void JackKit::STARTSYNC(Handle clock) {
  Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle) return;
  s.running = true;
  s.timedSum = 0;
  s.timedTaken.store(0, std::memory_order_release);
  Command start;
  start.kind = Command::kStart;
  start.atGeneration = ++s.programAtGeneration;
  s.command(start);
}

void JackKit::STOPSYNC(Handle clock) {
  Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle) return;
  s.running = false;
  s.resetOutput(true, true);
}

void JackKit::SETTEMPO(Handle clock, std::uint32_t microsPerQuarter) {
  Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle || microsPerQuarter == 0) return;
  s.tempo.store(microsPerQuarter, std::memory_order_relaxed);
  Command tempo;
  tempo.kind = Command::kTempo;
  tempo.value = microsPerQuarter;
  tempo.announce = true;
  s.command(tempo);
  if (s.running) s.waitCycles(2, 500);  // the tempo record is in the input on return
}

std::uint32_t JackKit::GETTEMPO(Handle clock) const {
  const Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle) return 0;
  return s.tempo.load(std::memory_order_relaxed);
}

void JackKit::SETRESOLUTION(Handle clock, std::uint16_t ticksPerQuarter) {
  Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle || ticksPerQuarter > TempoClock::kMaxResolution) return;
  s.resolution = ticksPerQuarter;
  Command resolution;
  resolution.kind = Command::kResolution;
  resolution.value = ticksPerQuarter;
  s.command(resolution);
}

std::uint16_t JackKit::GETRESOLUTION(Handle clock) const {
  const Impl& s = *impl_;
  return clock != 0 && clock == s.clockHandle ? s.resolution : 0;
}

void JackKit::SETSTARTFRAME(Handle clock, std::uint32_t frame) {
  Impl& s = *impl_;
  if (clock != 0 && clock == s.clockHandle) s.startFrame = frame;
}

std::int32_t JackKit::OPENMIDIIN(Handle* port, ui::MessageQueue& window, int device, Handle clock,
                                 std::uint32_t options) {
  Impl& s = *impl_;
  *port = 0;
  if (!s.alive()) return kServerGone;
  if (s.inHandle != 0) return kDeviceInUse;
  const Device* chosen = s.device(s.inputs, s.inputsListed, JackPortIsOutput, device);
  if (chosen == nullptr) return kNoSuchDevice;
  const int connected = s.connect(chosen->port.c_str(), jack_port_name(s.inPort));
  if (connected != 0 && connected != EEXIST) return kConnectFailed;
  s.inDevice = connected == 0 ? chosen->port : std::string();
  {
    std::lock_guard<std::mutex> lock(s.watchMutex);
    s.watchedInputClient = clientOf(chosen->port);
  }
  s.inputDeviceGone.store(false);
  (void)clock;
  const std::uint32_t queueCode = (options >> 12) & 0xFu;
  s.inputLimit.store(std::min<std::size_t>(std::size_t{64} << queueCode, kInputRing));
  s.inputSysex.store((options & 0x10000u) != 0);
  s.inputFilter.store(0);
  s.inputStarted.store(false);
  s.inputPulses.store(false);
  while (s.input.front() != nullptr) s.input.pop();
  s.inputWakeUps.store(0);
  s.haveArrival = false;
  s.handedArrival = 0;
  s.inputWindow.store(&window, std::memory_order_release);
  s.inputOpen.store(true, std::memory_order_release);
  s.inHandle = s.nextHandle++;
  *port = s.inHandle;
  return 0;
}

std::int32_t JackKit::OPENMIDIOUT(Handle* port, ui::MessageQueue& window, int device, Handle clock,
                                  std::uint32_t options) {
  Impl& s = *impl_;
  *port = 0;
  if (!s.alive()) return kServerGone;
  if (s.outHandle != 0) return kDeviceInUse;
  const Device* chosen = s.device(s.outputs, s.outputsListed, JackPortIsInput, device);
  if (chosen == nullptr) return kNoSuchDevice;
  const int connected = s.connect(jack_port_name(s.outPort), chosen->port.c_str());
  if (connected != 0 && connected != EEXIST) return kConnectFailed;
  s.outDevice = connected == 0 ? chosen->port : std::string();
  {
    std::lock_guard<std::mutex> lock(s.watchMutex);
    s.watchedOutputClient = clientOf(chosen->port);
  }
  s.outputDeviceGone.store(false);
  s.outputFilter.store(0);
  s.outputSync.store(clock != 0 && clock == s.clockHandle && (options & 0x20000u) != 0);
  s.outputWindow.store(&window, std::memory_order_release);
  s.outputOpen.store(true, std::memory_order_release);
  s.outHandle = s.nextHandle++;
  *port = s.outHandle;
  return 0;
}

void JackKit::CLOSEMIDIIN(Handle* port) {
  Impl& s = *impl_;
  if (*port == 0) return;
  if (*port == s.inHandle) {
    s.inputOpen.store(false, std::memory_order_release);
    s.inputStarted.store(false);
    if (s.alive() && !s.inDevice.empty())
      jack_disconnect(s.client, s.inDevice.c_str(), jack_port_name(s.inPort));
    s.inDevice.clear();
    {
      std::lock_guard<std::mutex> lock(s.watchMutex);
      s.watchedInputClient.clear();
    }
    s.waitCycles(1, 500);  // the callback no longer writes for this port
    while (s.input.front() != nullptr) s.input.pop();
    s.inputWindow.store(nullptr, std::memory_order_release);
    s.inHandle = 0;
  }
  *port = 0;
}

void JackKit::CLOSEMIDIOUT(Handle* port) {
  Impl& s = *impl_;
  if (*port == 0) return;
  if (*port == s.outHandle) {
    s.resetOutput(false, true);
    s.outputOpen.store(false, std::memory_order_release);
    if (s.alive() && !s.outDevice.empty())
      jack_disconnect(s.client, jack_port_name(s.outPort), s.outDevice.c_str());
    s.outDevice.clear();
    {
      std::lock_guard<std::mutex> lock(s.watchMutex);
      s.watchedOutputClient.clear();
    }
    s.waitCycles(1, 500);
    s.outputWindow.store(nullptr, std::memory_order_release);
    s.outHandle = 0;
  }
  *port = 0;
}

void JackKit::STARTMIDIIN(Handle port) {
  if (port != 0 && port == impl_->inHandle)
    impl_->inputStarted.store(true, std::memory_order_release);
}

void JackKit::STOPMIDIIN(Handle port) {
  if (port != 0 && port == impl_->inHandle)
    impl_->inputStarted.store(false, std::memory_order_release);
}

void JackKit::RESETMIDIOUT(Handle port) {
  if (port != 0 && port == impl_->outHandle) impl_->resetOutput(false, true);
}

void JackKit::SETMIDIINFILTERS(Handle port, std::uint32_t word) {
  if (port != 0 && port == impl_->inHandle) impl_->inputFilter.store(word);
}

void JackKit::SETMIDIOUTFILTERS(Handle port, std::uint32_t word) {
  if (port != 0 && port == impl_->outHandle) impl_->outputFilter.store(word);
}

std::uint32_t JackKit::GETMIDIINFILTERS(Handle port) const {
  return port != 0 && port == impl_->inHandle ? impl_->inputFilter.load() : 0;
}

std::uint32_t JackKit::GETMIDIOUTFILTERS(Handle port) const {
  return port != 0 && port == impl_->outHandle ? impl_->outputFilter.load() : 0;
}

bool JackKit::MIDIIN(Handle port, MidiEvent* record) {
  Impl& s = *impl_;
  if (port == 0 || port != s.inHandle) return false;
  const InputRecord* waiting = s.input.front();
  if (waiting == nullptr) {
    s.inputWakeUps.store(0, std::memory_order_release);
    return false;
  }
  *record = waiting->event;
  s.handedArrival = std::uint64_t{1} << 32 | waiting->frame;
  // An answer is timed from the message that caused it: a time-only record
  // taken after a note in the same batch must not delay the note's answer.
  if (record->status != kTimeOnlyStatus) {
    s.lastArrival = waiting->frame;
    s.haveArrival = true;
  }
  s.input.pop();
  return true;
}

std::int32_t JackKit::MIDIOUT(Handle port, const MidiEvent& record) {
  const Impl& s = *impl_;
  return impl_->output(port, record, s.haveArrival, s.lastArrival);
}

std::uint64_t JackKit::MIDIINARRIVAL(Handle port) const {
  const Impl& s = *impl_;
  return port != 0 && port == s.inHandle ? s.handedArrival : 0;
}

std::int32_t JackKit::MIDIOUTANSWER(Handle port, const MidiEvent& record, std::uint64_t arrival) {
  return impl_->output(port, record, arrival != 0, static_cast<std::uint32_t>(arrival));
}

std::int32_t JackKit::MIDIOUTAT(Handle port, const MidiEvent& record) {
  Impl& s = *impl_;
  if (port == 0 || port != s.outHandle || !s.alive() ||
      s.outputDeviceGone.load(std::memory_order_acquire))
    return -1;
  if (filterBlocks(s.outputFilter.load(std::memory_order_relaxed), record.status) ||
      record.status == kSysexStatus)
    return 0;
  if (s.atTaken - s.atRetired.load(std::memory_order_acquire) >=
      static_cast<std::uint64_t>(kOutputQueueEvents))
    return 1;
  TimedEvent event;
  event.tick = record.time;
  event.generation = s.programAtGeneration;
  event.event = record;
  if (!s.atTick.push(event)) return 1;
  ++s.atTaken;
  return 0;
}

bool JackKit::SETMIDIINPULSES(Handle port, bool on) {
  Impl& s = *impl_;
  if (port == 0 || port != s.inHandle) return false;
  s.inputPulses.store(on, std::memory_order_release);
  return true;
}

bool JackKit::waitOutputSpace(Handle port, int timeoutMs) {
  Impl& s = *impl_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (port == 0 || port != s.outHandle || !s.alive() ||
        s.outputDeviceGone.load(std::memory_order_acquire))
      return false;
    if (s.commands.size() < s.commands.capacity()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::uint64_t JackKit::droppedInput() const {
  return impl_->inputDropped.load(std::memory_order_relaxed);
}

std::uint64_t JackKit::lateAnswers() const {
  return impl_->lateAnswers.load(std::memory_order_relaxed);
}

std::string JackKit::fault() const {
  Impl& s = *impl_;
  if (!s.alive()) return "the JACK server has stopped: no more MIDI comes in or goes out";
  // Both flags as one client's quit left them (it may have been both devices),
  // so that a device is never told as gone alone and then again with the other.
  std::lock_guard<std::mutex> lock(s.watchMutex);
  const bool input = s.inHandle != 0 && s.inputDeviceGone.load();
  const bool output = s.outHandle != 0 && s.outputDeviceGone.load();
  if (input && output)
    return "the input and output devices have gone (their JACK clients quit): no more MIDI comes "
           "in or goes out";
  if (input) return "the input device has gone (its JACK client quit): no more MIDI comes in";
  if (output) return "the output device has gone (its JACK client quit): the answers go nowhere";
  return {};
}

std::string JackKit::clientName() const {
  return impl_->name;
}
std::string JackKit::inputPortName() const {
  return jack_port_name(impl_->inPort);
}
std::string JackKit::outputPortName() const {
  return jack_port_name(impl_->outPort);
}
std::uint32_t JackKit::sampleRate() const {
  return impl_->rate.load();
}
std::uint32_t JackKit::period() const {
  return impl_->periodFrames.load();
}
bool JackKit::serverGone() const {
  return !impl_->alive();
}
bool JackKit::inputDeviceGone() const {
  return impl_->inputDeviceGone.load();
}
bool JackKit::outputDeviceGone() const {
  return impl_->outputDeviceGone.load();
}

JackKitCounters JackKit::counters() const {
  const Impl& s = *impl_;
  JackKitCounters c;
  c.inputDropped = s.inputDropped.load();
  c.lateAnswers = s.lateAnswers.load();
  c.outputDropped = s.outputDropped.load();
  c.outputCarried = s.outputCarried.load();
  c.messagesSent = s.messagesSent.load();
  c.cycles = s.cycles.load();
  return c;
}

bool JackKit::waitCycles(std::uint32_t cycles, int timeoutMs) const {
  return impl_->waitCycles(cycles, timeoutMs);
}

}  // namespace quavette::kit::jack
