#pragma once
// MidiEvent: the kit's 8-byte record, shared by the MIDI ports, the Standard
// MIDI File codec and the song buffer.
//
//   time    delta in ticks since the previous event of the same stream;
//           kSendNow handed to MIDIOUT sends the event at once
//   status  MIDI status byte; 0 marks a tempo event whose data bytes hold
//           microseconds per quarter note, most significant first
//   data1..data3  data bytes (data3 is 0 for channel messages)
//
// A system-exclusive message is a run of records with status 0xF0 and one
// byte each (F0 .. F7) in data1; the first carries the delta, the rest 0.
#include <cstdint>

namespace quavette::kit {

struct MidiEvent {
  std::uint32_t time = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint8_t data3 = 0;

  friend bool operator==(const MidiEvent&, const MidiEvent&) = default;
};
static_assert(sizeof(MidiEvent) == 8);

inline constexpr std::uint32_t kSendNow = 0xFFFFFFFFu;
inline constexpr std::uint8_t kTempoStatus = 0;
inline constexpr std::uint8_t kSysexStatus = 0xF0;

// Whether a short MIDI message (a channel message, or F1..FF) carries a data
// byte with the high bit set, which no device sends: a peer's malformed
// message. Sysex bytes and the tempo record are not short messages.
constexpr bool hasBadDataByte(const MidiEvent& e) {
  if (e.status < 0x80 || e.status == kSysexStatus) return false;
  return ((e.data1 | e.data2) & 0x80) != 0;
}

// The message as it goes on the wire: data bytes above 127 of a short
// message as 127, as a Standard MIDI File stores them, so that a key 130 of an
// effect never becomes a status byte (and the file and the wire agree).
constexpr MidiEvent onTheWire(MidiEvent e) {
  if (e.status >= 0x80 && e.status != kSysexStatus) {
    if (e.data1 > 127) e.data1 = 127;
    if (e.data2 > 127) e.data2 = 127;
  }
  return e;
}

}  // namespace quavette::kit
