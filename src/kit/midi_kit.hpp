#pragma once
// MidiKit: the one interface the application holds for live MIDI: device
// lists, one input and one output port with their filters, the input queue
// (MIDIIN), timed and immediate output (MIDIOUT), and the tempo clock. Each
// backend (jack/, alsa/, virtual/) implements all of it; openMidiKit() picks
// one at start. Every call below is made on the program thread only; the
// backend's own threads reach the program only by posting the four messages
// into the ui::MessageQueue given to OPENSYNC/OPENMIDIIN/OPENMIDIOUT.
//
// Changes since the first version (for backend authors):
//   - MidiKit no longer derives from OutputPorts, which is gone with the old
//     VirtualOutputPort: MIDIOUT is declared here; PortHandle is Handle.
//   - waitOutputSpace(): the program's bounded wait when MIDIOUT answers busy.
//   - filterBitOf/kDefaultFilterWord live in kit/filter_bits.hpp (included).
//   - the refill and end-of-play rules below are stated exactly.
//   - openErrorText(): shared texts for the common open error codes.
//   - exact timing: SETMIDIINPULSES (time-only input records at every Timing
//     Clock interval) and MIDIOUTAT (output at an absolute tick); see "Exact
//     timing" below. A backend that does not override them cannot time
//     exactly: SETMIDIINPULSES answers false and MIDIOUTAT sends at once.
//   - answers: MIDIINARRIVAL and MIDIOUTANSWER tie an answer sent at once to
//     the input record that caused it; see "Answers" below. The defaults
//     (no stamps, a plain MIDIOUT) suit a backend that sends at once anyway.
//   - lateAnswers(), xruns(), skippedPulses(), skippedBeats() and fault():
//     what the command line reports of a run; all have defaults (0, empty).
//
// Handles are 32-bit, 0 = none. Open and close calls take the address of the
// program's handle variable and fill or clear it. Every call on handle 0 (or
// on a handle closed since) does nothing: MIDIIN yields no record, the filter
// words read 0, MIDIOUT answers -1.
//
// Input (port opened attached to the clock):
//   - every message the input filter lets through is queued in arrival order,
//     its time the delta in clock ticks since the previous record (for the
//     first after STARTSYNC, since the start); one kMidiInputMessage is posted
//     per arrival (several records may wait for one message, or none);
//   - system exclusive arrives one byte per record, status 0xF0, the byte in
//     data1, F0 through F7; the F0 record carries the delta, the rest 0;
//   - SETTEMPO while the clock runs inserts a record of status 0 with the new
//     tempo in data1..data3, most significant first, with a message of its own;
//   - input flows only between STARTMIDIIN and STOPMIDIIN; more input than the
//     queue holds (options bits 12-15: 64 << code records) is dropped and
//     counted by message (droppedInput), never blocking the backend's thread,
//     with two exceptions: the end of a note the queue delivered (Note Off,
//     Note On with velocity 0) is never dropped, and a system-exclusive
//     message goes in whole or is dropped whole (counted in droppedSysex).
//
// Output:
//   - MIDIOUT with time kSendNow sends at once; any other time is a delta in
//     ticks, summed since STARTSYNC, at which the clock plays the event, through
//     an output queue of kOutputQueueEvents; a full queue refuses (result > 0)
//     and the event is not taken; no device (none open, or the open one has
//     vanished): -1; taken or filtered: 0. Sent at once, a busy real-time side
//     also answers > 0: the caller may then waitOutputSpace() and try again;
//   - kRefillMessage is posted after each clock step (JACK: each period) in
//     which timed events were played and at most a quarter of
//     kOutputQueueEvents is left queued; so the program is asked again while
//     the queue drains, also when its last refill offered only a few events
//     (the end of a window of a long file), and no more once nothing is left;
//   - kOutputDoneMessage once per STARTSYNC, at the first clock step that finds
//     nothing timed left to send (never inside STARTSYNC itself, so Play can
//     feed the queue first); a timed event taken after it arms it again. Its
//     lParam is the number of timed events taken since STARTSYNC, so the
//     program can tell a message that was posted before its last refill was
//     taken (stale: the queue is no longer dry) from the real end;
//   - a message the program's queue refuses (full) is posted again at the next
//     clock step, so neither the refill nor the end of play is lost;
//   - a tempo event (status 0) reaching the output sets the clock's tempo;
//   - only valid MIDI leaves: a data byte above 127 of a short message goes
//     out as 127 (kit::onTheWire), as a Standard MIDI File stores it;
//   - RESETMIDIOUT, STOPSYNC and CLOSEMIDIOUT discard timed events and switch
//     off exactly the notes the port still holds on (per channel and key), with
//     Note Off messages sent even where the output filter blocks Note Off.
//
// Exact timing (the program's exact timing mode; off after OPENMIDIIN):
//   - SETMIDIINPULSES(port, true): while the clock runs, the input port also
//     queues a time-only record (status kTimeOnlyStatus, data bytes 0) at the
//     start (tick 0) and at every Timing Clock interval after it (the ticks
//     the sync output's 24 Timing Clock per quarter note fall on), each with
//     its delta like any record and a kMidiInputMessage of its own. It is no
//     MIDI message: no filter blocks it. A full input queue drops it as any
//     record (its time passes to the next one). The answer is true when the
//     port now does what was asked;
//   - MIDIOUTAT(port, record, arrival, cause): record.time is an absolute tick since STARTSYNC
//     (not a delta); the event plays on that tick (JACK: on its frame), or at
//     once when the clock has reached it already or is stopped. It is apart
//     from MIDIOUT's timed stream: it adds nothing to the sum of its deltas and
//     counts for neither the refill nor the end-of-play message. Events with
//     equal ticks play in the order given. At least kOutputQueueEvents can
//     wait (JACK: 8192, so an echo of fast playing keeps every repeat): a
//     full queue refuses (> 0); no device -1; taken or filtered 0. STARTSYNC,
//     STOPSYNC, RESETMIDIOUT and CLOSEMIDIOUT discard the ones still waiting.
//     arrival and cause: as MIDIOUTANSWER's below (the tick times the event).
//
// Answers (the program drains a whole batch of input before it sends):
//   - MIDIINARRIVAL(port): the arrival stamp of the record MIDIIN handed out
//     last, a value of the backend's own (JACK: its frame), never 0 for a
//     record; 0 when the backend keeps none or none was handed out;
//   - MIDIOUTANSWER(port, record, arrival, cause): MIDIOUT, but an event sent
//     at once leaves as the answer to the input with that stamp (JACK: its
//     arrival frame plus one period), whichever records were handed out since;
//     arrival 0: it answers no input and leaves as soon as it can. A plain
//     MIDIOUT sent at once answers the last MIDI message MIDIIN handed out;
//   - cause (MIDIOUTANSWER, MIDIOUTAT): the stamp of the input whose run made
//     the event (0: none, as INIT and BEATS). It differs from arrival when
//     the event waited in the program's output queue past the batch of input
//     that made it (an echo's repeat): arrival is the input it leaves with,
//     cause the one it came from. A backend ignores it; a monitor's tap
//     (view::TrafficTap) shows it.
//
// Clock: resolution ticks per quarter note (480 at OPENSYNC, at most 960),
// tempo in microseconds per quarter note (500000 at OPENSYNC; 0 refused).
// Running, it advances by resolution * 10^6 / tempo ticks per second with
// fractions of a tick carried, posts kBeatMessage after each `resolution`
// ticks from the start, and sends Start at STARTSYNC, 24 Timing Clock per
// quarter note and Stop at STOPSYNC to the output, each unless the output
// filter blocks it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/filter_bits.hpp"
#include "kit/midi_event.hpp"

