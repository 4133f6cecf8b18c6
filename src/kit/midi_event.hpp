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

}  // namespace quavette::kit
