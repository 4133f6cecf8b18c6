#pragma once
// The JACK kit's shared room: the Impl that JackKit's three threads meet in,
// with its fields grouped by the thread that owns them.
//
//   jack_cycle.cpp    the process callback (real-time): reads the command and
//                     timed rings, writes midi_out, fills the input ring, posts.
//   jack_devices.cpp  the device lists, connections and the client watch (the
//                     program thread and libjack's notification thread).
//   jack_kit.cpp      the kit contract's calls on the program thread, and the
//                     client's open and close.
//
// The fields under "shared" are atomics or single-producer single-consumer
// rings; each of the other groups is touched by its own thread only.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/detail/held_notes.hpp"
#include "kit/detail/spsc_ring.hpp"
#include "kit/jack/frame_clock.hpp"
#include "kit/jack/jack_kit.hpp"
#include "ui/message_queue.hpp"

namespace quavette::kit::jack {

using detail::HeldNotes;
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

// libjack prints its own lines on standard error (when no server answers,
// when the server stops); the program says what happened once, in its own
// words (JackKit::fault). Quiet while a probe or a kit holds a client.
class QuietJack {
 public:
  QuietJack() { jack_set_error_function(silent); }
  ~QuietJack() { jack_set_error_function(nullptr); }  // libjack's own again
  QuietJack(const QuietJack&) = delete;
  QuietJack& operator=(const QuietJack&) = delete;

 private:
  static void silent(const char*) {}
};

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

  // ---- the callback (jack_cycle.cpp) ----
  void write(std::uint32_t offset, const std::uint8_t* bytes, std::uint8_t size);
  void writeSync(std::uint32_t offset, std::uint8_t status);
  void releaseHeld(std::uint32_t offset);
  void flushCarry();
  TimedEvent* timedHead();
  void pushInput(const MidiEvent& event, std::uint32_t frame);
  std::uint32_t takeInputDelta();
  void receive(const jack_midi_event_t& event, std::uint32_t frame);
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
  int process(jack_nframes_t frames);
  static int processCallback(jack_nframes_t frames, void* arg);
  static int bufferSizeCallback(jack_nframes_t frames, void* arg);
  static void shutdownCallback(jack_status_t, const char*, void* arg);

  // ---- devices, connections, the client watch (jack_devices.cpp) ----
  int connect(const char* from, const char* to);
  std::vector<Device> list(unsigned long flags);
  int describe(std::vector<Device>& devices, bool& listed, unsigned long flags, int index,
               char (&text)[kDeviceNameSize]);
  const Device* device(std::vector<Device>& devices, bool& listed, unsigned long flags, int index);
  void clientRegistration(const char* clientName, int registered);
  static void clientRegistrationCallback(const char* name, int registered, void* arg);

  // ---- program thread (jack_kit.cpp) ----
  bool alive() const { return !gone.load(std::memory_order_acquire); }
  bool waitCycles(std::uint32_t count, int timeoutMs) const;
  void command(const Command& command);
  void resetOutput(bool stopClock, bool wait);
  std::int32_t output(Handle port, const MidiEvent& record, bool answers, std::uint32_t arrival);
};

}  // namespace quavette::kit::jack
