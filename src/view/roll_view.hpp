#pragma once
// The piano roll window's place in the song: which bars it shows (scrolled
// by the wheel, zoomed by Ctrl and the wheel, moved along by the play
// position while playing) and the layout options for a window of a given
// size. No drawing and no window here: the window asks for options and
// draws layoutRoll's boxes.
//
// Invariants: 1 <= firstBar(), 1 <= barsShown() <= kMaxBarsShown, and the
// last shown bar is never past the song's last bar unless the whole song is
// shorter than barsShown() (then firstBar() is 1).
#include <cstdint>

#include "view/roll_layout.hpp"

namespace quavette::view {

class RollViewport {
 public:
  static constexpr std::uint32_t kMaxBarsShown = 256;
  static constexpr std::uint32_t kFirstBarsShown = 8;  // the zoom of a new window

  // The song now has `bars` bars (at least 1); the place is kept where it
  // still lies in the song.
  void setSongBars(std::uint32_t bars);
  // The wheel: steps > 0 later in the song, < 0 earlier, one bar per step
  // (a quarter of the bars shown when more than four are shown).
  void scroll(int steps);
  // Ctrl and the wheel: steps > 0 shows twice as many bars per step, < 0
  // half as many; the bar under `atBar` stays in view.
  void zoom(int steps, std::uint32_t atBar);
  // While playing: the bar the play position is in. When it lies outside
  // the bars shown the view moves to show it first. True when it moved.
  bool follow(std::uint32_t bar);

  std::uint32_t firstBar() const { return firstBar_; }
  std::uint32_t barsShown() const { return barsShown_; }
  std::uint32_t lastBar() const { return firstBar_ + barsShown_ - 1; }

  // The layout for a client area of width x height pixels: the bars shown,
  // and keys as tall as fit `rows` rows (2..40 pixels) above the lane.
  RollOptions options(int width, int height, int rows) const;

 private:
  void clampPlace();

  std::uint32_t songBars_ = 1;
  std::uint32_t firstBar_ = 1;
  std::uint32_t barsShown_ = kFirstBarsShown;
};

}  // namespace quavette::view
