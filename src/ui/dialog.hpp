#pragma once
// Modal dialogs of our window system, described by a template in dialog units
// and run by a backend on a dialog procedure.
//
// Dialog units: a horizontal unit is a quarter of the dialog font's average
// character width, a vertical unit an eighth of its height; each backend turns
// them into pixels so that a layout keeps its proportions with any font.
//
// Running a dialog: the backend builds the controls, sends WM_INITDIALOG to
// the procedure, then WM_COMMAND with a control number for each push button
// pressed (Return presses the focused push button, else IDOK; Escape and the
// window's close box press IDCANCEL),
// until the procedure calls endDialog. The run returns that code. The kit's
// messages are still dispatched while a dialog is open.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quavette::ui {

enum class ControlKind { Static, Edit, Button, DefaultButton };

struct DialogControl {
  ControlKind kind;
  int id;  // -1 for static texts
  std::string_view text;
  int x, y, width, height;  // dialog units
};

struct DialogTemplate {
  std::string_view name;     // resource name: "ABOUT", "TEMPO", "CHAN"
  std::string_view caption;  // "About Quavette"
  int x, y, width, height;   // dialog units, relative to the owner
  std::span<const DialogControl> controls;
};

// What a dialog procedure can do with the open dialog.
class DialogControls {
 public:
  virtual ~DialogControls() = default;
  // Replaces an edit control's text, selected whole (typing replaces it); the
  // control then reports no change.
  virtual void setText(int id, std::string_view text) = 0;
  // True once the user has edited the control since the last setText.
  virtual bool isModified(int id) const = 0;
  // The control's first line, at most maxChars characters.
  virtual std::string firstLine(int id, std::size_t maxChars) const = 0;
  virtual void endDialog(int code) = 0;
  // Tells the user why the text of edit control `id` cannot be taken (an
  // error box owned by the dialog), then selects that text for retyping;
  // the dialog stays open.
  virtual void refuse(int id, std::string_view message) = 0;
};

class DialogProcedure {
 public:
  virtual ~DialogProcedure() = default;
  // message: WM_INITDIALOG or WM_COMMAND (wParam: the control number).
  // True when the procedure handled the message.
  virtual bool handle(DialogControls& dialog, std::uint32_t message, std::uint32_t wParam) = 0;
};

}  // namespace quavette::ui
