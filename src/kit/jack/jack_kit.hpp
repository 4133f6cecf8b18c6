#pragma once
// JackKit: the MIDI kit over a JACK server. One client ("Quavette", or the
// unique name the server gives when that is taken) with two MIDI ports,
// midi_in and midi_out, registered at start and always there for manual
// patching.
//
// Devices: every MIDI port of another client. Their output ports are the
// input devices and their input ports the output devices, physical ports
// first, each named by its pretty name, else its first alias, else its full
// name, cut to 31 characters. The list is taken afresh when index 0 is asked
// for (and at an open when no list was taken yet); opening device n connects
// our port to it, closing disconnects it again. Connections made by hand are
// left alone.
//
// Timing: the process callback keeps the clock by frames (FrameClock), so a
// timed event (MIDIOUT's stream or MIDIOUTAT), a Timing Clock, a time-only
// input record, a beat lands on the exact frame of its tick.
// An answer sent at once (kSendNow) leaves at the arrival frame of its input
// plus one period: a constant latency with no jitter while the program thread
// answers within a period. Its input is the one whose stamp MIDIOUTANSWER
// names (MIDIINARRIVAL: the frame, with the record's serial above it so that
// records of one frame differ), so that the answers to several records
// drained in one batch each keep their own frame; for a plain MIDIOUT, the
// last MIDI message MIDIIN handed out. An answer that comes later leaves at
// the first free frame and is counted as late; one that answers no input
// (stamp 0) leaves at the first free frame.
//
// Real-time rule: the callback never allocates, locks, logs or waits. It
// reads commands, immediate and timed output from preallocated single-
// producer single-consumer rings written by the program thread, writes input
// records into another, counts what it drops, and wakes the program thread
// once per period at most (ui::MessageQueue::postQuietly, then wake). Its work
// per period is bounded (cycle.hpp: 64-bit waits, tempo held between 10 and
// 1000 quarter notes per minute, pulses and beats per period capped). Its
// state and rings are locked in memory when the system allows it. Held notes
// are tracked where the messages leave, so a reset switches off exactly what
// sounds.
//
// Threads, by file: cycle.cpp is the period logic (the callback's own state),
// jack_cycle.cpp hands it the ports' buffers, jack_devices.cpp keeps the
// device lists, connections and the client watch, jack_kit.cpp the contract's
// calls on the program thread. Closes clear what the callback reads first and
// wait for a period after, so the callback never posts to a closed port.
//
// The clock starts at the first frame of the period after the one in which
// the callback finds STARTSYNC, so that the events the program queues right
// after it are in time for their frames. The calls that must have taken
// effect when they return (STOPSYNC, RESETMIDIOUT, SETTEMPO while running,
// the opens and closes) wait for the callback: at most two periods.
//
// Faults: when the server stops or kicks the client out, every call answers
// as with no device (MIDIOUT -1, opens an error) and nothing waits for the
// callback again, until deviceBack() finds a server again: it joins it under
// the same client name with the same ports, connects them to the chosen
// devices again and the open ports, the clock and the queues go on where the
// last period left them (no time passes for the clock while there is no
// server). The return is told once the new server runs our cycle; until then
// fault() says the server has stopped, and after two seconds that the cycle
// does not reach us. When the client of an open device quits, our port stays: MIDIOUT
// takes what it is given (a connection made by hand gets it), MIDIIN hands
// out what had arrived, then none; the device's port coming back under its
// full name is connected again by deviceBack(). fault() tells what is wrong.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/midi_kit.hpp"

namespace quavette::kit::jack {

// Open-call error codes of this backend, beyond the common ones of
// midi_kit.hpp (kDeviceInUse: the port is open already).
inline constexpr std::int32_t kServerGone = 64;
inline constexpr std::int32_t kConnectFailed = 65;

// For openMidiKit(): whether a JACK server answers, and the kit on it.
bool serverAnswers();
std::unique_ptr<MidiKit> openJackKit(std::string* error);

struct JackKitOptions {
  std::string clientName = "Quavette";  // the server may add a suffix
  std::string serverName;               // empty: JACK_DEFAULT_SERVER or the default
};

// What the callback counted since the kit started (read at any time).
struct JackKitCounters {
  std::uint64_t inputDropped = 0;   // input records lost to a full input queue
  std::uint64_t lateAnswers = 0;    // sent-at-once events that missed their frame
  std::uint64_t outputDropped = 0;  // output lost to a full JACK buffer and carry
  std::uint64_t outputCarried = 0;  // output moved to the next period (buffer full)
  std::uint64_t messagesSent = 0;   // MIDI messages written to midi_out
  std::uint64_t cycles = 0;         // process callbacks run
  std::uint64_t xruns = 0;          // the server's xrun notices
  std::uint64_t pulsesSkipped = 0;  // Timing Clock pulses beyond a period's cap, skipped
  std::uint64_t beatsSkipped = 0;   // beats beyond a period's cap (or owed to a stalled program)
  bool memoryLocked = false;        // the callback's state and rings are locked in memory
};

class JackKit final : public MidiKit {
 public:
  // Null with *error set when no server answers or the client cannot start.
  static std::unique_ptr<JackKit> open(const JackKitOptions& options, std::string* error);
  ~JackKit() override;

