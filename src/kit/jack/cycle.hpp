#pragma once
// Cycle: the JACK kit's period logic, apart from libjack, so that tests drive
// it with fake periods. Each run() is one process cycle: it merges, in frame
// order, the program's commands (immediate output, clock changes), the
// period's input, MIDIOUT's timed stream, MIDIOUTAT's events, the Timing Clock
// pulses and the beats; it writes the output through a PeriodIo at the frame
// each message is due, queues the input records for MIDIIN, and posts the
// kit's messages to the program.
//
// Threads. The public rings and atomics are the meeting place of the program
// thread (their producer or reader as each states) and the cycle. The rest is
// private and belongs to run(), which is the only caller of the private
// members: the JACK process callback in the kit, a test's loop without one.
// run() never allocates, locks, logs or waits.
//
// Bounds. The work of one period is bounded whatever the program queued: a
// wait is counted in 64 bits and compared with the frames left of the period
// (an event due days ahead never wraps into this one), the clock's tempo is
// held within TempoClock's range, and a period handles at most
// kMaxPulsesPerPeriod Timing Clock pulses and kMaxBeatsPerPeriod beats; the
// ones beyond are skipped and counted. MIDIOUTAT's waiting events are a heap.
// The messages of a period are posted without a wake-up each, and each queue
// that got one is woken once, at the end of the period.
//
// The live path. While the program lends it the live state (lendLive, see
// kit/cycle_live.hpp for the ownership rule), run() takes it at the start of
// a period when no input waits for MIDIIN, and then hands each input record
// (and each beat) to the attached CycleLive at its place in the merge: the
// answers are written at the record's own frame, MIDIOUTAT's events go into
// the heap at once. A record the live path gives back is the program's, and
// so is every later one until the state is lent and taken again.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kit/cycle_live.hpp"
#include "kit/detail/held_notes.hpp"
#include "kit/detail/spsc_ring.hpp"
#include "kit/jack/frame_clock.hpp"
#include "kit/midi_event.hpp"
#include "kit/midi_kit.hpp"

namespace quavette::ui {
class MessageQueue;
}

namespace quavette::kit::jack {

inline constexpr std::size_t kCommandRing = 8192;    // immediate output and clock commands
inline constexpr std::size_t kInputRing = 8192;      // the largest input queue an open may ask for
inline constexpr std::size_t kCarryRing = 4096;      // output that did not fit into a period
inline constexpr std::size_t kMaxInputWakeUps = 32;  // 963 messages waiting at once, at most
// MIDIOUTAT's events waiting at once, at most: an echo's repeats of 10,000
// notes a second (a Note On and a Note Off each, 120 ticks later at 120 per
// minute) are 2,500; the heap keeps each event's cost at O(log n).
inline constexpr std::size_t kAtQueueEvents = 8192;
// At 1000 quarter notes per minute a 8192-frame period at 44.1 kHz holds 75
// pulses and 4 beats; more than the caps means a clock far off its range.
inline constexpr std::uint32_t kMaxPulsesPerPeriod = 128;
inline constexpr std::uint32_t kMaxBeatsPerPeriod = 16;
inline constexpr std::uint32_t kMaxBeatsOwed = 64;  // beats still to post to a program behind

// Program thread -> cycle, in the order the program made its calls.
struct Command {
  enum Kind : std::uint8_t { kSend, kReset, kStart, kStop, kTempo, kResolution };
  Kind kind = kSend;
  bool asap = false;      // kSend: no input caused it; first free frame, not late
  bool announce = false;  // kTempo: also insert the tempo record into the input
  bool quiet = false;     // kStop: no MIDI Stop (the clock is closed, not stopped)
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

// An input record's stamp (MIDIINARRIVAL, CycleTurn::arrival): its frame
// below, what answers are timed from, and its serial above, so that every
// record has a stamp of its own; never 0.
inline std::uint64_t stampOf(std::uint32_t frame, std::uint32_t serial) {
  return std::uint64_t{serial} << 32 | frame;
}

struct InputRecord {
  MidiEvent event;
  std::uint32_t frame = 0;   // the frame it arrived at
  std::uint32_t serial = 0;  // its count among the records, never 0 (see Cycle::stampOf)
};

struct CarriedMessage {
  std::uint8_t size = 0;
  std::uint8_t bytes[3] = {};
};

// One MIDI message of a period's input, at its offset in the period.
struct PeriodEvent {
  std::uint32_t offset = 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

// The buffers of one period: the JACK ports, or a test's arrays.
class PeriodIo {
 public:
  virtual std::uint32_t inputCount() = 0;
  // False when event `index` cannot be read (it is skipped).
  virtual bool input(std::uint32_t index, PeriodEvent* event) = 0;
  // False when the output buffer has no room (the message is carried).
  virtual bool write(std::uint32_t offset, const std::uint8_t* bytes, std::size_t size) = 0;

