// Small text helpers for DOS-style names: upper-casing that touches only the
// letters a to z, caseless comparison, and decimal numbers in 16 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

inline char dosUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string dosUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = dosUpper(c);
  return out;
}

inline bool dosEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (dosUpper(a[i]) != dosUpper(b[i])) return false;
  return true;
}

inline bool isDriveLetter(char c) {
  return dosUpper(c) >= 'A' && dosUpper(c) <= 'Z';
}

// Whether `s` holds a character below 0x20 or DEL (a line end, a tab, ...).
inline bool hasControlCharacter(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// A whole number as the script writes it: an optional sign and at least one
// decimal digit, nothing else (no spaces), within the 16-bit signed range.
inline std::optional<std::int16_t> parseWhole16(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  std::int32_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    value = value * 10 + (s[i] - '0');
    if (value > 32768) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

}  // namespace setup
