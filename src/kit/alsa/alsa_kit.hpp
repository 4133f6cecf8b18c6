#pragma once
// AlsaKit: the MIDI kit over the ALSA sequencer. One sequencer client
// ("Quavette") with an input port midi_in and an output port midi_out, and
// one queue of its own that is the tempo clock: its tempo and ticks per
// quarter note are the clock's, input is stamped with its ticks, and timed
// output is scheduled on it at the tick it is due.
//
// Devices: every other client's port that can be subscribed to (readable
// ports are input devices, writable ones output devices), hardware ports
// first, named "client: port" cut to 31 characters. Opening device n
// subscribes our port to it.
//
// Threads: a reader thread takes the sequencer's events (input, and echoes
// that the queue plays back to us at each beat and behind each timed event)
// and posts the kit's messages; it never waits on the program thread. Output
// calls from both threads share the sequencer handle under one mutex: the
// sequencer's queue keeps the time, so no thread of ours has to.
//
// Where the sequencer does not open (no /dev/snd/seq), open() fails with the
// reason, and libasound's own error printing is silenced.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/midi_kit.hpp"

namespace quavette::kit::alsa {

// Open-call error codes of this backend, beyond the common ones of
// midi_kit.hpp (kDeviceInUse: the port is open already).
inline constexpr std::int32_t kConnectFailed = 81;

// For openMidiKit(): whether the sequencer opens, and the kit on it.
bool sequencerOpens();
std::unique_ptr<MidiKit> openAlsaKit(std::string* error);

class AlsaKit final : public MidiKit {
 public:
  // Null with *error set when the sequencer cannot be opened.
  static std::unique_ptr<AlsaKit> open(std::string* error);
  ~AlsaKit() override;

  std::string_view backendName() const override { return "alsa"; }
  int GETMIDIINDESCRIPTION(int index, char (&name)[kDeviceNameSize]) override;
  int GETMIDIOUTDESCRIPTION(int index, char (&name)[kDeviceNameSize]) override;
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
  bool waitOutputSpace(Handle port, int timeoutMs) override;
  std::uint64_t droppedInput() const override;

  int clientId() const;

  struct Impl;

 private:
  explicit AlsaKit(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quavette::kit::alsa
