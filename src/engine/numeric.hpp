#pragma once
// Conversions between the engine's float variables and its integer registers.
//
// Every float-to-integer conversion truncates toward zero and keeps the low bits
// of the exact result: 16 bits for a register, a variable index or a label
// index, 32 bits for TIME. This holds for every finite value (1e10 as an index
// is -7168), computed without the undefined behaviour of a plain cast of an
// out-of-range float. NaN and the infinities give 0.
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/effect.hpp"

namespace quavette::engine {

// Exact low 32 bits of trunc(x), as an unsigned value.
inline std::uint32_t truncLow32(double x) {
  if (x > -2147483648.0 && x < 2147483648.0) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(x));
  }
  if (!std::isfinite(x)) return 0;
  // fmod is exact; |r| < 2^32 and r is an integer once |x| >= 2^31.
  const double r = std::fmod(std::trunc(x), 4294967296.0);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(r));
}

inline std::int32_t truncToInt32(double x) {
  return static_cast<std::int32_t>(truncLow32(x));
}

inline std::int16_t truncToInt16(double x) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(truncLow32(x)));
}

// A double result stored into a float variable: from the point where IEEE
// rounding leaves the float range it is the infinity of its sign, without
// relying on an out-of-range conversion.
inline float toFloat(double x) {
  constexpr double kOverflow = 0x1.ffffffp127;  // FLT_MAX plus half its last step
  if (x >= kOverflow) return std::numeric_limits<float>::infinity();
  if (x <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

inline bool isVariableIndex(int i) {
  return static_cast<unsigned>(i) < static_cast<unsigned>(kVariableCount);
}

}  // namespace quavette::engine
