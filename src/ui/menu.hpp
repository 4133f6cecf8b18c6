#pragma once
// The main window's menu bar as the program changes it: pop-ups inserted at
// start (the device menus), items appended to them, check marks by command
// number and gray states of the top-level menus by position. The FLTK backend
// shows a real menu bar, the headless backend traces every change.
//
// Positions count the top-level menus from the left, after any insertion
// ("&File" 0, "&Settings" 1, "&Record" 2, "&Play" 3, then the inserted device
// menus, "&Help" last). A command that names no item is ignored by every call,
// and isChecked answers false for it.
#include <string_view>

namespace quavette::ui {

class Menus {
 public:
  virtual ~Menus() = default;

  // Inserts an empty pop-up titled `title` at top-level `position`; the menus
  // from there on move one place to the right.
  virtual void insertPopup(int position, std::string_view title) = 0;
  // Appends an item to the pop-up at top-level `position`.
  virtual void appendItem(int position, int command, std::string_view text) = 0;

  virtual void setChecked(int command, bool checked) = 0;
  virtual bool isChecked(int command) const = 0;

  // Grays (or enables) the top-level menu at `position`: a grayed menu opens
  // neither by click nor by its Alt key.
  virtual void setGrayed(int position, bool grayed) = 0;
  virtual bool isGrayed(int position) const = 0;
  // Grays (or enables) one item by its command: a grayed item cannot be
  // chosen, by click, by its letter or by its shortcut.
  virtual void setItemGrayed(int command, bool grayed) = 0;
  virtual bool isItemGrayed(int command) const = 0;
  // Shows the changes made to the bar.
  virtual void redrawBar() = 0;
};

}  // namespace quavette::ui
