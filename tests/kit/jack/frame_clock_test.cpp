// The frame-counted tempo clock: exact frames per tick at the default tempo,
// fractions carried without drift at any tempo, tempo changes mid-run.
#include "kit/jack/frame_clock.hpp"

#include <gtest/gtest.h>

namespace quavette::kit::jack {
namespace {

TEST(FrameClockTest, DefaultTempoIsFiftyFramesPerTickAndThousandPerPulse) {
  FrameClock clock(48000);
  EXPECT_EQ(clock.framesUntilTick(1), FrameClock::kNever);  // stopped
  clock.start();
  EXPECT_EQ(clock.framesUntilTick(0), 0u);
  EXPECT_EQ(clock.framesUntilTick(1), 50u);
  EXPECT_EQ(clock.framesUntilTick(480), 24000u);
  EXPECT_EQ(clock.framesUntilPulse(1), 1000u);
  clock.advance(49);
  EXPECT_EQ(clock.tick(), 0u);
  clock.advance(1);
  EXPECT_EQ(clock.tick(), 1u);
  EXPECT_EQ(clock.framesUntilTick(2), 50u);
}

TEST(FrameClockTest, FractionsAreCarriedSoPeriodsAddUpToOneLongStep) {
  struct Case {
    std::uint32_t tempo;
    std::uint16_t resolution;
    std::uint32_t rate;
  };
  for (const Case c :
       {Case{857142, 480, 48000}, Case{500001, 96, 44100}, Case{333333, 960, 96000}}) {
    FrameClock stepped(c.rate), whole(c.rate);
    for (FrameClock* k : {&stepped, &whole}) {
      k->setTempo(c.tempo);
      k->setResolution(c.resolution);
      k->start();
    }
    const std::uint32_t minute = c.rate * 60;
    for (std::uint32_t f = 0; f < minute; f += 128) stepped.advance(std::min(128u, minute - f));
    whole.advance(minute);
    EXPECT_EQ(stepped.tick(), whole.tick()) << c.tempo;
    EXPECT_EQ(stepped.pulse(), whole.pulse()) << c.tempo;
    // Ticks in a minute: resolution * 60e6 / tempo, truncated.
    EXPECT_EQ(whole.tick(), std::uint64_t{c.resolution} * 60'000'000u / c.tempo) << c.tempo;
    // The frame a tick is due at is the first frame that reaches it.
    const std::uint64_t target = whole.tick() + 7;
    const auto wait = static_cast<std::uint32_t>(whole.framesUntilTick(target));
    FrameClock before = whole;
    before.advance(wait - 1);
    EXPECT_LT(before.tick(), target);
    whole.advance(wait);
    EXPECT_GE(whole.tick(), target);
  }
}

TEST(FrameClockTest, TempoChangeKeepsThePositionAndChangesTheRate) {
  FrameClock clock(48000);
  clock.start();
  clock.advance(75);  // a tick and a half
  clock.setTempo(250000);
  EXPECT_EQ(clock.tick(), 1u);
  EXPECT_EQ(clock.framesUntilTick(2), 13u);  // the half tick left, at 25 frames per tick
  clock.setTempo(0);                         // refused
  EXPECT_EQ(clock.tempo(), 250000u);
  clock.setResolution(0);  // stands still
  EXPECT_EQ(clock.framesUntilTick(2), FrameClock::kNever);
}

}  // namespace
}  // namespace quavette::kit::jack
