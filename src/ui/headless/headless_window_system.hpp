#pragma once
// The headless backend of our window system: no display. A script plays the
// user (menu commands, F1 on a menu item, keys, resizes, exposes, the close
// box, SIGINT and SIGTERM, and the answers to the next file chooser, box or
// dialog) and everything the program shows is printed as one trace line:
// texts with font, alignment and position, rectangles, lines, boxes with
// caption, icon and text, file choosers with their filters, dialogs with
// their controls laid out in pixels, menu changes (insertions, items, check
// marks, gray states), cursors and help requests. docs/headless.md describes the script and the
// trace; golden traces are the shell's end-to-end tests.
//
// Pixels: a dialog unit is 2 pixels both ways (a font of 8 by 16 pixels); the
// client area is the window less the menu bar (kMenuBarHeight) and the status
// line (kStatusLineHeight) until a script resizes it.
//
// Time: milliseconds() stands still until a script line "timer [N]" passes N
// intervals of the program's timer (each one WM_TIMER), so what the program
// shows of elapsed time is the same at every run.
//
// When the script ends, the window's close box is pressed; the loop then runs
// until the program quits. A bad script line is reported on standard error,
// ends the script the same way, and leaves failed() true.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/headless/script.hpp"
#include "ui/window_system.hpp"

namespace quavette::ui::headless {

class HeadlessWindowSystem final : public WindowSystem {
 public:
  // Verbs of the script that the backend does not know itself (the MIDI kit's
  // "midi" and "tick"); true when the extension carried the line out, false
  // for a verb it does not know either. *error: what was wrong with the line.
  using Extension = std::function<bool(const std::vector<std::string>& words, std::string* error)>;

  HeadlessWindowSystem(Script script, std::FILE* trace);
  ~HeadlessWindowSystem() override;

  void setExtension(Extension extension) { extension_ = std::move(extension); }
  // Writes one line to the trace (for extensions).
  void trace(std::string_view line);
  bool failed() const { return failed_; }

  bool createMainWindow(const WindowSpec& spec, const MenuTemplate& menu,
                        WindowProcedure& procedure) override;
  void showMainWindow() override;
  void destroyMainWindow() override;
  int runMessageLoop() override;

  void setTitle(std::string_view title) override;
  void setTimer(int intervalMs) override;
  std::int64_t milliseconds() const override { return clockMs_; }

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

  class TraceSurface;
  class TraceMenus;
  class TraceStatus;
  class TraceBoxes;
  class TraceFiles;
  class TraceHelp;
  class TraceDialog;
  class TraceView;

 private:
  // Takes every posted message; a WM_KEYDOWN goes to an open menu.
  void dispatchPending();
  std::uint64_t dispatched_ = 0;  // messages taken from the queue so far (the script's wait)
  void send(std::uint32_t id, std::uint32_t wParam = 0, std::int64_t lParam = 0);
  // The next script line that answers a modal (its verb among `verbs`),
  // carrying out the event lines (post, midi, tick) before it; null when the
  // next line is neither.
  const ScriptLine* nextAnswer(std::initializer_list<std::string_view> verbs);
  void perform(const ScriptLine& line);
  void performView(const ScriptLine& line);
  bool performEvent(const ScriptLine& line);
  void chooseCommand(int command, bool f1);
  void scriptError(const ScriptLine& line, std::string_view why);
  void echo(const ScriptLine& line);

  Script script_;
  std::FILE* trace_;
  Extension extension_;
  WindowProcedure* procedure_ = nullptr;
  bool windowExists_ = false;
  bool failed_ = false;
  bool f1Down_ = false;
  int openMenuItem_ = 0;  // the highlighted item's command while a menu is open, else 0
  std::unique_ptr<TraceSurface> surface_;
  std::unique_ptr<TraceMenus> menus_;
  std::unique_ptr<TraceStatus> status_;
  std::string title_;
  int timerMs_ = 0;
  std::int64_t clockMs_ = 0;  // moved by the script's timer lines
  std::unique_ptr<TraceBoxes> boxes_;
  std::unique_ptr<TraceFiles> files_;
  std::unique_ptr<TraceHelp> help_;
  // The open view windows, numbered from 1 in the order they were opened.
  std::vector<TraceView*> views_;
  int viewsOpened_ = 0;
};

}  // namespace quavette::ui::headless
