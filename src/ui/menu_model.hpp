#pragma once
// The state behind a menu bar, kept the same way by every window-system
// backend: the top-level pop-ups as loaded from a menu template and as the
// program changed them (inserted pop-ups, appended items, check marks, gray
// states). A backend shows it (FLTK) or traces it (headless); the rules of
// `Menus` (positions out of range and unknown commands are ignored) live here.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menu_template.hpp"

namespace quavette::ui {

class MenuModel {
 public:
  struct Popup;
  struct Item {
    MenuItemTemplate::Kind kind = MenuItemTemplate::Kind::Item;
    int command = 0;
    std::string text;
    bool checked = false;
    bool checkable = false;  // a check mark was ever set or cleared: room for it is kept
    bool grayed = false;
    Shortcut shortcut;
    std::unique_ptr<Popup> popup;  // Kind::Popup only
  };
  struct Popup {
    std::string title;
    std::vector<Item> items;
    bool grayed = false;
  };

  void load(const MenuTemplate& menu);
  // False (and nothing changes) when `position` is out of range.
  bool insertPopup(int position, std::string_view title);
  bool appendItem(int position, int command, std::string_view text);

  // The item with `command`, and the position of its top-level menu; null
  // when no item has it.
  Item* find(int command, int* position = nullptr);
  const Item* find(int command) const;
  // The top-level menu at `position`, or null.
  Popup* popup(int position);
  const Popup* popup(int position) const;

  const std::deque<Popup>& popups() const { return bar_; }
  bool lastAtRight() const { return lastAtRight_; }

 private:
  std::deque<Popup> bar_;  // a deque: titles stay where a backend points to them
  bool lastAtRight_ = false;
};

}  // namespace quavette::ui
