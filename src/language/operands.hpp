#pragma once
// The operand rules of the effect language.
//
//   parseInteger  "0x" + two hex digits (either case; anything else after the
//                 prefix gives 0), else optional blanks, sign and decimal
//                 digits up to the first non-digit; the low 16 bits, signed.
//   parseNumber   the same "0x" rule (0..255), else a decimal float: sign,
//                 digits, fraction, exponent; no number gives 0.
//   pitchClassOf  "C", "C#", ... "B" (upper-cased first) to 0..11; anything else 0.
#include <cstdint>
#include <string_view>

namespace quavette::language {

std::int16_t parseInteger(std::string_view field);
float parseNumber(std::string_view field);
std::int16_t pitchClassOf(std::string_view name);

}  // namespace quavette::language
