#include "language/operands.hpp"

#include <cstdlib>
#include <string>

#include "engine/effect.hpp"
#include "language/line_reader.hpp"

namespace quavette::language {
namespace {

bool hasHexPrefix(std::string_view f) {
  return f.size() >= 2 && f[0] == '0' && (f[1] == 'x' || f[1] == 'X');
}

// The two characters after "0x" as a byte, or 0.
int hexByte(std::string_view f) {
  if (f.size() < 4) return 0;
  auto digit = [](char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c < 'A' ? c - 48 : c - 55;
  };
  const int hi = digit(f[2]);
  const int lo = digit(f[3]);
  if (hi < 0 || hi > 15 || lo < 0 || lo > 15) return 0;
  return 16 * hi + lo;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::int16_t parseInteger(std::string_view field) {
  if (hasHexPrefix(field)) return static_cast<std::int16_t>(hexByte(field));
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  // Accumulating modulo 2^16 keeps exactly the low bits of any digit string.
  std::uint16_t value = 0;
  for (; i < field.size() && isDigit(field[i]); ++i)
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(field[i] - '0'));
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

float parseNumber(std::string_view field) {
  if (hasHexPrefix(field)) return static_cast<float>(hexByte(field));
  // The longest prefix of the form [sign] digits [. digits] [e [sign] digits],
  // handed to strtof alone so that no other notation (hex floats, inf, nan) is
  // taken.
  std::size_t i = 0;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < field.size() && isDigit(field[i]); ++i) ++digits;
  if (i < field.size() && field[i] == '.') {
    ++i;
    for (; i < field.size() && isDigit(field[i]); ++i) ++digits;
  }
  if (digits == 0) return 0.0f;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < field.size() && (field[j] == '+' || field[j] == '-')) ++j;
    if (j < field.size() && isDigit(field[j])) {
      while (j < field.size() && isDigit(field[j])) ++j;
      i = j;
    }
  }
  const std::string text(field.substr(0, i));
  return std::strtof(text.c_str(), nullptr);
}

std::int16_t pitchClassOf(std::string_view name) {
  const std::string upper = toUpper(name);
  for (std::size_t i = 0; i < engine::pitchClassNames.size(); ++i)
    if (upper == engine::pitchClassNames[i]) return static_cast<std::int16_t>(i);
  return 0;
}

}  // namespace quavette::language
