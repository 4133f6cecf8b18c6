#pragma once
// Test support: a menu bar that keeps its pop-ups, items, check marks and
// gray states, so tests can read what the program set.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menu.hpp"

namespace quavette::testing {

class RecordingMenus final : public ui::Menus {
 public:
  // The bar as the main window's menu resource has it, before the insertions,
  // with the filter items of "&Settings" (only the kinds that have an item).
  RecordingMenus() : titles{"&File", "&Settings", "&Record", "&Play", "&View", "&Help"} {
    for (const int bit : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 13, 14, 20, 21}) {
      items[400 + bit] = "&Settings/&Input Filters/" + std::to_string(bit);
      items[500 + bit] = "&Settings/&Output Filters/" + std::to_string(bit);
    }
  }

  void insertPopup(int position, std::string_view title) override {
    titles.insert(titles.begin() + position, std::string(title));
  }
  void appendItem(int position, int command, std::string_view text) override {
    items[command] = titles.at(static_cast<std::size_t>(position)) + "/" + std::string(text);
  }
  // A command that names no item is ignored.
  void setChecked(int command, bool checked) override {
    if (items.count(command) == 0) return;
    if (checked) {
      checkedItems.insert(command);
    } else {
      checkedItems.erase(command);
    }
  }
  bool isChecked(int command) const override { return checkedItems.count(command) != 0; }
  void setGrayed(int position, bool grayed) override {
    if (grayed) {
      grayedMenus.insert(position);
    } else {
      grayedMenus.erase(position);
    }
  }
  bool isGrayed(int position) const override { return grayedMenus.count(position) != 0; }
  void setItemGrayed(int command, bool grayed) override {
    if (grayed) {
      grayedItems.insert(command);
    } else {
      grayedItems.erase(command);
    }
  }
  bool isItemGrayed(int command) const override { return grayedItems.count(command) != 0; }
  void redrawBar() override { ++redraws; }

  std::vector<std::string> titles;
  std::map<int, std::string> items;  // command -> "menu title/item text"
  std::set<int> checkedItems;
  std::set<int> grayedMenus;
  std::set<int> grayedItems;
  int redraws = 0;
};

}  // namespace quavette::testing