 protected:
  ~PeriodIo() = default;
};

class Cycle {
 public:
  // Before the first run().
  void setSampleRate(std::uint32_t rate) {
    clock.setSampleRate(rate);
    sampleRate = rate;
  }

  // One period of `frames` frames.
  void run(std::uint32_t frames, PeriodIo& io);

  // Keeps this object and its rings in memory (mlock), so that the cycle
  // never waits for a page: 0, or the errno of the first lock the system
  // refused (the limit on locked memory). Program thread, before the cycle
  // runs.
  int lockInMemory();

  // ---- the live state's token (program thread) ----
  // Lends the live state to the cycle (the attached `live`).
  void lendLive();
  // Takes it back; with wait, waits up to timeoutMs for the cycle to give it
  // back at a period's start. True when the program owns it on return.
  bool reclaimLive(bool wait, int timeoutMs);
  // The program owns it from now on, whatever the cycle holds: only for a
  // cycle that will never run again (the server has stopped).
  void seizeLive() { liveOwner.store(kProgramOwns, std::memory_order_release); }
  std::atomic<CycleLive*> live{nullptr};
  std::atomic<std::uint64_t> lateInCycle{0};  // records given back for want of time

  // ---- shared: program thread <-> cycle ----
  detail::SpscRing<Command> commands{kCommandRing};                                  // program ->
  detail::SpscRing<TimedEvent> timed{static_cast<std::size_t>(kOutputQueueEvents)};  // MIDIOUT
  detail::SpscRing<TimedEvent> atTick{kAtQueueEvents};                               // MIDIOUTAT
  std::atomic<std::uint64_t> atRetired{0};          // MIDIOUTAT events played or discarded
  std::atomic<std::uint64_t> atTakenInCycle{0};     // MIDIOUTAT events the live path put in
  std::atomic<bool> inputPulses{false};             // SETMIDIINPULSES
  detail::SpscRing<InputRecord> input{kInputRing};  // -> program (MIDIIN)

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

  // What the cycle counted (read at any time).
  std::atomic<std::uint64_t> inputDropped{0};
  std::atomic<std::uint64_t> sysexDropped{0};  // whole system-exclusive messages
  std::atomic<std::uint32_t> framesRun{0};     // frameCount, published for MIDIINWAITED
  // Notes the input queue delivered and has not seen end (the cycle's):
  // their note-offs go in beyond the queue's limit.
  detail::HeldNotes inputHeld;
  std::atomic<std::uint64_t> lateAnswers{0};
  std::atomic<std::uint64_t> outputDropped{0};
  std::atomic<std::uint64_t> outputCarried{0};
  std::atomic<std::uint64_t> messagesSent{0};
  std::atomic<std::uint64_t> cycles{0};
  std::atomic<std::uint64_t> pulsesSkipped{0};  // Timing Clock pulses beyond a period's cap
  std::atomic<std::uint64_t> beatsSkipped{0};   // beats beyond a period's cap or the owed ones

 private:
  enum LiveOwner : int { kProgramOwns, kLent, kCycleOwns, kWanted };
  std::atomic<int> liveOwner{kProgramOwns};

  // The period's output for the live path, at the frame the merge stands at.
  class LiveSink final : public OutputSink {
   public:
    explicit LiveSink(Cycle& cycle) : cycle_(&cycle) {}
    std::int32_t send(const MidiEvent& record, std::uint64_t, std::uint64_t) override;
    std::int32_t sendAt(const MidiEvent& record, std::uint64_t, std::uint64_t) override;
    bool waitSpace(int) override { return false; }