  std::string_view backendName() const override { return "jack"; }
  int GETMIDIINDESCRIPTION(int index, char (&name)[kDeviceNameSize]) override;
  int GETMIDIOUTDESCRIPTION(int index, char (&name)[kDeviceNameSize]) override;
  std::string devicePortName(bool output, int index) override;
  std::string deviceBack() override;
  std::string errorText(std::int32_t code) const override;

  std::int32_t OPENSYNC(Handle* clock, ui::MessageQueue& window, int mode, int periodMs) override;
  void CLOSESYNC(Handle* clock) override;
  void STARTSYNC(Handle clock) override;
  void STOPSYNC(Handle clock) override;
  void SETTEMPO(Handle clock, std::uint32_t microsPerQuarter) override;
  std::uint32_t GETTEMPO(Handle clock) const override;
  void SETRESOLUTION(Handle clock, std::uint16_t ticksPerQuarter) override;
  std::uint16_t GETRESOLUTION(Handle clock) const override;
  void SETSTARTFRAME(Handle clock, std::uint32_t frame) override;

  std::int32_t OPENMIDIIN(Handle* port, ui::MessageQueue& window, int device, Handle clock,
                          std::uint32_t options) override;
  std::int32_t OPENMIDIOUT(Handle* port, ui::MessageQueue& window, int device, Handle clock,
                           std::uint32_t options) override;
  void CLOSEMIDIIN(Handle* port) override;
  void CLOSEMIDIOUT(Handle* port) override;
  void STARTMIDIIN(Handle port) override;
  void STOPMIDIIN(Handle port) override;
  void RESETMIDIOUT(Handle port) override;

  void SETMIDIINFILTERS(Handle port, std::uint32_t word) override;
  void SETMIDIOUTFILTERS(Handle port, std::uint32_t word) override;
  std::uint32_t GETMIDIINFILTERS(Handle port) const override;
  std::uint32_t GETMIDIOUTFILTERS(Handle port) const override;

  bool MIDIIN(Handle port, MidiEvent* record) override;
  std::int32_t MIDIOUT(Handle port, const MidiEvent& record) override;
  std::int32_t MIDIOUTAT(Handle port, const MidiEvent& record, std::uint64_t arrival,
                         std::uint64_t cause) override;
  std::uint64_t MIDIINWAITED(Handle port) const override;
  std::uint64_t MIDIINARRIVAL(Handle port) const override;
  std::int32_t MIDIOUTANSWER(Handle port, const MidiEvent& record, std::uint64_t arrival,
                             std::uint64_t cause) override;
  bool SETMIDIINPULSES(Handle port, bool on) override;
  bool waitOutputSpace(Handle port, int timeoutMs) override;
  std::uint64_t droppedInput() const override;
  std::uint64_t droppedSysex() const override;
  bool inputGone(Handle port) const override;
  std::uint64_t lateAnswers() const override;
  std::uint64_t xruns() const override;
  int memoryLockError() const override;
  std::uint64_t skippedPulses() const override;
  std::uint64_t skippedBeats() const override;
  bool attachLive(Handle input, Handle output, CycleLive* live) override;
  void lendLive() override;
  bool reclaimLive(bool wait) override;
  std::uint64_t lateInCycle() const override;
  std::string fault() const override;

  // Beyond the kit interface, for the command line, tests and benchmarks.
  std::string clientName() const;      // as the server named us
  std::string inputPortName() const;   // "Quavette:midi_in"
  std::string outputPortName() const;  // "Quavette:midi_out"
  std::uint32_t sampleRate() const;
  std::uint32_t period() const;  // frames per process cycle
  bool serverGone() const;
  bool inputDeviceGone() const;   // the open input device's client quit
  bool outputDeviceGone() const;  // the open output device's client quit
  JackKitCounters counters() const;
  // Blocks the program thread until the callback has run `cycles` more
  // times, at most timeoutMs; false on timeout or when the server is gone.
  bool waitCycles(std::uint32_t cycles, int timeoutMs) const;

  struct Impl;

 private:
  explicit JackKit(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quavette::kit::jack
