#include "ui/screen_scale.hpp"

#include <gtest/gtest.h>

namespace quavette::ui {
namespace {

struct ScaleCase {
  const char* gdk;
  const char* dpi;
  const char* factor;
  double scale;
};

TEST(ScreenScale, DesktopSaysItsScaleInThreePlaces) {
  const ScaleCase cases[] = {
      {nullptr, nullptr, nullptr, 1.0},  // nothing said
      {"", "", "", 1.0},
      {"2", nullptr, nullptr, 2.0},
      {nullptr, "192", nullptr, 2.0},
      {nullptr, "144", nullptr, 1.5},
      {nullptr, "72", nullptr, 0.75},  // a smaller desktop is followed too
      {nullptr, " 120\n", nullptr, 1.25},
      {nullptr, nullptr, "2", 2.0},
      {nullptr, nullptr, "1.5", 1.5},
      {"2", "192", nullptr, 2.0},  // both mean the same: not four times
      {"1", "192", nullptr, 1.0},  // the window scale wins
      {"2", nullptr, "1.5", 3.0},  // the user's factor on top
      {nullptr, "192", "0.5", 1.0},
      // Not a number of the kind, or not above 0: says nothing.
      {"1.5", nullptr, nullptr, 1.0},
      {"2x", "abc", "-1", 1.0},
      {"0", "0", "0", 1.0},
      {nullptr, "nan", "inf", 1.0},
      // Kept within bounds.
      {"8", nullptr, nullptr, kMaxScale},
      {nullptr, "24", nullptr, kMinScale},
      {nullptr, nullptr, "1e9", kMaxScale},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "GDK_SCALE=" << (c.gdk ? c.gdk : "(none)")
                 << " Xft.dpi=" << (c.dpi ? c.dpi : "(none)")
                 << " FLTK_SCALING_FACTOR=" << (c.factor ? c.factor : "(none)"));
    EXPECT_DOUBLE_EQ(
        desktopScale({.gdkScale = c.gdk, .xftDpi = c.dpi, .fltkScalingFactor = c.factor}), c.scale);
  }
}

}  // namespace
}  // namespace quavette::ui