   private:
    Cycle* cycle_;
  };

  struct AtEntry {
    TimedEvent event;
    std::uint64_t order = 0;  // taken in this order: equal ticks play as given
    static bool later(const AtEntry& a, const AtEntry& b);
  };

  void write(std::uint32_t offset, const std::uint8_t* bytes, std::uint8_t size);
  void writeSync(std::uint32_t offset, std::uint8_t status);
  void releaseHeld(std::uint32_t offset);
  void flushCarry();
  TimedEvent* timedHead();
  bool pushInput(const MidiEvent& event, std::uint32_t frame);
  std::uint32_t takeInputDelta();
  void receive(const PeriodEvent& event, std::uint32_t frame);
  void insertTempoRecord(std::uint32_t microsPerQuarter, std::uint32_t frame);
  void setClockTempo(std::uint32_t microsPerQuarter);
  void discardAt(std::uint32_t newGeneration);
  void takeAt();
  void playFirstAt(std::uint32_t offset);
  void pushTimeOnly(std::uint32_t frame);
  void execute(const Command& command, std::uint32_t offset, std::uint32_t cycleStart);
  void playTimed(const TimedEvent& event, std::uint32_t offset, bool stream = true);
  void post(std::atomic<ui::MessageQueue*>& window, std::uint32_t id, bool* ok,
            std::int64_t lParam = 0);
  void postPending();
  void watchQueues();
  void skipPassedPulsesAndBeats();
  void takeLive(std::uint32_t frames);
  void giveLiveBack(bool late);
  bool handIn(const MidiEvent& record, std::uint32_t frame, std::uint32_t serial);
  // The next record's serial: records of one frame (a chord from a
  // sequencer) get different stamps.
  std::uint32_t nextSerial();
  bool beatInCycle();
  void insertAt(const TimedEvent& event);

  FrameClock clock;
  detail::HeldNotes held;
  detail::SpscRing<CarriedMessage> carry{kCarryRing};
  std::uint32_t generation = 0;
  std::uint32_t atGeneration = 0;
  // MIDIOUTAT events taken from their ring: a heap in [0, atCount).
  std::array<AtEntry, kAtQueueEvents> atWaiting{};
  std::size_t atCount = 0;
  std::uint64_t atOrder = 0;
  std::uint64_t lastInputTick = 0;
  std::uint32_t inputSerial = 0;  // of the last record
  std::uint64_t beatsPassed = 0;  // beats whose frame has come since STARTSYNC
  std::uint64_t pulsesSent = 0;   // Timing Clock pulses handled since STARTSYNC
  std::uint32_t pulsesThisPeriod = 0;
  std::uint32_t beatsThisPeriod = 0;
  std::uint32_t beatsToPost = 0;
  bool refillToPost = false;
  bool doneToPost = false;
  bool doneArmed = false;       // 20827 is still to go for what was taken
  std::uint64_t doneTaken = 0;  // timedTaken when 20827 was judged
  bool playedTimed = false;     // this period played a timed event
  int doneWait = 0;             // periods after STARTSYNC before the end is judged
  bool startSeen = false;       // the Start at the head waits for the next period
  std::size_t wakeUpsToPost = 0;
  std::uint32_t frameCount = 0;               // frames of all periods run so far
  std::array<ui::MessageQueue*, 3> toWake{};  // the queues posted to this period
  std::size_t wakeCount = 0;
  std::uint32_t sampleRate = 48000;
  CycleLive* liveNow = nullptr;  // the live state is the cycle's this period
  bool liveNews = false;         // the live path told news this period
  bool countLate = false;        // given back for want of time: records are counted
  LiveSink liveSink{*this};
  // The period being written.
  PeriodIo* io = nullptr;
  std::uint32_t periodStart = 0;  // frameCount at the period's first frame
  std::uint32_t periodAt = 0;     // the offset the merge stands at
  bool spilled = false;           // something of this period went to carry
};

}  // namespace quavette::kit::jack
