/*
 * Builds a tree of pop-ups and items from a menu template, then lets callers change and search it.
 * load replaces the whole bar through build, which recurses into nested pop-ups; insertPopup and
 * appendItem alter it afterwards. Items are found by command at any depth, while pop-ups are
 * reached by position at the top level alone.
 */
#include "ui/menu_model.hpp"

#include <cstddef>

namespace quavette::ui {

namespace {

// Texts are copied into strings, so the model does not need the template's views after loading.
MenuModel::Popup build(const MenuItemTemplate& t) {
  MenuModel::Popup p;
  p.title.assign(t.text);
  for (const MenuItemTemplate& c : t.items) {
    MenuModel::Item item;
    item.kind = c.kind;
    item.command = c.command;
    item.text.assign(c.text);
    item.shortcut = c.shortcut;
    if (c.kind == MenuItemTemplate::Kind::Popup)
      item.popup = std::make_unique<MenuModel::Popup>(build(c));
    p.items.push_back(std::move(item));
  }
  return p;
}

// Searches depth first, so the first match wins when a command occurs twice. The kind test keeps
// separators and pop-ups, whose command defaults to 0, from matching.
MenuModel::Item* findIn(MenuModel::Popup& p, int command) {
  for (MenuModel::Item& item : p.items) {
    if (item.kind == MenuItemTemplate::Kind::Item && item.command == command) return &item;
    if (item.popup)
      if (MenuModel::Item* inner = findIn(*item.popup, command)) return inner;
  }
  return nullptr;
}

}  // namespace

std::string shortcutText(Shortcut shortcut) {
  if (shortcut.key == 0) return {};
  if (shortcut.key == ' ') return shortcut.ctrl ? "Ctrl+Space" : "Space";
  std::string text = shortcut.ctrl ? "Ctrl+" : "";
  const char c = shortcut.key;
  text.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return text;
}

void MenuModel::load(const MenuTemplate& menu) {
  lastAtRight_ = menu.lastAtRight;
  bar_.clear();
  for (const MenuItemTemplate& t : menu.popups) bar_.push_back(build(t));
}

bool MenuModel::insertPopup(int position, std::string_view title) {
  // A position equal to the size is accepted and adds the pop-up at the right end.
  if (position < 0 || position > static_cast<int>(bar_.size())) return false;
  Popup p;
  p.title.assign(title);
  bar_.insert(bar_.begin() + position, std::move(p));
  return true;
}

bool MenuModel::appendItem(int position, int command, std::string_view text) {
  Popup* p = popup(position);
  if (p == nullptr) return false;
  Item item;
  item.command = command;
  item.text.assign(text);
  // Growing the vector may move its items, so an Item pointer from an earlier find can dangle
  // after this.
  p->items.push_back(std::move(item));
  return true;
}

MenuModel::Item* MenuModel::find(int command, int* position) {
  for (std::size_t i = 0; i < bar_.size(); ++i)
    if (Item* item = findIn(bar_[i], command)) {
      if (position != nullptr) *position = static_cast<int>(i);
      return item;
    }
  return nullptr;
}

const MenuModel::Item* MenuModel::find(int command) const {
  return const_cast<MenuModel*>(this)->find(command, nullptr);
}

MenuModel::Popup* MenuModel::popup(int position) {
  if (position < 0 || position >= static_cast<int>(bar_.size())) return nullptr;
  return &bar_[static_cast<std::size_t>(position)];
}

const MenuModel::Popup* MenuModel::popup(int position) const {
  return const_cast<MenuModel*>(this)->popup(position);
}

}  // namespace quavette::ui
