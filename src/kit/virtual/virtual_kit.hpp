#pragma once
// VirtualMidiKit: a full MidiKit with in-process devices, for tests and for
// machines without MIDI. There is no real-time side: the clock moves only when
// the owner advances it, and input arrives only when the owner plays it, so
// beats, refills, the end of play and every tick of the output are
// deterministic. Everything runs on the program thread.
//
// The owner's side (a test, or the command line with no MIDI):
//   receive()       a message arrives at the input device that is open now, at
//                   the clock's current tick: queued (with a kMidiInputMessage)
//                   while the port is started and its filter lets it through;
//   receiveSysex()  the same for one system-exclusive message, a record a byte;
//   advanceTicks()  runs the clock that many ticks: timed output due on each
//                   tick is played (MIDIOUT's stream first, then MIDIOUTAT's),
//                   Timing Clock, time-only input records, beats, refill and
//                   end-of-play messages are posted as the MidiKit contract says;
//   advanceMicros() the same by time at the clock's tempo, fractions carried;
//   sent()          every message that left the output device, with the tick
//                   it left at (in MidiEvent::time), in order;
//   answers()       every message sent at once through MIDIOUTANSWER that the
//                   port took, with the arrival stamp it answered (a record's
//                   stamp is its number among those MIDIIN handed out since
//                   OPENMIDIIN: 1, 2, ...);
//   failOpen()      the next opens of a device fail with an error code;
//   unplug()        the open input or output device vanishes: MIDIOUT answers
//                   -1, no more input, and the device cannot be opened again;
//   stallOutput()   the real-time side stops taking messages sent at once:
//                   they wait in a small ring (kImmediateSlots), then MIDIOUT
//                   answers busy; waitOutputSpace() calls the wait hook (where
//                   a test may un-stall) and reports whether there is room.
//
// All tables are allocated at construction: the program's calls and the
// owner's advance never allocate (the sent log keeps its first logCapacity
// messages and counts the rest).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kit/clock.hpp"
#include "kit/midi_kit.hpp"

namespace quavette::kit {

class VirtualMidiKit final : public MidiKit {
 public:
  struct Config {
    std::vector<std::string> inputs{"Virtual In"};    // input device names, by index
    std::vector<std::string> outputs{"Virtual Out"};  // output device names, by index
    std::size_t logCapacity = 1 << 16;                // messages sent() keeps
    // Full names beside the shown ones, as a server gives them ("client:port"),
    // by index; none by default.
    std::vector<std::string> inputPorts{};
    std::vector<std::string> outputPorts{};
  };
  static constexpr int kImmediateSlots = 64;

  VirtualMidiKit();
  explicit VirtualMidiKit(Config config);

  // --- MidiKit ---
  std::string_view backendName() const override { return "virtual"; }
  int GETMIDIINDESCRIPTION(int index, char (&name)[kDeviceNameSize]) override;
  int GETMIDIOUTDESCRIPTION(int index, char (&name)[kDeviceNameSize]) override;
  std::string errorText(std::int32_t code) const override { return openErrorText(code); }
  std::string devicePortName(bool output, int index) override;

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
  bool SETMIDIINPULSES(Handle port, bool on) override;
  std::int32_t MIDIOUTAT(Handle port, const MidiEvent& record, std::uint64_t arrival,
                         std::uint64_t cause) override;
  std::uint64_t MIDIINARRIVAL(Handle port) const override;
  // The ticks since the record's arrival, at the clock's tempo.
  std::uint64_t MIDIINWAITED(Handle port) const override;
  std::int32_t MIDIOUTANSWER(Handle port, const MidiEvent& record, std::uint64_t arrival,
                             std::uint64_t cause) override;
  bool waitOutputSpace(Handle port, int timeoutMs) override;
  std::uint64_t droppedInput() const override { return droppedInput_; }
  std::uint64_t droppedSysex() const override { return droppedSysex_; }
  bool inputGone(Handle port) const override { return inputIs(port) && input_.gone; }

  // --- the owner's side ---
  void receive(std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0);
  void receiveSysex(std::span<const std::uint8_t> bytes);  // F0 .. F7
  void advanceTicks(std::uint32_t ticks);
  void advanceMicros(std::uint64_t micros);

  const std::vector<MidiEvent>& sent() const { return sent_; }
  struct Answer {
    std::uint64_t arrival = 0;
    MidiEvent message;
  };
  const std::vector<Answer>& answers() const { return answers_; }
  std::size_t lostFromLog() const { return lostFromLog_; }
  void clearSent();

  void failOpen(bool output, int device, std::int32_t code);  // code 0: opens again
  void unplug(bool output);
  void stallOutput(bool stalled);
  void setWaitHook(std::function<void()> hook) { waitHook_ = std::move(hook); }
  // Told each message as it leaves the output device, with its tick in time
  // (the headless window traces them).
  void setSendHook(std::function<void(const MidiEvent&)> hook) { sendHook_ = std::move(hook); }

