#pragma once
// A menu bar as a resource: the top-level pop-ups with their items, each item
// a command number and a text whose '&' marks the letter that chooses it.
// The backend loads it into the window's Menus (ui/menu.hpp).
#include <span>
#include <string>
#include <string_view>

namespace quavette::ui {

// The key that chooses an item from anywhere in the window, shown beside
// its text: a letter with Ctrl, or a key alone (' ' is Space). Only an
// enabled item takes it, so two items of one menu may share a key (Record
// Start and Stop: the one that is not grayed).
struct Shortcut {
  bool ctrl = false;
  char key = 0;  // 0: none; letters lower case
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// "Ctrl+O", "Space"; empty for none.
std::string shortcutText(Shortcut shortcut);

struct MenuItemTemplate {
  enum class Kind { Item, Separator, Popup };
  Kind kind = Kind::Item;
  int command = 0;  // Item only
  std::string_view text;
  std::span<const MenuItemTemplate> items;  // Popup only
  Shortcut shortcut = {};                   // Item only
};

struct MenuTemplate {
  std::string_view name;                     // "MAIN"
  std::span<const MenuItemTemplate> popups;  // the top-level menus, left to right
  bool lastAtRight = false;                  // the last menu stands at the bar's right end
};

}  // namespace quavette::ui
