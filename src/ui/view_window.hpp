#pragma once
// A view window: a second top-level window beside the main one, showing a
// view of the program's state (the piano roll). It has a title and a client
// area to draw into, retained as the main window's (ui/drawing.hpp), but no
// menu bar, status line or modal helpers. The program owns it: destroying
// the ViewWindow removes the window. Its events reach the owner's ViewEvents
// on the program thread, from the loop (never inside a modal of the main
// window, where the loop is not running).
#include <cstdint>
#include <string_view>

#include "ui/drawing.hpp"

namespace quavette::ui {

class ViewEvents {
 public:
  virtual ~ViewEvents() = default;
  // The client area was shown, exposed or resized (surface() has its size):
  // the owner repaints what it wants.
  virtual void viewPaint() = 0;
  // The mouse wheel over the client area: steps > 0 turned toward the user
  // (down), < 0 away; ctrl with Ctrl held; x in client pixels.
  virtual void viewWheel(int steps, bool ctrl, int x) = 0;
  // A press of the left mouse button at (x, y), client pixels; a view that
  // has nothing to click ignores it.
  virtual void viewClick(int /*x*/, int /*y*/) {}
  // A key pressed while the view has the focus: the character of a printable
  // key (' ' for the space bar), else its VK_ code (ui/window_messages.hpp).
  virtual void viewKey(std::uint32_t /*key*/) {}
  // The window's close box: the owner destroys the window, or keeps it.
  virtual void viewCloseBox() = 0;
};

class ViewWindow {
 public:
  virtual ~ViewWindow() = default;
  virtual Surface& surface() = 0;
  // Brings the window to the front (a view asked for again).
  virtual void raise() = 0;
};

}  // namespace quavette::ui