  bool clockRunning() const { return running_; }
  std::uint32_t tick() const { return tick_; }
  std::uint32_t startFrame() const { return clockState_.startFrame(); }
  int timedPending() const { return timedCount_; }
  int atTickPending() const { return static_cast<int>(atTick_.size()); }
  int openInputDevice() const { return input_.device; }    // -1: none
  int openOutputDevice() const { return output_.device; }  // -1: none
  bool inputStarted() const { return input_.started; }

 private:
  struct Device {
    std::string name;
    std::int32_t failure = 0;  // code the next opens answer; 0: they succeed
    bool gone = false;
  };
  struct Port {
    Handle handle = 0;
    int device = -1;
    ui::MessageQueue* window = nullptr;
    std::uint32_t filter = 0;
    bool started = false;  // input only
    bool pulses = false;   // input only: time-only records (SETMIDIINPULSES)
    bool gone = false;
  };
  struct Timed {
    std::uint32_t due;  // tick since STARTSYNC
    MidiEvent event;
  };

  static int describe(const std::vector<Device>& devices, int index, char (&name)[kDeviceNameSize]);
  std::int32_t openPort(Port& port, std::vector<Device>& devices, Handle* handle,
                        ui::MessageQueue& window, int device);
  bool clockIs(Handle clock) const { return clock != 0 && clock == clock_; }
  bool inputIs(Handle port) const { return port != 0 && port == input_.handle; }
  bool outputIs(Handle port) const { return port != 0 && port == output_.handle; }
  // beyondLimit: the end of a delivered note, which may use the whole ring.
  bool queueInput(const MidiEvent& record, bool beyondLimit = false);
  void queuePulse();  // a time-only record, when the port asked for them
  static bool post(ui::MessageQueue* window, std::uint32_t id, std::int64_t lParam = 0);
  void step();                              // one tick of the running clock
  void deliver(const MidiEvent& message);   // to the output device, filtered
  void transmit(const MidiEvent& message);  // to the output device, as it is
  void resetOutput();
  void flushImmediate();
  void log(const MidiEvent& message);

  std::vector<Device> inputs_;
  std::vector<Device> outputs_;
  std::vector<std::string> inputPorts_;  // full names, by index
  std::vector<std::string> outputPorts_;
  Handle nextHandle_ = 1;

  // The clock.
  Handle clock_ = 0;
  ui::MessageQueue* clockWindow_ = nullptr;
  TempoClock clockState_;
  bool running_ = false;
  std::uint32_t tick_ = 0;
  std::uint64_t microRemainder_ = 0;  // carried fraction, in tick * tempo units
  std::uint32_t sinceBeat_ = 0;       // ticks since the last beat
  std::uint32_t syncPhase_ = 0;       // 24 per tick; a Timing Clock per `resolution`
  int beatsOwed_ = 0;                 // beat messages the window refused, posted at the next step
  bool doneSent_ = false;
  bool refillOwed_ = false;  // a refill request to post (again, if refused)

  // The input port and its queue.
  Port input_;
  std::vector<MidiEvent> inputRing_;
  std::vector<std::uint32_t> inputTicks_;  // the tick each record arrived at
  std::uint32_t handedTick_ = 0;
  std::size_t inputHead_ = 0;
  std::size_t inputCount_ = 0;
  std::uint32_t lastInputTick_ = 0;
  std::uint64_t droppedInput_ = 0;
  std::uint64_t droppedSysex_ = 0;
  std::size_t inputLimit_ = 0;            // records the open asked for
  std::uint8_t inputHeld_[16][128] = {};  // notes delivered and not ended
  std::uint64_t handed_ = 0;              // records MIDIIN handed out since OPENMIDIIN

  // The output port: the timed queue (sorted by due tick as offered: deltas
  // are never negative), the at-once ring used while stalled, held notes.
  Port output_;
  std::vector<Timed> timed_;  // a ring of kOutputQueueEvents
  int timedHead_ = 0;
  int timedCount_ = 0;
  std::uint32_t timedSum_ = 0;
  std::int64_t timedTaken_ = 0;  // timed events taken since STARTSYNC
  std::vector<Timed> atTick_;    // MIDIOUTAT's events by tick, equal ticks as given
  std::vector<MidiEvent> immediate_;
  int immediateHead_ = 0;
  int immediateCount_ = 0;
  bool stalled_ = false;
  std::function<void()> waitHook_;
  std::function<void(const MidiEvent&)> sendHook_;
  std::uint8_t held_[16][128] = {};

  std::vector<MidiEvent> sent_;
  std::vector<Answer> answers_;  // as sent_, kept to the same capacity
  std::size_t lostFromLog_ = 0;
};

}  // namespace quavette::kit
