#pragma once
// Our window system, in place of the one the program was written for: one
// main window with a menu bar and a client area that the program draws into,
// the program's message queue and loop, modal boxes, file choosers and
// dialogs, cursors and a help viewer. Two backends implement it: fltk/ (what a
// user runs) and headless/ (a scripted user and a trace of everything shown).
//
// The program thread is the only thread that calls anything here except
// queue().post(). Messages reach the window procedure one at a time:
//   - sent: the backend calls the procedure at once (WM_CREATE inside
//     createMainWindow, WM_SIZE and WM_PAINT when the window is shown, resized
//     or exposed, WM_COMMAND when a menu item is chosen, WM_KEYDOWN for a key
//     in the client area, WM_ENTERIDLE while a menu is open, WM_CLOSE for the
//     window's close box (wParam kCloseBySignal for a stop signal), WM_TIMER
//     from the loop while a timer is set, WM_DESTROY inside destroyMainWindow);
//   - posted: through queue(), taken by the loop in order, also inside every
//     modal box, chooser and dialog.
// A WM_KEYDOWN posted while a menu is open goes to the menu: Return chooses
// the highlighted item, which then arrives as WM_COMMAND.
//
// Drawing is retained: what the program draws into surface() is shown at once
// and kept, so exposing or resizing the window loses nothing; the client area
// is white until drawn. WM_PAINT still tells the program when the window was
// exposed or resized, and the program repaints what it wants then.
//
// Stop signals (watchStopSignals): SIGINT or SIGTERM is a press of the close
// box. The backend reads the signal wherever it waits, but sends WM_CLOSE only
// from runMessageLoop itself, between two messages: a signal that arrives
// while a modal box, chooser, dialog or menu is open (each runs inside a
// message of the loop, and its procedure may still use the kit and the
// window) waits until that has ended and the program is back in the loop.
// The kit's messages go on being dispatched meanwhile. (A WM_CLOSE posted to
// the queue would be dispatched inside the modal: hence a signalfd, read
// apart from the queue, and no signal handler.)
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "ui/dialog.hpp"
#include "ui/drawing.hpp"
#include "ui/file_dialog.hpp"
#include "ui/menu.hpp"
#include "ui/menu_template.hpp"
#include "ui/message_box.hpp"
#include "ui/message_queue.hpp"
#include "ui/status_line.hpp"
#include "ui/stop_signals.hpp"
#include "ui/view_window.hpp"
#include "ui/window_messages.hpp"

namespace quavette::ui {

// Receives the window's messages; the result is the message's answer.
class WindowProcedure {
 public:
  virtual ~WindowProcedure() = default;
  virtual std::int64_t handle(const Message& message) = 0;
};

// The menu bar's height: the client area is the window less this, below it,
// and less the status line (kStatusLineHeight) at the bottom.
inline constexpr int kMenuBarHeight = 25;

struct WindowSpec {
  std::string_view className;  // "quavetteClass"
  std::string_view title;      // "Quavette 1.4"
  int width, height;           // the whole window, menu bar included
};

enum class Cursor { Arrow, Busy };

// The help engine: shows the help file at its index or at a context number,
// and closes it. A help file that cannot be shown is reported in a box.
class HelpViewer {
 public:
  virtual ~HelpViewer() = default;
  virtual void showIndex(std::string_view helpFile) = 0;
  virtual void showContext(std::string_view helpFile, std::uint32_t context) = 0;
  virtual void quit(std::string_view helpFile) = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  MessageQueue& queue() { return queue_; }
  // Ends the loop after the message being handled, with `code`; the loop
  // is woken through the queue.
  void postQuit(int code) {
    quitCode_ = code;
    quit_ = true;
    queue_.post({WM_QUIT, static_cast<std::uint32_t>(code), 0});
  }

  // From now on a stop signal closes the main window (see above). `signals`
  // must outlive the window system.
  virtual void watchStopSignals(StopSignals& signals) { stopSignals_ = &signals; }

  // Creates the main window with the menu bar loaded from `menu` and sends it
  // WM_CREATE. False when the window could not be made.
  virtual bool createMainWindow(const WindowSpec& spec, const MenuTemplate& menu,
                                WindowProcedure& procedure) = 0;
  // Shows the window: WM_SIZE with the client area, then WM_PAINT.
  virtual void showMainWindow() = 0;
  // Sends WM_DESTROY and removes the window.
  virtual void destroyMainWindow() = 0;
  // Runs the loop until WM_QUIT is taken from the queue; returns its code.
  virtual int runMessageLoop() = 0;

  // The main window's title bar.
  virtual void setTitle(std::string_view title) = 0;
  // From now on WM_TIMER about every intervalMs (at least 100) from the loop,
  // never inside a modal; 0 stops it.
  virtual void setTimer(int intervalMs) = 0;
  // Milliseconds of a steady clock, for what the program shows of elapsed
  // time (the headless backend's clock moves only with its script's timer).
  virtual std::int64_t milliseconds() const = 0;

  // True while `key` is held down (WM_ENTERIDLE asks for F1).
  virtual bool isKeyDown(std::uint32_t key) const = 0;
  virtual void setCursor(Cursor cursor) = 0;
  // Runs a modal dialog owned by the main window; the code it ended with.
  virtual int runDialog(const DialogTemplate& dialog, DialogProcedure& procedure) = 0;

  // Opens a view window (ui/view_window.hpp) titled spec.title with a client
  // area of spec.width x spec.height, shown at once, white until the owner
  // draws into it (its first viewPaint comes with the next expose or resize).
  virtual std::unique_ptr<ViewWindow> openView(const WindowSpec& spec, ViewEvents& events) = 0;

  // The client area, the menu bar and the modal helpers of the window.
  virtual Surface& surface() = 0;
  virtual Menus& menus() = 0;
  virtual StatusLine& statusLine() = 0;
  virtual MessageBoxes& boxes() = 0;
  virtual FileDialogs& fileDialogs() = 0;
  virtual HelpViewer& help() = 0;

 protected:
  // 64 messages, as the live input needs.
  MessageQueue queue_{64};
  bool quit_ = false;
  int quitCode_ = 0;

  // Wherever the backend waits: takes a stop signal that arrived and keeps the
  // request. The signal, or 0 when none arrived.
  int readStopSignals() noexcept {
    const int signal = stopSignals_ != nullptr ? stopSignals_->take() : 0;
    if (signal != 0) closeRequested_ = true;
    return signal;
  }
  // In runMessageLoop only, between messages: true once per request.
  bool takeCloseRequest() noexcept { return std::exchange(closeRequested_, false); }
  StopSignals* stopSignals_ = nullptr;

 private:
  bool closeRequested_ = false;
};

}  // namespace quavette::ui
