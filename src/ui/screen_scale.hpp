#pragma once
// The scale a desktop asks of the windows on it, from what it says: a
// backend draws everything that many times larger (text, menus, boxes,
// dialogs, the client area), while the program keeps its own pixels (a
// window of 550 x 450 at scale 2 is 1100 x 900 on the screen).
//
// The desktop says it in three places, each a text or absent (null, empty):
//   - GDK_SCALE, the whole-number scale of windows (GNOME, GTK): 2 is twice;
//   - Xft.dpi, the resolution of text in the X resources: 192 is twice 96;
//   - FLTK_SCALING_FACTOR, a factor the user gives FLTK programs on top of
//     the desktop's: 1.5 is half again.
// GDK_SCALE wins over Xft.dpi (a desktop that sets both means the same
// scale by both); FLTK_SCALING_FACTOR multiplies either. A text that is not
// a number of the kind, or is not above 0, says nothing. The result is kept
// within kMinScale..kMaxScale.
namespace quavette::ui {

inline constexpr double kMinScale = 0.5;
inline constexpr double kMaxScale = 4.0;

struct ScaleSources {
  const char* gdkScale = nullptr;           // $GDK_SCALE
  const char* xftDpi = nullptr;             // the X resource Xft.dpi
  const char* fltkScalingFactor = nullptr;  // $FLTK_SCALING_FACTOR
};

double desktopScale(const ScaleSources& sources);

}  // namespace quavette::ui
