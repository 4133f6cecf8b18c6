/*
 * Keeps the window's first bar and bar count within the song. Each change of place or zoom sets
 * the fields freely and then relies on clampPlace to restore the limits; options turns the result
 * into layout input.
 */
#include "view/roll_view.hpp"

#include <algorithm>

namespace quavette::view {

void RollViewport::setSongBars(std::uint32_t bars) {
  songBars_ = std::max<std::uint32_t>(bars, 1);
  clampPlace();
}

void RollViewport::clampPlace() {
  barsShown_ = std::clamp<std::uint32_t>(barsShown_, 1, kMaxBarsShown);
  // With 20 bars in the song and 8 shown, the first bar can be at most 13, which shows 13 to 20.
  const std::uint32_t lastFirst = songBars_ > barsShown_ ? songBars_ - barsShown_ + 1 : 1;
  firstBar_ = std::clamp<std::uint32_t>(firstBar_, 1, lastFirst);
}

void RollViewport::scroll(int steps) {
  const std::int64_t per = barsShown_ > 4 ? barsShown_ / 4 : 1;
  // Signed 64-bit arithmetic lets a scroll before bar 1 go negative and be clamped rather than
  // wrap.
  const std::int64_t first = static_cast<std::int64_t>(firstBar_) + steps * per;
  firstBar_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(first, 1, songBars_));
  clampPlace();
}

void RollViewport::zoom(int steps, std::uint32_t atBar) {
  std::uint32_t shown = barsShown_;
  for (int i = 0; i < steps && shown < kMaxBarsShown; ++i) shown *= 2;
  for (int i = 0; i > steps && shown > 1; --i) shown /= 2;
  shown = std::clamp<std::uint32_t>(shown, 1, kMaxBarsShown);
  // The bar under the pointer keeps its place in the window as far as it can.
  const std::uint32_t at = std::clamp(atBar, firstBar_, lastBar());
  // The distance from the left edge scales with the zoom. Showing 9 to 16 with the pointer at 13,
  // one step out gives offset 4 * 16 / 8 = 8 and first bar 5, so bar 13 stays halfway across.
  const std::uint64_t offset =
      static_cast<std::uint64_t>(at - firstBar_) * shown / std::max<std::uint32_t>(barsShown_, 1);
  barsShown_ = shown;
  firstBar_ = at > offset ? at - static_cast<std::uint32_t>(offset) : 1;
  clampPlace();
}

bool RollViewport::follow(std::uint32_t bar) {
  if (bar >= firstBar_ && bar <= lastBar()) return false;
  const std::uint32_t before = firstBar_;
  firstBar_ = std::max<std::uint32_t>(bar, 1);
  clampPlace();
  // Near the song's end the clamp can undo the move, hence the comparison.
  return firstBar_ != before;
}

RollOptions RollViewport::options(int width, int height, int rows) const {
  RollOptions o;
  o.width = std::max(width, kMinWidth);
  const int room = height - kRulerHeight - kLaneGap - kLaneHeight;
  o.keyHeight = std::clamp(room / std::max(rows, 1), 2, 40);
  o.fromBar = firstBar_;
  o.toBar = lastBar();
  return o;
}

}  // namespace quavette::view
