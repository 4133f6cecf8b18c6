#pragma once
// A menu bar as a resource: the top-level pop-ups with their items, each item
// a command number and a text whose '&' marks the letter that chooses it.
// The backend loads it into the window's Menus (ui/menu.hpp).
#include <span>
#include <string_view>

namespace quavette::ui {

struct MenuItemTemplate {
  enum class Kind { Item, Separator, Popup };
  Kind kind = Kind::Item;
  int command = 0;  // Item only
  std::string_view text;
  std::span<const MenuItemTemplate> items;  // Popup only
};

struct MenuTemplate {
  std::string_view name;                     // "MAIN"
  std::span<const MenuItemTemplate> popups;  // the top-level menus, left to right
  bool lastAtRight = false;                  // the last menu stands at the bar's right end
};

}  // namespace quavette::ui
