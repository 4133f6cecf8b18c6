#pragma once
// Byte-level facts of the Standard MIDI File format shared by the reader and
// the writer.
#include <cstdint>

namespace quavette::kit::detail {

// A variable-length quantity holds at most 4 bytes, so 28 bits.
inline constexpr std::uint32_t kMaxVlq = 0x0FFFFFFFu;
inline constexpr std::uint16_t kWriteDivision = 480;

inline constexpr std::uint8_t kMeta = 0xFF;
inline constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
inline constexpr std::uint8_t kMetaSetTempo = 0x51;
inline constexpr std::uint8_t kSysexStart = 0xF0;
inline constexpr std::uint8_t kSysexEscape = 0xF7;  // also End of Exclusive

// Number of data bytes that follow a status byte in a MIDI message.
constexpr unsigned dataBytes(std::uint8_t status) {
  if (status < 0xF0) {
    const unsigned kind = status & 0xF0u;
    return (kind == 0xC0u || kind == 0xD0u) ? 1u : 2u;
  }
  switch (status) {
    case 0xF1:  // time-code quarter frame
    case 0xF3:  // song select
      return 1;
    case 0xF2:  // song position
      return 2;
    default:
      return 0;
  }
}

}  // namespace quavette::kit::detail
