/*
 * Maps a status byte to its filter bit by range arithmetic.
 */
#include "kit/filter_bits.hpp"

namespace quavette::kit {

int filterBitOf(std::uint8_t status) {
  if (status >= 0x80 && status <= 0xEF) return (status >> 4) - 8;
  if (status == 0xF0) return 7;
  if (status >= 0xF1 && status <= 0xF6) return status - 0xF1 + 8;
  // 0xFA gives 2 + 14 = 16, the bit set in kDefaultFilterWord.
  if (status >= 0xF8) return status - 0xF8 + 14;
  return -1;
}

}  // namespace quavette::kit