namespace quavette::kit {
class CycleLive;
}

namespace quavette::ui {
class MessageQueue;
}

namespace quavette::kit {

using Handle = std::uint32_t;  // 0 = none
using PortHandle = Handle;

// The messages the kit posts (ui::Message::id).
inline constexpr std::uint32_t kMidiInputMessage = 963;
inline constexpr std::uint32_t kBeatMessage = 20822;
inline constexpr std::uint32_t kRefillMessage = 20823;
inline constexpr std::uint32_t kOutputDoneMessage = 20827;
// The live path in the audio cycle has news for the program (cycle_live.hpp).
inline constexpr std::uint32_t kLiveNewsMessage = 20830;

// The options word the program opens both ports with: 32 system-exclusive
// buffers of 512 bytes, a 512-event queue, system exclusive on, attached to
// the clock.
inline constexpr std::uint32_t kPortOptions = 0x00033320u;
// The status of a time-only input record (SETMIDIINPULSES): no byte a device
// sends as a status, and not the tempo record's 0.
inline constexpr std::uint8_t kTimeOnlyStatus = 0x01;
inline constexpr int kOutputQueueEvents = 512;

// Error codes of the open calls (others are the backend's own, with a text).
inline constexpr std::int32_t kNoSuchDevice = 2;
inline constexpr std::int32_t kDeviceInUse = 4;
inline constexpr std::int32_t kNoMemory = 7;

// The texts of the codes above; for another code a text that names it.
std::string openErrorText(std::int32_t code);

// A device name as the lists give it: at most 31 characters and a NUL.
inline constexpr int kDeviceNameSize = 32;

class MidiKit {
 public:
  virtual ~MidiKit() = default;

