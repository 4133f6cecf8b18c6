#pragma once
// The filter word of a MIDI port: a set bit blocks one kind of message (on
// input the kit drops it before queueing; on output MIDIOUT takes and
// discards it). Bits 0..6 are the channel messages 0x80..0xE0 by their high
// nibble, 7 system exclusive, 8..13 the system common 0xF1..0xF6, 14..21 the
// real-time 0xF8..0xFF. End of Exclusive (0xF7) and the tempo status 0 have no
// bit and are never blocked.
#include <cstdint>

namespace quavette::kit {

// The filter bit of a status byte's kind, or -1 for a kind that has no bit.
int filterBitOf(std::uint8_t status);

// True when `word` blocks messages of this status.
inline bool filterBlocks(std::uint32_t word, std::uint8_t status) {
  const int bit = filterBitOf(status);
  return bit >= 0 && (word >> bit & 1u) != 0;
}

// Start (0xFA) blocked, nothing else: both ports' word after every open.
inline constexpr std::uint32_t kDefaultFilterWord = 0x00010000u;

}  // namespace quavette::kit
