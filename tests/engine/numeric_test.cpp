/*
 * Checks the number conversions against tables and limits: a double loses its fraction toward zero
 * and keeps the low 16 or 32 bits, while a double too large for a float turns into an infinity.
 */
#include "engine/numeric.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quavette::engine {
namespace {

TEST(Truncation, KeepsTheLowBitsOfTheExactValue) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // 65536.7 drops to 65536, whose low 16 bits are 0 while 32 bits hold it whole. NaN and the
  // infinities have no integer value and give 0.
  const struct {
    double in;
    std::int16_t low16;
    std::int32_t low32;
  } cases[] = {
      {0.0, 0, 0},
      {59.5, 59, 59},
      {-0.5, 0, 0},
      {-2.5, -2, -2},
      {4999.9, 4999, 4999},
      {32767.0, 32767, 32767},
      {32768.0, -32768, 32768},
      {65536.7, 0, 65536},
      {-65537.0, -1, -65537},
      {1e10, -7168, 1410065408},  // 10^10 mod 2^16, mod 2^32
      {3e9, 24064, -1294967296},  // beyond int32: wraps
      {1e30, 0, 0},               // a multiple of 2^32
      {static_cast<double>(std::numeric_limits<float>::max()), 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
      {inf, 0, 0},
      {-inf, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncToInt16(c.in), c.low16) << c.in;
    EXPECT_EQ(truncToInt32(c.in), c.low32) << c.in;
  }
}

TEST(Truncation, FloatResultsBeyondTheRangeBecomeInfinite) {
  EXPECT_EQ(toFloat(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(toFloat(-1e39), -std::numeric_limits<float>::infinity());
  // The largest float itself must pass unchanged; infinity starts beyond it.
  EXPECT_EQ(toFloat(static_cast<double>(std::numeric_limits<float>::max())),
            std::numeric_limits<float>::max());
  EXPECT_EQ(toFloat(1.5), 1.5f);
}

}  // namespace
}  // namespace quavette::engine
