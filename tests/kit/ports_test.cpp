// The kit pieces the output flush and the song commands rely on: the tempo
// clock's setters and the filter bit of each kind of message.
#include <gtest/gtest.h>

#include <cstdint>

#include "kit/clock.hpp"
#include "kit/filter_bits.hpp"

namespace quavette::kit {
namespace {

TEST(TempoClock, SettersRefuseWhatTheClockCannotUse) {
  TempoClock clock;
  EXPECT_EQ(clock.resolution(), 480);
  EXPECT_EQ(clock.GETTEMPO(), 500000u);
  clock.SETRESOLUTION(960);
  EXPECT_EQ(clock.resolution(), 960);
  clock.SETRESOLUTION(961);  // above 960: ignored
  EXPECT_EQ(clock.resolution(), 960);
  clock.SETTEMPO(0);  // refused
  EXPECT_EQ(clock.GETTEMPO(), 500000u);
  clock.SETTEMPO(1);  // held at 1000 per minute
  EXPECT_EQ(clock.GETTEMPO(), 60000u);
  clock.SETTEMPO(0xFFFFFFFFu);  // held at 10 per minute
  EXPECT_EQ(clock.GETTEMPO(), 6000000u);
  clock.SETSTARTFRAME(12345);
  EXPECT_EQ(clock.startFrame(), 12345u);
}

TEST(FilterBits, OneBitPerKind) {
  const struct {
    std::uint8_t status;
    int bit;
  } cases[] = {{0x80, 0},  {0x8F, 0},  {0x90, 1},  {0xA5, 2},  {0xBF, 3},  {0xC0, 4},  {0xD0, 5},
               {0xEF, 6},  {0xF0, 7},  {0xF1, 8},  {0xF3, 10}, {0xF6, 13}, {0xF7, -1}, {0xF8, 14},
               {0xFA, 16}, {0xFE, 20}, {0xFF, 21}, {0x00, -1}, {0x7F, -1}};
  for (const auto& c : cases) EXPECT_EQ(filterBitOf(c.status), c.bit) << int(c.status);
}

}  // namespace
}  // namespace quavette::kit
