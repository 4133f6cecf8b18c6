#pragma once
// The status line of the main window: one line of text below the client area,
// with two activity lights (MIDI input, MIDI output) at its left end. The
// program composes the text (shell/status.hpp); a backend only shows it (the
// FLTK backend draws it, the headless backend traces it). Showing the same
// text and lights again changes nothing.
#include <string_view>

namespace quavette::ui {

struct StatusLights {
  bool input = false;
  bool output = false;
  friend bool operator==(const StatusLights&, const StatusLights&) = default;
};

class StatusLine {
 public:
  virtual ~StatusLine() = default;
  virtual void show(std::string_view text, StatusLights lights) = 0;
};

// Its height in pixels: the client area ends this far above the window's
// bottom edge.
inline constexpr int kStatusLineHeight = 20;
// Where its text starts (right of the lights) and how much it keeps free at
// the right end: the text has the window's width less both. The program cuts
// a longer text itself (measured with the client area's system font), so a
// backend never clips one.
inline constexpr int kStatusTextLeft = 34;
inline constexpr int kStatusTextRight = 4;

}  // namespace quavette::ui
