#pragma once
// The FLTK backend of our window system: what a user runs. One main window
// (a menu bar, the client area below it and the status line at the bottom),
// modal message and question boxes centred on it, a file chooser of our own
// (one line with the whole path, the folder's files below), the dialogs laid
// out from their dialog units (Return presses the focused button), and the
// help viewer (Fl_Help_Dialog on the HTML help file, opened inside the
// screen). F10 opens the menu bar; the arrow keys go round its menus.
// View windows are top-level windows of their own, each one client area
// (an offscreen image as below); their wheel events, exposes, resizes and
// close box reach the owner from the loop.
//
// Drawing is retained: the client area is an offscreen image. The program's
// drawing goes into it at once and the widget copies it to the screen when
// FLTK draws, so an expose or a resize loses nothing (a resize keeps the old
// image in the top left corner, white elsewhere). An expose or a resize also
// sends WM_PAINT, as the program expects. A handler that paints for long
// without returning to the loop (an offline run and its progress bar) has
// its painting shown every 50 ms all the same.
//
// Fonts: the system font is FL_HELVETICA and the fixed-pitch font FL_COURIER
// (DejaVu Sans Mono here), both at kFontSize pixels, so that lines 15 pixels
// apart do not overlap.
//
// Scale: everything is drawn at the desktop's scale (ui/screen_scale.hpp,
// read once at start), while the program keeps its own pixels: its
// coordinates, sizes, WM_SIZE and the view windows' mouse positions are the
// screen's divided by the scale.
//
// The message queue is watched with Fl::add_fd, so posted messages are
// dispatched wherever FLTK waits: in the loop, in menus, in every modal box,
// chooser and dialog. A stop signal is read there too, and closes the window
// once the loop runs again (window_system.hpp).
#include <memory>
#include <optional>
#include <string>

#include "ui/window_system.hpp"

namespace quavette::ui::fltk {

inline constexpr int kFontSize = 12;

// Opens the display named by $DISPLAY. False with *error set when there is
// none: FLTK itself would end the process.
bool openDisplay(std::string* error);

class FltkWindowSystem final : public WindowSystem {
 public:
  FltkWindowSystem();  // after openDisplay()
  ~FltkWindowSystem() override;

  void watchStopSignals(StopSignals& signals) override;
  bool createMainWindow(const WindowSpec& spec, const MenuTemplate& menu,
                        WindowProcedure& procedure) override;
  void showMainWindow() override;
  void destroyMainWindow() override;
  int runMessageLoop() override;

  void setTitle(std::string_view title) override;
  void setTimer(int intervalMs) override;
  std::int64_t milliseconds() const override;

  bool isKeyDown(std::uint32_t key) const override;
  void setCursor(Cursor cursor) override;
  int runDialog(const DialogTemplate& dialog, DialogProcedure& procedure) override;

  std::unique_ptr<ViewWindow> openView(const WindowSpec& spec, ViewEvents& events) override;

  Surface& surface() override;
  Menus& menus() override;
  StatusLine& statusLine() override;
  MessageBoxes& boxes() override;
  FileDialogs& fileDialogs() override;
  HelpViewer& help() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quavette::ui::fltk