  // Which backend this is: "jack", "alsa" or "virtual".
  virtual std::string_view backendName() const = 0;

  // 1 while index names a device, its name copied into name; else 0.
  virtual int GETMIDIINDESCRIPTION(int index, char (&name)[kDeviceNameSize]) = 0;
  virtual int GETMIDIOUTDESCRIPTION(int index, char (&name)[kDeviceNameSize]) = 0;
  // The device's own full name in its backend (JACK: "client:port"), the
  // one that stays when its pretty name changes; empty when the backend has
  // no name beside the listed one. Same indices as the lists above.
  virtual std::string devicePortName(bool /*output*/, int /*index*/) { return {}; }
  // The text shown for an open call's error code.
  virtual std::string errorText(std::int32_t code) const = 0;

  // The tempo clock. 0 on success.
  virtual std::int32_t OPENSYNC(Handle* clock, ui::MessageQueue& window, int mode,
                                int periodMs) = 0;
  virtual void CLOSESYNC(Handle* clock) = 0;
  virtual void STARTSYNC(Handle clock) = 0;
  virtual void STOPSYNC(Handle clock) = 0;
  virtual void SETTEMPO(Handle clock, std::uint32_t microsPerQuarter) = 0;
  virtual std::uint32_t GETTEMPO(Handle clock) const = 0;
  virtual void SETRESOLUTION(Handle clock, std::uint16_t ticksPerQuarter) = 0;
  virtual std::uint16_t GETRESOLUTION(Handle clock) const = 0;
  virtual void SETSTARTFRAME(Handle clock, std::uint32_t frame) = 0;

  // Ports. 0 on success, else an error code for errorText().
  virtual std::int32_t OPENMIDIIN(Handle* port, ui::MessageQueue& window, int device, Handle clock,
                                  std::uint32_t options) = 0;
  virtual std::int32_t OPENMIDIOUT(Handle* port, ui::MessageQueue& window, int device, Handle clock,
                                   std::uint32_t options) = 0;
  virtual void CLOSEMIDIIN(Handle* port) = 0;
  virtual void CLOSEMIDIOUT(Handle* port) = 0;
  virtual void STARTMIDIIN(Handle port) = 0;
  virtual void STOPMIDIIN(Handle port) = 0;
  virtual void RESETMIDIOUT(Handle port) = 0;

  virtual void SETMIDIINFILTERS(Handle port, std::uint32_t word) = 0;
  virtual void SETMIDIOUTFILTERS(Handle port, std::uint32_t word) = 0;
  virtual std::uint32_t GETMIDIINFILTERS(Handle port) const = 0;
  virtual std::uint32_t GETMIDIOUTFILTERS(Handle port) const = 0;

  // Copies the oldest waiting input record into *record and removes it; false
  // when none waits.
  virtual bool MIDIIN(Handle port, MidiEvent* record) = 0;

  // See "Output" above. The record is copied before the call returns.
  virtual std::int32_t MIDIOUT(Handle port, const MidiEvent& record) = 0;

  // See "Exact timing" above.
  virtual bool SETMIDIINPULSES(Handle /*port*/, bool on) { return !on; }
  virtual std::int32_t MIDIOUTAT(Handle port, const MidiEvent& record, std::uint64_t /*arrival*/,
                                 std::uint64_t /*cause*/) {
    MidiEvent now = record;
    now.time = kSendNow;
    return MIDIOUT(port, now);
  }

