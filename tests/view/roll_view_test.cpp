// The piano roll window's place in the song: scrolling, zooming about the
// pointer, following the play position, and the options for a window size.
#include <gtest/gtest.h>

#include "view/roll_view.hpp"

namespace quavette::view {
namespace {

struct Place {
  std::uint32_t first, shown;
};

Place placeOf(const RollViewport& v) {
  return {v.firstBar(), v.barsShown()};
}

void expectPlace(const RollViewport& v, Place want, const char* what) {
  EXPECT_EQ(v.firstBar(), want.first) << what;
  EXPECT_EQ(v.barsShown(), want.shown) << what;
}

TEST(RollViewport, ScrollsWithinTheSong) {
  RollViewport v;
  v.setSongBars(20);
  expectPlace(v, {1, 8}, "a new view: 8 bars from bar 1");
  v.scroll(3);  // 8 shown: two bars a step
  expectPlace(v, {7, 8}, "three steps later");
  v.scroll(10);
  expectPlace(v, {13, 8}, "the last bar shown is the song's last");
  v.scroll(-100);
  expectPlace(v, {1, 8}, "not before bar 1");
  v.zoom(-2, 1);
  v.scroll(1);
  expectPlace(v, {2, 2}, "two bars shown: one bar a step");
  // A song shorter than the bars shown stays at bar 1.
  v.setSongBars(1);
  expectPlace(v, {1, 2}, "a one-bar song");
  v.scroll(5);
  expectPlace(v, {1, 2}, "nothing to scroll");
}

TEST(RollViewport, ZoomKeepsTheBarUnderThePointer) {
  RollViewport v;
  v.setSongBars(400);
  v.scroll(4);  // bars 9..16
  ASSERT_EQ(v.firstBar(), 9u);
  v.zoom(-1, 13);  // half as many, bar 13 in the middle stays in the middle
  expectPlace(v, {11, 4}, "zoomed in about bar 13");
  v.zoom(1, 11);  // twice as many, bar 11 at the left edge stays there
  expectPlace(v, {11, 8}, "zoomed out about the left edge");
  v.zoom(-10, 11);
  expectPlace(v, {11, 1}, "at most one bar a window");
  v.zoom(20, 11);
  expectPlace(v, {11, RollViewport::kMaxBarsShown}, "at most 256 bars");
  // A pointer outside the bars shown counts as their nearest edge.
  v.zoom(-8, 1000);
  expectPlace(v, {266, 1}, "zoomed in at the right edge");
  // Zoomed out near the song's end, the view stays inside the song.
  v.zoom(8, 266);
  expectPlace(v, {400 - 256 + 1, 256}, "kept inside the song");
}

TEST(RollViewport, FollowsThePlayPositionByPages) {
  RollViewport v;
  v.setSongBars(30);
  EXPECT_FALSE(v.follow(1));
  EXPECT_FALSE(v.follow(8));
  EXPECT_TRUE(v.follow(9));
  expectPlace(v, {9, 8}, "the next page starts at the play position");
  EXPECT_TRUE(v.follow(29));
  expectPlace(v, {23, 8}, "near the end the page stops at the song's end");
  EXPECT_TRUE(v.follow(2));
  expectPlace(v, {2, 8}, "back, when Play starts again");
  // Past the song's end (the clock runs on to the last note-off) nothing
  // moves once the end is shown.
  v.follow(40);
  const Place atEnd = placeOf(v);
  EXPECT_FALSE(v.follow(41));
  EXPECT_EQ(v.firstBar(), atEnd.first);
}

TEST(RollViewport, OptionsForAWindow) {
  RollViewport v;
  v.setSongBars(20);
  v.scroll(1);
  const RollOptions o = v.options(800, 420, 24);
  EXPECT_EQ(o.width, 800);
  EXPECT_EQ(o.fromBar, 3u);
  EXPECT_EQ(o.toBar, 10u);
  EXPECT_EQ(o.keyHeight, (420 - kRulerHeight - kLaneGap - kLaneHeight) / 24);
  // The layout's picture then fits the window.
  Score empty;
  EXPECT_LE(layoutRoll(empty, nullptr, v.options(800, 420, 12)).height, 420);
  struct Case {
    int width, height, rows;
    int keyHeight, wantWidth;
  } cases[] = {
      {100, 50, 12, 2, kMinWidth},  // too small: the smallest rows, the narrowest picture
      {800, 5000, 12, 40, 800},     // tall: at most 40 pixels a key
      {800, 420, 0, 40, 800},       // no rows counted
  };
  for (const Case& c : cases) {
    const RollOptions w = v.options(c.width, c.height, c.rows);
    EXPECT_EQ(w.keyHeight, c.keyHeight) << c.width << "x" << c.height;
    EXPECT_EQ(w.width, c.wantWidth) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace quavette::view
