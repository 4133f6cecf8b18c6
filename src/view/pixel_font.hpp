#pragma once
// A 5x7 pixel font for the roll's texts in pictures: bar numbers, note names,
// tempi and the lane's labels. Characters it does not hold are blank.
#include <array>
#include <cstdint>

namespace quavette::view {

// Seven rows, top first; bit 4 is the leftmost pixel of a row.
using Glyph = std::array<std::uint8_t, 7>;

// The glyph of `c`; a blank one for characters the font does not hold.
const Glyph& glyphOf(char c);

}  // namespace quavette::view