  // See "Answers" above.
  virtual std::uint64_t MIDIINARRIVAL(Handle /*port*/) const { return 0; }
  // How long, in microseconds of the kit's clock, the record MIDIIN handed
  // out last waited in the queue since it arrived; 0 when the backend keeps
  // no such time or none was handed out.
  virtual std::uint64_t MIDIINWAITED(Handle /*port*/) const { return 0; }
  virtual std::int32_t MIDIOUTANSWER(Handle port, const MidiEvent& record,
                                     std::uint64_t /*arrival*/, std::uint64_t /*cause*/) {
    return MIDIOUT(port, record);
  }

  // After MIDIOUT answered busy (> 0) for a message sent at once: waits at most
  // timeoutMs for the real-time side to make room. True when there may be room
  // now; false when the time ran out (or the port is gone).
  virtual bool waitOutputSpace(Handle port, int timeoutMs) = 0;

  // Input messages dropped because the input queue was full, since
  // OPENMIDIIN (system exclusive apart).
  virtual std::uint64_t droppedInput() const = 0;
  // Whether the open input device has gone for good (its peer quit, or the
  // server stopped): no note it holds will ever end by itself.
  virtual bool inputGone(Handle /*port*/) const { return false; }
  // System-exclusive messages dropped whole because they did not fit.
  virtual std::uint64_t droppedSysex() const { return 0; }
  // Answers sent at once that left later than the backend's constant latency
  // after their input (the program thread fell behind), since the kit
  // started; 0 where a backend keeps no such time.
  virtual std::uint64_t lateAnswers() const { return 0; }
  // The times the backend's audio server reported that a cycle missed its
  // deadline (an xrun), since the kit started; 0 where there is none.
  virtual std::uint64_t xruns() const { return 0; }
  // Timing Clock pulses and beats the backend's real-time side skipped to
  // keep its work per step bounded (a step that had more of them due than it
  // handles, or beats owed to a program far behind), since the kit started;
  // 0 where a backend skips none.
  virtual std::uint64_t skippedPulses() const { return 0; }
  virtual std::uint64_t skippedBeats() const { return 0; }
  // Why the state the backend's real-time side touches (its rings, its own
  // state) is not locked in memory, so that a page fault may hold that side
  // up: the errno of the first lock the system refused (as when the limit on
  // locked memory is too low), fixed when the kit starts; 0 when all of it is
  // locked or the backend has no such side.
  virtual int memoryLockError() const { return 0; }
  // What went wrong with the backend while its devices were open (a server
  // that stopped, an output device that went away), as one line for the user;
  // empty while nothing did.
  virtual std::string fault() const { return {}; }
  // Reconnects a chosen device that went and whose port came back under its
  // full name, and says so once ("output device 'rx:in' is back"); empty
  // when none did. Program thread, polled with fault(); one device a call.
  virtual std::string deviceBack() { return {}; }

  // The live path in the audio cycle (kit/cycle_live.hpp), program thread.
  // attachLive: the cycle will run `live` for the input and output ports
  // while it is lent; null detaches (the program owns the state then). False
  // when the backend cannot (it keeps the program's path).
  virtual bool attachLive(Handle /*input*/, Handle /*output*/, CycleLive* /*live*/) {
    return false;
  }
  // Lends the live state to the cycle, which takes it at a period's start.
  virtual void lendLive() {}
  // Takes the live state back: true when the program owns it on return.
  // wait false: only when no period has taken it yet (a lent state the cycle
  // runs stays with it).
  virtual bool reclaimLive(bool /*wait*/) { return true; }
  // Input records that took the program's path because the cycle's live path
  // gave the state back for want of time (CycleLive::Taken::kPending and the
  // rest of its period), since the kit started.
  virtual std::uint64_t lateInCycle() const { return 0; }
};

// The backend for `name` ("jack", "alsa", "virtual"), or by default (empty
// name): JACK when a server answers, else ALSA when the sequencer opens, else
// virtual. Null with *error set when the named backend is unknown, not built
// in, or cannot start.
std::unique_ptr<MidiKit> openMidiKit(std::string_view name, std::string* error);

// The backends built into this program, in the order the default tries them.
std::string backendNames();

// Whether `name` is one of backendNames().
bool isBackendName(std::string_view name);

// Whether backend `name` can be used now (JACK: a server answers); false for
// a name not built in.
bool backendAnswers(std::string_view name);

}  // namespace quavette::kit
