#include "ui/fltk/fltk_window_system.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Help_Dialog.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "ui/help_file.hpp"
#include "ui/menu_model.hpp"
#include "ui/screen_scale.hpp"

namespace quavette::ui::fltk {

namespace {

constexpr int kLabelSize = 9;  // pixels: capitals about 7 tall

Fl_Font fontOf(Font font) {
  return font == Font::System ? FL_HELVETICA : FL_COURIER;
}

// FLTK gives '@' (symbols) and '/' (sub-menus in paths) a meaning of their own
// in labels; '&' keeps its meaning (the letter that chooses).
std::string menuLabel(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '@')
      out += "@@";
    else
      out.push_back(c);
  }
  return out;
}

// The menu bar's spacer (the room before a menu at the bar's right end): no
// text, as wide as the number its label holds.
constexpr Fl_Labeltype kSpacerLabel = FL_FREE_LABELTYPE;
void drawSpacer(const Fl_Label*, int, int, int, int, Fl_Align) {}
void measureSpacer(const Fl_Label* label, int& w, int& h) {
  w = label->value != nullptr ? std::atoi(label->value) : 0;
  h = 0;
}

// "*.mid;*.mff" as FLTK writes a pattern: "*.{mid,mff}".
std::string fltkPattern(std::string_view pattern) {
  if (pattern.find(';') == std::string_view::npos) return std::string(pattern);
  std::string out = "*.{";
  bool first = true;
  while (!pattern.empty()) {
    const std::size_t semicolon = pattern.find(';');
    std::string_view one = pattern.substr(0, semicolon);
    pattern =
        semicolon == std::string_view::npos ? std::string_view() : pattern.substr(semicolon + 1);
    if (one.substr(0, 2) == "*.") one.remove_prefix(2);
    if (!first) out += ",";
    out.append(one);
    first = false;
  }
  return out + "}";
}

}  // namespace

// The desktop's scale (ui/screen_scale.hpp) as the backend applies it: each
// of the program's pixels is `factor` pixels on the screen, and so are the
// backend's own sizes (fonts, boxes, choosers, dialogs, the help viewer).
struct Scale {
  double factor = 1.0;
  int px(int v) const { return static_cast<int>(std::lround(v * factor)); }
  int logical(int v) const { return static_cast<int>(std::lround(v / factor)); }
};

bool openDisplay(std::string* error) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    *error = "no display to open the window on (DISPLAY is not set)";
    return false;
  }
  Display* display = XOpenDisplay(name);
  if (display == nullptr) {
    *error = std::string("cannot open the display ") + name;
    return false;
  }
  fl_open_display(display);
  return true;
}

// --- the client area: an offscreen image and the widget that shows it ---

class ClientArea final : public Fl_Widget {
 public:
  ClientArea(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) { makeImage(w, h, nullptr); }
  ~ClientArea() override {
    if (image_ != 0) fl_delete_offscreen(image_);
  }

  void draw() override {
    if (damage() & FL_DAMAGE_EXPOSE) exposed = true;
    fl_copy_offscreen(x(), y(), w(), h(), image_, 0, 0);
    unshown_ = false;
  }
  void resize(int x, int y, int w, int h) override {
    const int oldW = imageW_, oldH = imageH_;
    Fl_Widget::resize(x, y, w, h);
    if (w == oldW && h == oldH) return;
    Fl_Offscreen old = image_;
    makeImage(w, h, &old);
    resized = true;
  }

  // Runs `paint` with drawing going into the image, then shows it.
  template <typename F>
  void paint(F&& paint) {
    // A handler that keeps painting without returning to the loop (the
    // progress bar of an offline run) still shows its work every
    // kShowBusyPaintsEvery: what it painted before this paint, so that a
    // group of paints (a bar, its fill, its frame) is shown whole. A short
    // handler's painting waits for the loop.
    const auto now = std::chrono::steady_clock::now();
    if (unshown_ && now - unshownSince_ >= kShowBusyPaintsEvery) Fl::flush();
    fl_begin_offscreen(image_);
    fl_push_clip(0, 0, imageW_, imageH_);
    paint();
    fl_pop_clip();
    fl_end_offscreen();
    redraw();
    if (!unshown_) {
      unshown_ = true;
      unshownSince_ = now;
    }
  }

  int imageW_ = 0, imageH_ = 0;
  bool exposed = false;
  bool resized = false;

 private:
  void makeImage(int w, int h, Fl_Offscreen* old) {
    const int iw = std::max(w, 1), ih = std::max(h, 1);
    Fl_Offscreen image =
        XCreatePixmap(fl_display, XRootWindow(fl_display, fl_screen), static_cast<unsigned>(iw),
                      static_cast<unsigned>(ih), static_cast<unsigned>(fl_visual->depth));
    fl_begin_offscreen(image);
    fl_color(FL_WHITE);
    fl_rectf(0, 0, iw, ih);
    if (old != nullptr && *old != 0)
      fl_copy_offscreen(0, 0, std::min(iw, imageW_), std::min(ih, imageH_), *old, 0, 0);
    fl_end_offscreen();
    if (old != nullptr && *old != 0) fl_delete_offscreen(*old);
    image_ = image;
    imageW_ = iw;
    imageH_ = ih;
  }

  static constexpr std::chrono::milliseconds kShowBusyPaintsEvery{50};

  Fl_Offscreen image_ = 0;
  bool unshown_ = false;  // painted since the last draw()
  std::chrono::steady_clock::time_point unshownSince_;
};

class FltkSurface final : public Surface {
 public:
  void text(int x, int y, std::string_view text, Font font, Align align) override {
    if (area == nullptr) return;
    area->paint([&] {
      fl_font(fontOf(font), scale.px(kFontSize));
      const int n = static_cast<int>(text.size());
      const int w = static_cast<int>(fl_width(text.data(), n));
      const int left = align == Align::CenterTop ? scale.px(x) - w / 2 : scale.px(x);
      const int top = scale.px(y);
      fl_color(FL_WHITE);  // an opaque background, as the program expects
      fl_rectf(left, top, w, fl_height());
      fl_color(FL_BLACK);
      fl_draw(text.data(), n, left, top + fl_height() - fl_descent());
    });
  }
  void rectangle(int left, int top, int right, int bottom, Brush brush) override {
    if (area == nullptr || right <= left || bottom <= top) return;
    area->paint([&] {
      const int l = scale.px(left), t = scale.px(top), r = scale.px(right), b = scale.px(bottom);
      fl_color(brush == Brush::White ? FL_WHITE : fl_rgb_color(255, 0, 0));
      fl_rectf(l, t, r - l, b - t);
      fl_color(FL_BLACK);
      fl_line_style(FL_SOLID, scale.px(2));
      fl_rect(l, t, r - l, b - t);
      fl_line_style(0);
    });
  }
  void fill(int left, int top, int right, int bottom, Rgb colour) override {
    if (area == nullptr || right <= left || bottom <= top) return;
    area->paint([&] {
      const int l = scale.px(left), t = scale.px(top);
      fl_color(fl_rgb_color(colour.r, colour.g, colour.b));
      fl_rectf(l, t, scale.px(right) - l, scale.px(bottom) - t);
    });
  }
  void label(int x, int y, std::string_view text, Rgb colour) override {
    if (area == nullptr || text.empty()) return;
    area->paint([&] {
      fl_font(FL_HELVETICA, scale.px(kLabelSize));
      fl_color(fl_rgb_color(colour.r, colour.g, colour.b));
      // The top of the capitals at y.
      fl_draw(text.data(), static_cast<int>(text.size()), scale.px(x),
              scale.px(y + kLabelSize - 2));
    });
  }
  void line(int x1, int y1, int x2, int y2) override {
    if (area == nullptr) return;
    area->paint([&] {
      fl_color(FL_BLACK);
      fl_line_style(FL_SOLID | FL_CAP_SQUARE, scale.px(2));
      fl_line(scale.px(x1), scale.px(y1), scale.px(x2), scale.px(y2));
      fl_line_style(0);
    });
  }
  // In the program's pixels: the width at the scale's font size, divided
  // back, rounded up so that a text measured fits where it is drawn.
  int textWidth(std::string_view text, Font font) const override {
    fl_font(fontOf(font), scale.px(kFontSize));
    return static_cast<int>(
        std::ceil(fl_width(text.data(), static_cast<int>(text.size())) / scale.factor));
  }
  int width() const override { return area == nullptr ? 0 : scale.logical(area->w()); }
  int height() const override { return area == nullptr ? 0 : scale.logical(area->h()); }

  ClientArea* area = nullptr;
  Scale scale;
};

// --- the status line: two activity lights and one line of text ---

class StatusBar final : public Fl_Widget {
 public:
  StatusBar(int x, int y, int w, int h, Scale scale) : Fl_Widget(x, y, w, h), scale_(scale) {}
  void draw() override {
    fl_push_clip(x(), y(), w(), h());
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(x(), y(), w(), h());
    fl_color(FL_DARK3);
    fl_xyline(x(), y(), x() + w());
    const int d = scale_.px(8), cy = y() + (h() - d) / 2;
    drawLight(x() + scale_.px(6), cy, d, lights.input, fl_rgb_color(0, 200, 0));
    drawLight(x() + scale_.px(6 + 8 + 4), cy, d, lights.output, fl_rgb_color(255, 140, 0));
    fl_color(FL_FOREGROUND_COLOR);
    fl_font(FL_HELVETICA, scale_.px(kFontSize));
    const int left = x() + scale_.px(kStatusTextLeft);
    fl_draw(text.c_str(), left, y() + (h() + fl_height()) / 2 - fl_descent());
    fl_pop_clip();
  }
  std::string text;
  StatusLights lights;

 private:
  Scale scale_;
  static void drawLight(int x, int y, int d, bool lit, Fl_Color colour) {
    fl_color(lit ? colour : FL_DARK1);
    fl_pie(x, y, d, d, 0, 360);
    fl_color(FL_DARK3);
    fl_arc(x, y, d, d, 0, 360);
  }
};

class FltkStatus final : public StatusLine {
 public:
  void show(std::string_view text, StatusLights lights) override {
    if (bar == nullptr || (text == bar->text && lights == bar->lights)) return;
    bar->text.assign(text);
    bar->lights = lights;
    bar->redraw();
  }
  StatusBar* bar = nullptr;
};

// --- the menu bar, kept as a model and given to FLTK as one item array ---

class FltkMenus final : public Menus {
 public:
  void load(const MenuTemplate& menu) {
    model_.load(menu);
    rebuild();
  }
  void insertPopup(int position, std::string_view title) override {
    if (model_.insertPopup(position, title)) rebuild();
  }
  void appendItem(int position, int command, std::string_view text) override {
    if (model_.appendItem(position, command, text)) rebuild();
  }
  // Rebuilt even when the model already holds the mark: FLTK may have
  // flipped the shown one by itself.
  void setChecked(int command, bool checked) override {
    if (MenuModel::Item* item = model_.find(command)) {
      item->checked = checked;
      item->checkable = true;
      rebuild();
    }
  }
  bool isChecked(int command) const override {
    const MenuModel::Item* item = model_.find(command);
    return item != nullptr && item->checked;
  }
  void setGrayed(int position, bool grayed) override {
    if (MenuModel::Popup* p = model_.popup(position)) {
      p->grayed = grayed;
      rebuild();
    }
  }
  bool isGrayed(int position) const override {
    const MenuModel::Popup* p = model_.popup(position);
    return p != nullptr && p->grayed;
  }
  void setItemGrayed(int command, bool grayed) override {
    if (MenuModel::Item* item = model_.find(command); item != nullptr && item->grayed != grayed) {
      item->grayed = grayed;
      rebuild();
    }
  }
  bool isItemGrayed(int command) const override {
    const MenuModel::Item* item = model_.find(command);
    return item != nullptr && item->grayed;
  }
  void redrawBar() override {
    if (widget != nullptr) widget->redraw();
  }

  // The item array again from the model: check marks and gray states as the
  // program set them (FLTK flips a toggle item's mark by itself when chosen).
  // A last menu "at the right end" follows a spacer as wide as the room left
  // in the bar, so that it stands there and the arrow keys reach it as any
  // other menu.
  void rebuild() {
    const std::deque<MenuModel::Popup>& bar = model_.popups();
    std::vector<Fl_Menu_Item> items;
    std::deque<std::string> labels;
    for (std::size_t i = 0; i < bar.size(); ++i) {
      if (i + 1 == bar.size() && i > 0 && model_.lastAtRight() && spacerWidth_ >= 0) {
        Fl_Menu_Item spacer{};
        spacer.text = labels.emplace_back(std::to_string(spacerWidth_)).c_str();
        spacer.labeltype_ = kSpacerLabel;
        spacer.flags = FL_MENU_INACTIVE;
        items.push_back(spacer);
      }
      add(items, labels, bar[i], bar[i].grayed);
    }
    items.push_back(Fl_Menu_Item{});
    items_.swap(items);
    labels_.swap(labels);
    if (widget != nullptr) {
      widget->menu(items_.data());
      widget->redraw();
    }
    place();
  }

  // The spacer as wide as the room the other titles leave in the bar (none
  // when they fill it). The bar lays out each title as its text plus 16
  // pixels, from 3 pixels in.
  void place() {
    if (widget == nullptr || widget->menu() == nullptr || !model_.lastAtRight()) return;
    int used = 3 + 3 + 16;  // both margins and the spacer's own 16
    for (const Fl_Menu_Item* m = widget->menu(); m->text != nullptr; m = m->next())
      if (m->labeltype_ != kSpacerLabel) used += m->measure(nullptr, widget) + 16;
    const int width = widget->w() >= used ? widget->w() - used : -1;
    if (width == spacerWidth_) return;
    spacerWidth_ = width;
    rebuild();
  }

  // The index of the title whose left edge is nearest to x (relative to the
  // bar).
  int titleAt(int x) const {
    int best = -1, bestDistance = INT_MAX, left = 3, i = 0;
    for (const Fl_Menu_Item* m = widget->menu(); m != nullptr && m->text != nullptr;
         m = m->next(), ++i) {
      if (std::abs(left - x) < bestDistance) {
        best = i;
        bestDistance = std::abs(left - x);
      }
      left += m->measure(nullptr, widget) + 16;
    }
    return best;
  }

  Fl_Menu_Bar* widget = nullptr;
  Fl_Callback* callback = nullptr;
  void* callbackData = nullptr;

 private:
  // FLTK keeps pointers to the labels: they live in `labels` (a deque, so
  // they stay put) as long as the items that point to them.
  void add(std::vector<Fl_Menu_Item>& out, std::deque<std::string>& labels,
           const MenuModel::Popup& p, bool grayed) {
    Fl_Menu_Item head{};
    head.text = labels.emplace_back(menuLabel(p.title)).c_str();
    head.flags = FL_SUBMENU | (grayed ? FL_MENU_INACTIVE : 0);
    out.push_back(head);
    for (const MenuModel::Item& item : p.items) {
      if (item.kind == MenuItemTemplate::Kind::Separator) {
        if (out.size() > 1) out.back().flags |= FL_MENU_DIVIDER;
        continue;
      }
      if (item.kind == MenuItemTemplate::Kind::Popup) {
        add(out, labels, *item.popup, false);
        continue;
      }
      Fl_Menu_Item m{};
      m.text = labels.emplace_back(menuLabel(item.text)).c_str();
      m.callback_ = callback;
      m.user_data_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(item.command));
      if (item.shortcut.key != 0)
        m.shortcut_ =
            (item.shortcut.ctrl ? FL_CTRL : 0) | static_cast<unsigned char>(item.shortcut.key);
      // An item that can be checked keeps its box, checked or not, so that
      // its text stands where its neighbours' does.
      m.flags = (item.checked || item.checkable ? FL_MENU_TOGGLE : 0) |
                (item.checked ? FL_MENU_VALUE : 0) | (item.grayed ? FL_MENU_INACTIVE : 0);
      out.push_back(m);
    }
    out.push_back(Fl_Menu_Item{});  // the end of this pop-up
  }

  MenuModel model_;
  std::vector<Fl_Menu_Item> items_;
  std::deque<std::string> labels_;  // what items_ points to
  int spacerWidth_ = 0;             // -1: no spacer
};

// --- modal windows: Return presses the focused push button ---

class ModalWindow final : public Fl_Window {
 public:
  ModalWindow(int w, int h, const char* title) : Fl_Window(w, h, title) {}
  int handle(int event) override {
    // Keys reach the focused widget and its parents before any shortcut, so
    // the default (Return) button only gets Return when no other button has
    // the focus.
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      if (auto* button = dynamic_cast<Fl_Button*>(Fl::focus());
          button != nullptr && button->window() == this && button->active()) {
        button->do_callback();
        return 1;
      }
    }
    return Fl_Window::handle(event);
  }
};

// --- message boxes ---

// Where a window of w x h goes: centred on the main window (or on the screen
// without one), kept inside the work area of the screen the main window is
// on. The window's frame, which a window manager adds, is allowed for.
struct Placement {
  int x, y, w, h;
};
Placement placeOn(Fl_Window* owner, int w, int h, const Scale& scale) {
  int sx = 0, sy = 0, sw = Fl::w(), sh = Fl::h();
  if (owner != nullptr && owner->shown())
    Fl::screen_work_area(sx, sy, sw, sh, owner->x() + owner->w() / 2, owner->y() + owner->h() / 2);
  else
    Fl::screen_work_area(sx, sy, sw, sh);
  // Room for a title bar above and a border around, as frames commonly have.
  const int top = scale.px(24), side = scale.px(4);
  const int roomX = sx + side, roomY = sy + top, roomW = std::max(1, sw - 2 * side),
            roomH = std::max(1, sh - top - side);
  w = std::min(w, roomW);
  h = std::min(h, roomH);
  int x = sx + (sw - w) / 2, y = sy + (sh - h) / 2;
  if (owner != nullptr && owner->shown()) {
    x = owner->x() + (owner->w() - w) / 2;
    y = owner->y() + (owner->h() - h) / 2;
  }
  x = std::clamp(x, roomX, roomX + roomW - w);
  y = std::clamp(y, roomY, roomY + roomH - h);
  return {x, y, w, h};
}

// Centres a window on the main window, kept inside the screen.
void centreOn(Fl_Window* owner, Fl_Window& win, const Scale& scale) {
  const Placement at = placeOn(owner, win.w(), win.h(), scale);
  win.resize(at.x, at.y, at.w, at.h);
}

class FltkBoxes final : public MessageBoxes {
 public:
  void show(std::string_view caption, std::string_view text, Icon icon) override {
    run(caption, text, icon, {"OK"});
  }
  Answer ask(std::string_view caption, std::string_view text, Buttons buttons) override {
    if (buttons == Buttons::YesNo)
      return run(caption, text, Icon::Question, {"Yes", "No"}) == 0 ? Answer::Yes : Answer::No;
    switch (run(caption, text, Icon::Question, {"Yes", "No", "Cancel"})) {
      case 0:
        return Answer::Yes;
      case 1:
        return Answer::No;
      default:
        return Answer::Cancel;
    }
  }

  Fl_Window* owner = nullptr;  // the main window, when it is shown
  Scale scale;

 private:
  // The index of the button pressed; Escape and the close box press the last.
  int run(std::string_view caption, std::string_view text, Icon icon,
          std::initializer_list<const char*> labels) {
    const Scale& k = scale;
    const std::string message(text);
    const std::string title(caption);
    fl_font(FL_HELVETICA, k.px(14));
    int tw = k.px(360), th = 0;
    fl_measure(message.c_str(), tw, th, 0);
    const int n = static_cast<int>(labels.size());
    tw = std::clamp(tw, k.px(std::max(120, n * 90 - 80)), k.px(640));
    th = std::max(th, k.px(40));
    const int w = tw + k.px(90), h = th + k.px(70);
    ModalWindow win(w, h, title.c_str());
    win.set_modal();
    Fl_Box sign(k.px(15), k.px(15), k.px(40), k.px(40));
    const char* symbol = "!";
    Fl_Color color = FL_YELLOW;
    switch (icon) {
      case Icon::Stop:
      case Icon::Error:
        symbol = "X";
        color = FL_RED;
        break;
      case Icon::Information:
        symbol = "i";
        color = FL_BLUE;
        break;
      case Icon::Question:
        symbol = "?";
        color = FL_BLUE;
        break;
      case Icon::Warning:
        break;
    }
    sign.box(FL_OVAL_BOX);
    sign.color(color);
    sign.label(symbol);
    sign.labelfont(FL_HELVETICA_BOLD);
    sign.labelsize(k.px(24));
    sign.labelcolor(icon == Icon::Warning ? FL_BLACK : FL_WHITE);
    // FLTK draws a label inside its box 3 pixels in from either side: the
    // box is that much wider than the measured text, or the text wraps again
    // and runs into the button.
    Fl_Box body(k.px(67), k.px(15), tw + 6, th);
    body.label(message.c_str());
    body.labelsize(k.px(14));
    body.align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    int pressed = n - 1;
    struct Press {
      int* pressed;
      int index;
    };
    std::vector<Press> presses(static_cast<std::size_t>(n));
    std::vector<std::unique_ptr<Fl_Button>> buttons;
    const int bw = k.px(80), gap = k.px(10), bh = k.px(28);
    int x = w / 2 - (n * bw + (n - 1) * gap) / 2;
    int i = 0;
    for (const char* label : labels) {
      // The first button is the default: Return presses it unless another
      // has the focus.
      std::unique_ptr<Fl_Button> b =
          i == 0 ? std::make_unique<Fl_Return_Button>(x, h - k.px(40), bw, bh, label)
                 : std::make_unique<Fl_Button>(x, h - k.px(40), bw, bh, label);
      presses[static_cast<std::size_t>(i)] = {&pressed, i};
      b->callback(
          [](Fl_Widget* button, void* data) {
            const Press* p = static_cast<Press*>(data);
            *p->pressed = p->index;
            button->window()->hide();
          },
          &presses[static_cast<std::size_t>(i)]);
      buttons.push_back(std::move(b));
      x += bw + gap;
      ++i;
    }
    win.end();
    win.callback([](Fl_Widget* window, void*) { window->hide(); });  // Escape: the last button
    centreOn(owner, win, k);
    win.show();
    buttons.front()->take_focus();
    while (win.shown()) Fl::wait();
    for (auto& b : buttons) win.remove(b.get());
    return pressed;
  }
};

// --- file choosers ---

// Our own chooser: one line holding the whole path, opened with the proposed
// path selected (typing replaces it, and what is typed stays as typed), the
// folder's files of the filter's kind below it, OK and Cancel. A name typed
// without a folder is in the folder shown; a folder chosen is opened; Open
// takes only a file that exists.
class ChooserWindow final : public Fl_Window {
 public:
  ChooserWindow(bool save, const char* title, const FileFilter& filter, MessageBoxes& boxes,
                Scale k)
      : Fl_Window(k.px(520), k.px(380), title),
        save_(save),
        boxes_(boxes),
        description_(filter.description),
        pattern_(fltkPattern(filter.pattern)) {
    path_ = new Fl_Input(k.px(80), k.px(10), k.px(430), k.px(26), "File name:");
    path_->labelsize(k.px(kFontSize));
    path_->textsize(k.px(kFontSize + 1));
    list_ = new Fl_File_Browser(k.px(10), k.px(46), k.px(500), k.px(260));
    list_->textsize(k.px(kFontSize + 1));
    list_->type(FL_HOLD_BROWSER);
    list_->filter(pattern_.c_str());
    list_->callback([](Fl_Widget*, void* self) { static_cast<ChooserWindow*>(self)->listed(); },
                    this);
    kind_ = new Fl_Box(k.px(10), k.px(312), k.px(500), k.px(22));
    kindLabel_ = "Files of type: " + description_;
    kind_->label(kindLabel_.c_str());
    kind_->labelsize(k.px(kFontSize));
    kind_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    auto* ok =
        new Fl_Return_Button(k.px(330), k.px(342), k.px(85), k.px(28), save ? "Save" : "Open");
    ok->labelsize(k.px(kFontSize));
    ok->callback([](Fl_Widget*, void* self) { static_cast<ChooserWindow*>(self)->accept(); }, this);
    auto* cancel = new Fl_Button(k.px(425), k.px(342), k.px(85), k.px(28), "Cancel");
    cancel->labelsize(k.px(kFontSize));
    cancel->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    end();
    set_modal();
    callback([](Fl_Widget* w, void*) { w->window() != nullptr ? w->window()->hide() : w->hide(); });
  }

  std::optional<std::string> run(std::string_view proposed, Fl_Window* owner, const Scale& k) {
    std::string start(proposed);
    if (start.empty() || start.front() != '/') {
      char cwd[4096];
      const std::string here = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
      start = start.empty() ? here + "/" : here + "/" + start;
    }
    const std::size_t slash = start.rfind('/');
    folder_ = slash == 0 ? "/" : start.substr(0, slash);
    showFolder();
    path_->value(start.c_str());
    centreOn(owner, *this, k);
    show();
    path_->take_focus();
    path_->position(path_->size(), 0);
    while (shown()) Fl::wait();
    return chosen_;
  }

 private:
  void showFolder() {
    list_->load(folder_.c_str());
    // Not "./": the folder itself is no choice.
    for (int line = list_->size(); line >= 1; --line)
      if (std::string_view(list_->text(line)) == "./") list_->remove(line);
  }

  std::string inFolder(const std::string& name) const {
    return folder_ == "/" ? "/" + name : folder_ + "/" + name;
  }

  void openFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    folder_ = ::realpath(folder.c_str(), resolved) != nullptr ? resolved : folder;
    showFolder();
    const std::string shown = folder_ == "/" ? "/" : folder_ + "/";
    path_->value(shown.c_str());
    path_->take_focus();
    path_->position(path_->size());
  }

  void listed() {
    const int line = list_->value();
    if (line <= 0) return;
    std::string name = list_->text(line);
    const bool folder = !name.empty() && name.back() == '/';
    if (folder) name.pop_back();
    if (Fl::event_clicks() == 0 && !folder) {
      path_->value(inFolder(name).c_str());
      return;
    }
    if (folder) {
      if (Fl::event_clicks() != 0 || Fl::event_key() == FL_Enter) openFolder(inFolder(name));
      return;
    }
    path_->value(inFolder(name).c_str());
    accept();
  }

  void accept() {
    std::string path = path_->value();
    if (path.empty()) return;
    if (path.front() != '/') path = inFolder(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      openFolder(path);
      return;
    }
    if (!save_ && (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
      const std::size_t slash = path.rfind('/');
      boxes_.show(label(), path.substr(slash + 1) + " is not a file that exists.", Icon::Error);
      path_->take_focus();
      path_->position(path_->size(), 0);
      return;
    }
    chosen_ = path;
    hide();
  }

  bool save_;
  MessageBoxes& boxes_;
  std::string description_;
  std::string pattern_;
  std::string kindLabel_;
  std::string folder_;
  Fl_Input* path_ = nullptr;
  Fl_File_Browser* list_ = nullptr;
  Fl_Box* kind_ = nullptr;
  std::optional<std::string> chosen_;
};

class FltkFiles final : public FileDialogs {
 public:
  explicit FltkFiles(MessageBoxes& boxes) : boxes_(boxes) {}
  std::optional<std::string> open(const FileFilter& filter, std::string_view proposed) override {
    ChooserWindow chooser(false, "Open", filter, boxes_, scale);
    return chooser.run(proposed, owner, scale);
  }
  std::optional<std::string> save(const FileFilter& filter, std::string_view proposed) override {
    ChooserWindow chooser(true, "Save As", filter, boxes_, scale);
    return chooser.run(proposed, owner, scale);
  }

  Fl_Window* owner = nullptr;  // the main window, when it is shown
  Scale scale;

 private:
  MessageBoxes& boxes_;
};

// --- the help viewer ---

class FltkHelp final : public HelpViewer {
 public:
  explicit FltkHelp(MessageBoxes& boxes) : boxes_(boxes) {}
  void showIndex(std::string_view file) override { show(file, 0); }
  void showContext(std::string_view file, std::uint32_t context) override { show(file, context); }
  void quit(std::string_view) override {
    if (dialog_) dialog_->hide();
  }

 private:
  void show(std::string_view file, std::uint32_t context) {
    if (const std::optional<std::string> problem = helpFileProblem(file)) {
      boxes_.show("Help", *problem, Icon::Error);
      return;
    }
    if (!dialog_) {
      // Made inside a group of ours, so that its window is at hand to be
      // scaled (Fl_Help_Dialog keeps it to itself), then taken out of it.
      Fl_Group holder(0, 0, 1, 1);
      dialog_ = std::make_unique<Fl_Help_Dialog>();
      holder.end();
      if (holder.children() == 1) {
        Fl_Widget* window = holder.child(0);
        holder.remove(window);
        if (auto* w = dynamic_cast<Fl_Group*>(window)) scaleLayout(*w);
      }
      dialog_->textsize(static_cast<Fl_Fontsize>(scale.px(13)));
    }
    // Placed whenever it opens (not when it is up already and the user may
    // have moved it): on the main window, and never partly off the screen,
    // however large the scale makes it.
    if (dialog_->visible() == 0) {
      const Placement at = placeOn(owner, scale.px(720), scale.px(560), scale);
      dialog_->resize(at.x, at.y, at.w, at.h);
    }
    const std::string target = std::string(file) + "#" + helpAnchor(context);
    dialog_->load(target.c_str());
    dialog_->show();
  }

 public:
  Fl_Window* owner = nullptr;  // the main window, when it is shown
  Scale scale;

 private:
  // The viewer's own buttons and search field as large as the scale asks:
  // every widget's place, size and label size times the scale.
  void scaleLayout(Fl_Group& window) const {
    if (scale.factor == 1.0) return;
    struct Place {
      Fl_Widget* widget;
      int x, y, w, h;
    };
    std::vector<Place> places;
    const auto collect = [&](const auto& self, Fl_Group& group) -> void {
      for (int i = 0; i < group.children(); ++i) {
        Fl_Widget* c = group.child(i);
        places.push_back({c, c->x(), c->y(), c->w(), c->h()});
        if (Fl_Group* g = c->as_group()) self(self, *g);
      }
    };
    collect(collect, window);
    window.resize(window.x(), window.y(), scale.px(window.w()), scale.px(window.h()));
    for (const Place& p : places) {
      p.widget->resize(scale.px(p.x), scale.px(p.y), scale.px(p.w), scale.px(p.h));
      p.widget->labelsize(static_cast<Fl_Fontsize>(scale.px(p.widget->labelsize())));
      if (auto* in = dynamic_cast<Fl_Input*>(p.widget))
        in->textsize(static_cast<Fl_Fontsize>(scale.px(in->textsize())));
    }
    // What a later resize keeps in proportion is this layout.
    for (const Place& p : places)
      if (Fl_Group* g = p.widget->as_group()) g->init_sizes();
    window.init_sizes();
  }

  MessageBoxes& boxes_;
  std::unique_ptr<Fl_Help_Dialog> dialog_;
};

// --- dialogs ---

class FltkDialog final : public DialogControls {
 public:
  void setText(int id, std::string_view text) override {
    if (Fl_Input* in = edit(id)) {
      const std::string t(text);
      in->value(t.c_str());
      in->position(in->size(), 0);  // selected whole: typing replaces it
      in->clear_changed();
    }
  }
  void refuse(int id, std::string_view message) override {
    if (boxes != nullptr) boxes->show(caption, message, Icon::Error);
    if (Fl_Input* in = edit(id)) {
      in->take_focus();
      in->position(in->size(), 0);
    }
  }
  bool isModified(int id) const override {
    const Fl_Input* in = const_cast<FltkDialog*>(this)->edit(id);
    return in != nullptr && in->changed() != 0;
  }
  std::string firstLine(int id, std::size_t maxChars) const override {
    const Fl_Input* in = const_cast<FltkDialog*>(this)->edit(id);
    if (in == nullptr) return {};
    const std::string t = in->value();
    return t.substr(0, std::min(t.find('\n'), maxChars));
  }
  void endDialog(int result) override {
    ended = true;
    code = result;
  }
  Fl_Input* edit(int id) {
    const auto it = edits.find(id);
    return it == edits.end() ? nullptr : it->second;
  }

  std::map<int, Fl_Input*> edits;
  MessageBoxes* boxes = nullptr;
  std::string caption;
  bool ended = false;
  int code = 0;
};

// --- the main window ---

// The row of menu bars: its children are placed by the menus, not scaled.
class MenuRow final : public Fl_Group {
 public:
  MenuRow(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {}
  void resize(int x, int y, int w, int h) override {
    Fl_Widget::resize(x, y, w, h);
    if (onResize) onResize();
  }
  std::function<void()> onResize;
};

// The main window's menu bar. `pulling` is set while one of its menus is
// open, so that the arrow keys there can be helped (Impl::menuKey).
class MainMenuBar final : public Fl_Menu_Bar {
 public:
  MainMenuBar(int x, int y, int w, int h) : Fl_Menu_Bar(x, y, w, h) {}
  int handle(int event) override {
    const bool was = std::exchange(pulling, true);
    const int handled = Fl_Menu_Bar::handle(event);
    pulling = was;
    return handled;
  }
  // Opens the menu of the bar's title number `title` and carries out the
  // item chosen there, as a click on the title would.
  void open(int title) {
    const Fl_Menu_Item* at = menu();
    for (int i = 0; i < title && at != nullptr && at->text != nullptr; ++i) at = at->next();
    if (at == nullptr || at->text == nullptr) return;
    const bool was = std::exchange(pulling, true);
    const Fl_Menu_Item* chosen = menu()->pulldown(x(), y(), w(), h(), at, this, nullptr, 1);
    pulling = was;
    picked(chosen);
  }
  bool pulling = false;
};

class MainFrame final : public Fl_Window {
 public:
  MainFrame(int w, int h, const char* title) : Fl_Window(w, h, title) {}
  int handle(int event) override {
    if (event == FL_KEYBOARD && onKey && onKey(Fl::event_key())) return 1;
    return Fl_Window::handle(event);
  }
  std::function<bool(int key)> onKey;
};

class FltkView;

// The open menus' windows, to tell whether a key changed anything: a window
// appeared, went or moved, or needs drawing again.
struct MenuWindowShot {
  const Fl_Window* window;
  int x, y, w, h;
  bool operator==(const MenuWindowShot&) const = default;
};
std::vector<MenuWindowShot> openMenuWindows() {
  std::vector<MenuWindowShot> shots;
  for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w))
    if (w->menu_window() && w->shown()) shots.push_back({w, w->x(), w->y(), w->w(), w->h()});
  return shots;
}
bool menuChangedSince(const std::vector<MenuWindowShot>& before) {
  const std::vector<MenuWindowShot> now = openMenuWindows();
  if (now != before) return true;
  for (const MenuWindowShot& shot : now)
    if (shot.window->damage() != 0) return true;
  return false;
}

struct FltkWindowSystem::Impl {
  FltkWindowSystem& self;
  Scale scale;                   // the desktop's, read once at start
  std::vector<FltkView*> views;  // the open view windows
  WindowProcedure* procedure = nullptr;
  std::string title;
  std::unique_ptr<MainFrame> frame;
  MainMenuBar* bar = nullptr;
  ClientArea* area = nullptr;
  FltkSurface surface;
  FltkMenus menus;
  FltkStatus status;
  StatusBar* statusBar = nullptr;
  int timerMs = 0;
  bool timerDue = false;
  FltkBoxes boxes;
  FltkFiles files{boxes};
  FltkHelp help{boxes};
  bool f1Down = false;
  bool exists = false;

  Impl(FltkWindowSystem& s, Scale k) : self(s), scale(k) {
    surface.scale = boxes.scale = files.scale = help.scale = k;
  }

  void readStopSignals() { self.readStopSignals(); }

  void send(std::uint32_t id, std::uint32_t wParam = 0, std::int64_t lParam = 0) {
    if (procedure != nullptr) procedure->handle({id, wParam, lParam});
  }

  // The posted messages, one at a time. A key posted while a menu is open
  // goes to the menu.
  void dispatchPending() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(self.queue_.fd(), &count, sizeof count);
    while (const std::optional<Message> m = self.queue_.take()) {
      if (m->id == WM_QUIT) continue;
      if (m->id == WM_KEYDOWN && Fl::grab() != nullptr) {
        if (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE) {
          Fl::e_keysym = m->wParam == VK_RETURN ? FL_Enter : FL_Escape;
          static char text[] = "\r";
          Fl::e_text = m->wParam == VK_RETURN ? text : text + 1;
          Fl::e_length = m->wParam == VK_RETURN ? 1 : 0;
          Fl::handle(FL_KEYBOARD, Fl::grab());
        }
        continue;
      }
      send(m->id, m->wParam, m->lParam);
    }
  }

  // The arrow keys in the menu bar's open menus (menuKey, then
  // followMenuKey once the menu has taken the key).
  enum class MenuMove { Still, Across, Up, ToLast };
  MenuMove menuMove = MenuMove::Still;
  int menuMoveStep = 0;  // across: +1 right, -1 left
  int menuMoveTitle = -1;
  std::vector<MenuWindowShot> menuBefore;
  int reopenTitle = -1;

  int menuKey(int key);
  void followMenuKey();
  void typeInMenu(int key);
  int openTitle() const;

  void reportViewPaints();
  // After FLTK has handled events: the client area's exposes and resizes
  // become WM_SIZE and WM_PAINT.
  void reportPaints() {
    reportViewPaints();
    if (area == nullptr || !exists) return;
    if (area->resized) {
      area->resized = false;
      area->exposed = false;
      send(WM_SIZE, 0, sizeParam(scale.logical(area->w()), scale.logical(area->h())));
      send(WM_PAINT);
    } else if (area->exposed) {
      area->exposed = false;
      send(WM_PAINT);
    }
  }
};

// --- view windows: a frame holding one client area ---

class ViewFrame final : public Fl_Window {
 public:
  ViewFrame(int w, int h, const char* title) : Fl_Window(w, h, title) {}
  int handle(int event) override {
    if (event == FL_MOUSEWHEEL && onWheel) {
      const int steps = Fl::event_dy();
      if (steps != 0) onWheel(steps, (Fl::event_state() & FL_CTRL) != 0, Fl::event_x());
      return 1;
    }
    if (event == FL_PUSH && Fl::event_button() == FL_LEFT_MOUSE && onClick) {
      onClick(Fl::event_x(), Fl::event_y());
      return 1;
    }
    // A view has no widget that takes the focus: its keys come as a
    // keystroke or, when nothing had the focus, as a shortcut.
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && onKey &&
        (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == 0) {
      const int key = Fl::event_key();
      std::uint32_t code = 0;
      if (key == FL_Enter || key == FL_KP_Enter) {
        code = VK_RETURN;
      } else if (key == FL_F + 1) {
        code = VK_F1;
      } else if (key != FL_Escape && Fl::event_length() == 1 &&
                 static_cast<unsigned char>(Fl::event_text()[0]) >= ' ') {
        code = static_cast<unsigned char>(Fl::event_text()[0]);
      }
      // Escape goes on to the window, which keeps it from closing.
      if (code != 0) {
        onKey(code);
        return 1;
      }
    }
    return Fl_Window::handle(event);
  }
  std::function<void(int steps, bool ctrl, int x)> onWheel;
  std::function<void(int x, int y)> onClick;
  std::function<void(std::uint32_t key)> onKey;
};

class FltkView final : public ViewWindow {
 public:
  FltkView(FltkWindowSystem::Impl& impl, const WindowSpec& spec, ViewEvents& events)
      : impl_(impl), events_(events), title_(spec.title) {
    const Scale& k = impl_.scale;
    frame_ = std::make_unique<ViewFrame>(k.px(spec.width), k.px(spec.height), title_.c_str());
    frame_->xclass("quavette");
    area_ = new ClientArea(0, 0, k.px(spec.width), k.px(spec.height));
    frame_->resizable(area_);
    frame_->size_range(k.px(200), k.px(120));
    frame_->end();
    frame_->callback(closed, this);
    frame_->onWheel = [this](int steps, bool ctrl, int x) {
      events_.viewWheel(steps, ctrl, impl_.scale.logical(x));
    };
    frame_->onClick = [this](int x, int y) {
      events_.viewClick(impl_.scale.logical(x), impl_.scale.logical(y));
    };
    frame_->onKey = [this](std::uint32_t key) { events_.viewKey(key); };
    surface_.area = area_;
    surface_.scale = k;
    area_->resized = false;
    impl_.views.push_back(this);
    frame_->show();
  }
  ~FltkView() override {
    impl_.views.erase(std::find(impl_.views.begin(), impl_.views.end(), this));
    frame_->hide();
  }
  Surface& surface() override { return surface_; }
  void raise() override { frame_->show(); }

  // After FLTK has handled events: an expose or a resize is a viewPaint.
  void reportPaint() {
    if (!area_->resized && !area_->exposed) return;
    area_->resized = false;
    area_->exposed = false;
    events_.viewPaint();
  }

 private:
  static void closed(Fl_Widget* /*window*/, void* data) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    static_cast<FltkView*>(data)->events_.viewCloseBox();
  }

  FltkWindowSystem::Impl& impl_;
  ViewEvents& events_;
  std::string title_;
  std::unique_ptr<ViewFrame> frame_;
  ClientArea* area_ = nullptr;
  FltkSurface surface_;
};

void FltkWindowSystem::Impl::reportViewPaints() {
  // A view's repaint may close another view: walk a copy.
  const std::vector<FltkView*> open = views;
  for (FltkView* v : open)
    if (std::find(views.begin(), views.end(), v) != views.end()) v->reportPaint();
}

// The arrow keys while one of the menu bar's menus is open. FLTK's menus
// move across the bar's titles and up and down a menu, but stop at either
// end, and Right does nothing in a sub-menu's item. As users expect, Left
// and Right here go round all titles (grayed ones skipped), Right in a
// sub-menu's item goes on to the next title, and Up and Down go round a
// menu's items. FLTK's menu follows a key only in its own loop, after the
// key's handling: so a key is handed on as it is (Down as Tab, which goes
// round) and followMenuKey, at the loop's next turn, sees whether it moved
// anything, and if not moves on itself.
int FltkWindowSystem::Impl::menuKey(int key) {
  if (key != FL_Left && key != FL_Right && key != FL_Up && key != FL_Down) return 0;
  menuBefore = openMenuWindows();
  menuMoveTitle = openTitle();
  menuMoveStep = key == FL_Left ? -1 : 1;
  menuMove = key == FL_Up ? MenuMove::Up : key == FL_Down ? MenuMove::Still : MenuMove::Across;
  typeInMenu(key == FL_Down ? FL_Tab : key);
  return 1;
}

void FltkWindowSystem::Impl::typeInMenu(int key) {
  Fl_Window* grab = Fl::grab();
  if (grab == nullptr) return;
  const int typed = Fl::e_keysym;
  Fl::e_keysym = key;
  Fl::handle_(FL_KEYBOARD, grab);
  Fl::e_keysym = typed;
}

// The title whose menu is open: its window lies over the bar.
int FltkWindowSystem::Impl::openTitle() const {
  if (frame == nullptr || bar == nullptr) return -1;
  for (const MenuWindowShot& shot : openMenuWindows())
    if (shot.y < frame->y() + bar->y() + bar->h() - 2)
      return menus.titleAt(shot.x - frame->x() - bar->x());
  return -1;
}

namespace {

void reopenMenu(void* data) {
  auto* m = static_cast<FltkWindowSystem::Impl*>(data);
  if (m->exists && m->bar != nullptr && Fl::grab() == nullptr && m->reopenTitle >= 0)
    m->bar->open(std::exchange(m->reopenTitle, -1));
}

}  // namespace

// Once per turn of the loop (an FLTK check): after a key that moved nothing,
// Left or Right closes the menu and opens the next title's round the bar,
// Up goes round to the last item (Down until nothing moves).
void FltkWindowSystem::Impl::followMenuKey() {
  if (menuMove == MenuMove::Still) return;
  const MenuMove move = std::exchange(menuMove, MenuMove::Still);
  if (Fl::grab() == nullptr || bar == nullptr || !bar->pulling) return;
  if (menuChangedSince(menuBefore)) {
    if (move == MenuMove::ToLast) {
      menuBefore = openMenuWindows();
      menuMove = MenuMove::ToLast;
      typeInMenu(FL_Down);
    }
    return;
  }
  if (move == MenuMove::Across && menuMoveTitle >= 0) {
    std::vector<bool> opens;
    for (const Fl_Menu_Item* item = bar->menu(); item != nullptr && item->text != nullptr;
         item = item->next())
      opens.push_back(item->activevisible() != 0);
    const int n = static_cast<int>(opens.size());
    for (int i = 1; i < n; ++i) {
      const int t = ((menuMoveTitle + menuMoveStep * i) % n + n) % n;
      if (!opens[static_cast<std::size_t>(t)]) continue;
      reopenTitle = t;
      typeInMenu(FL_Escape);
      Fl::add_timeout(0.0, reopenMenu, this);
      break;
    }
  } else if (move == MenuMove::Up) {
    menuBefore = openMenuWindows();
    menuMove = MenuMove::ToLast;
    typeInMenu(FL_Down);
  }
}

std::unique_ptr<ViewWindow> FltkWindowSystem::openView(const WindowSpec& spec, ViewEvents& events) {
  auto view = std::make_unique<FltkView>(*impl_, spec, events);
  return view;
}

namespace {

FltkWindowSystem::Impl* current = nullptr;  // the one window system FLTK's callbacks reach

void queueReadable(int /*fd*/, void* data) {
  static_cast<FltkWindowSystem::Impl*>(data)->dispatchPending();
}

void stopSignalReadable(int /*fd*/, void* data) {
  static_cast<FltkWindowSystem::Impl*>(data)->readStopSignals();
}

// F1 while a menu is open: the menu is idle with F1 down (WM_ENTERIDLE).
int dispatchEvent(int event, Fl_Window* window) {
  if (current != nullptr && event == FL_KEYBOARD && Fl::event_key() == FL_F + 1 &&
      Fl::grab() != nullptr && current->exists) {
    current->f1Down = true;
    current->send(WM_ENTERIDLE, MSGF_MENU);
    current->f1Down = false;
    return 1;
  }
  if (current != nullptr && event == FL_KEYBOARD && current->bar != nullptr &&
      current->bar->pulling && Fl::grab() != nullptr && current->menuKey(Fl::event_key()))
    return 1;
  return Fl::handle_(event, window);
}

void menuChosen(Fl_Widget* /*bar*/, void* data) {
  if (current == nullptr) return;
  current->menus.rebuild();  // undo FLTK's own flip of a check mark
  current->send(WM_COMMAND, static_cast<std::uint32_t>(reinterpret_cast<std::intptr_t>(data)));
}

void menuKeyFollowed(void* data) {
  static_cast<FltkWindowSystem::Impl*>(data)->followMenuKey();
}

void timerFired(void* data) {
  auto* m = static_cast<FltkWindowSystem::Impl*>(data);
  m->timerDue = true;
  if (m->timerMs > 0) Fl::repeat_timeout(m->timerMs / 1000.0, timerFired, data);
}

void frameClosed(Fl_Widget* /*window*/, void* /*data*/) {
  // Escape is a key like any other; only the close box closes the window.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  if (current != nullptr) current->send(WM_CLOSE);
}

}  // namespace

namespace {

// The desktop's scale, from its environment and the display's X resources.
Scale readDesktopScale() {
  return {desktopScale({.gdkScale = std::getenv("GDK_SCALE"),
                        .xftDpi = XGetDefault(fl_display, "Xft", "dpi"),
                        .fltkScalingFactor = std::getenv("FLTK_SCALING_FACTOR")})};
}

}  // namespace

FltkWindowSystem::FltkWindowSystem() : impl_(std::make_unique<Impl>(*this, readDesktopScale())) {
  current = impl_.get();
  // FLTK's own sizes (labels, menu check boxes, scroll bars) at the scale.
  FL_NORMAL_SIZE = static_cast<Fl_Fontsize>(impl_->scale.px(14));
  Fl::scrollbar_size(impl_->scale.px(16));
  Fl::visual(FL_RGB);
  Fl::set_labeltype(kSpacerLabel, drawSpacer, measureSpacer);
  Fl::event_dispatch(dispatchEvent);
  Fl::add_check(menuKeyFollowed, impl_.get());
  Fl::add_fd(queue_.fd(), FL_READ, queueReadable, impl_.get());
}

FltkWindowSystem::~FltkWindowSystem() {
  if (stopSignals_ != nullptr) Fl::remove_fd(stopSignals_->fd());
  Fl::remove_fd(queue_.fd());
  Fl::remove_check(menuKeyFollowed, impl_.get());
  Fl::event_dispatch(nullptr);
  current = nullptr;
}

void FltkWindowSystem::watchStopSignals(StopSignals& signals) {
  if (stopSignals_ != nullptr) Fl::remove_fd(stopSignals_->fd());
  WindowSystem::watchStopSignals(signals);
  // Read inside every nested wait too (modal boxes, choosers, dialogs,
  // menus); the close itself waits for the loop below.
  Fl::add_fd(signals.fd(), FL_READ, stopSignalReadable, impl_.get());
}

Surface& FltkWindowSystem::surface() {
  return impl_->surface;
}
Menus& FltkWindowSystem::menus() {
  return impl_->menus;
}
StatusLine& FltkWindowSystem::statusLine() {
  return impl_->status;
}

void FltkWindowSystem::setTitle(std::string_view title) {
  Impl& m = *impl_;
  if (title == m.title) return;
  m.title.assign(title);
  if (m.frame) m.frame->label(m.title.c_str());
}

void FltkWindowSystem::setTimer(int intervalMs) {
  Impl& m = *impl_;
  Fl::remove_timeout(timerFired, &m);
  m.timerMs = intervalMs <= 0 ? 0 : std::max(intervalMs, 100);
  if (m.timerMs > 0) Fl::add_timeout(m.timerMs / 1000.0, timerFired, &m);
}

std::int64_t FltkWindowSystem::milliseconds() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
MessageBoxes& FltkWindowSystem::boxes() {
  return impl_->boxes;
}
FileDialogs& FltkWindowSystem::fileDialogs() {
  return impl_->files;
}
HelpViewer& FltkWindowSystem::help() {
  return impl_->help;
}

bool FltkWindowSystem::createMainWindow(const WindowSpec& spec, const MenuTemplate& menu,
                                        WindowProcedure& procedure) {
  Impl& m = *impl_;
  m.procedure = &procedure;
  m.title.assign(spec.title);
  // Everything at the desktop's scale: the program's 550 x 450 are its own
  // pixels.
  const Scale& k = m.scale;
  const int width = k.px(spec.width), height = k.px(spec.height);
  const int barHeight = k.px(kMenuBarHeight), statusHeight = k.px(kStatusLineHeight);
  m.frame = std::make_unique<MainFrame>(width, height, m.title.c_str());
  m.frame->xclass("quavette");
  auto* row = new MenuRow(0, 0, width, barHeight);
  m.bar = new MainMenuBar(0, 0, width, barHeight);
  m.bar->textsize(static_cast<Fl_Fontsize>(k.px(14)));
  m.bar->box(FL_FLAT_BOX);
  row->box(FL_UP_BOX);
  row->end();
  row->onResize = [&m] {
    m.bar->resize(m.bar->parent()->x(), m.bar->parent()->y(), m.bar->parent()->w(),
                  m.bar->parent()->h());
    m.menus.place();
  };
  m.area = new ClientArea(0, barHeight, width, height - barHeight - statusHeight);
  m.statusBar = new StatusBar(0, height - statusHeight, width, statusHeight, k);
  m.status.bar = m.statusBar;
  m.frame->resizable(m.area);
  m.frame->size_range(k.px(120), barHeight + statusHeight + 1);
  m.frame->end();
  m.frame->callback(frameClosed);
  m.frame->onKey = [&m](int key) {
    if (key == FL_F + 10 && m.bar != nullptr && m.bar->menu() != nullptr &&
        m.bar->menu()->text != nullptr) {
      // F10 opens the menu bar at its first menu, as Alt and a letter would.
      m.bar->open(0);
      return true;
    }
    if (key == FL_F + 1)
      m.send(WM_KEYDOWN, VK_F1);
    else if (key == FL_Enter)
      m.send(WM_KEYDOWN, VK_RETURN);
    else if (key == FL_Escape)
      m.send(WM_KEYDOWN, VK_ESCAPE);
    else
      return false;
    return true;
  };
  m.surface.area = m.area;
  m.area->resized = false;
  m.menus.widget = m.bar;
  m.menus.callback = menuChosen;
  m.menus.load(menu);
  m.boxes.owner = m.frame.get();
  m.files.owner = m.frame.get();
  m.help.owner = m.frame.get();
  m.exists = true;
  m.send(WM_CREATE);
  return m.exists;
}

void FltkWindowSystem::showMainWindow() {
  Impl& m = *impl_;
  if (!m.exists) return;
  m.frame->show();
  Fl::flush();
  m.send(WM_SIZE, 0, sizeParam(m.scale.logical(m.area->w()), m.scale.logical(m.area->h())));
  m.send(WM_PAINT);
  m.area->resized = m.area->exposed = false;
}

void FltkWindowSystem::destroyMainWindow() {
  Impl& m = *impl_;
  if (!m.exists) return;
  m.send(WM_DESTROY);
  m.exists = false;
  m.procedure = nullptr;
  m.surface.area = nullptr;
  m.status.bar = nullptr;
  m.boxes.owner = nullptr;
  m.files.owner = nullptr;
  m.help.owner = nullptr;
  Fl::remove_timeout(timerFired, &m);
  m.timerMs = 0;
  m.menus.widget = nullptr;
  m.frame->hide();
  // Destroyed from inside its own callbacks (the close box, E&xit in its
  // menu bar): FLTK deletes it once the event that got here is done.
  Fl::delete_widget(m.frame.release());
  m.bar = nullptr;
  m.area = nullptr;
}

int FltkWindowSystem::runMessageLoop() {
  while (!quit_) {
    Fl::wait(1.0);
    impl_->reportPaints();
    // Back in the loop, no modal open: a stop signal presses the close box.
    if (takeCloseRequest() && impl_->exists) impl_->send(WM_CLOSE, kCloseBySignal);
    if (std::exchange(impl_->timerDue, false) && impl_->exists) impl_->send(WM_TIMER);
  }
  Fl::check();  // carries out the deferred deletion of the window
  return quitCode_;
}

bool FltkWindowSystem::isKeyDown(std::uint32_t key) const {
  return key == VK_F1 && (impl_->f1Down || Fl::get_key(FL_F + 1) != 0);
}

void FltkWindowSystem::setCursor(Cursor cursor) {
  if (impl_->frame)
    impl_->frame->cursor(cursor == Cursor::Busy ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
  Fl::flush();
}

int FltkWindowSystem::runDialog(const DialogTemplate& t, DialogProcedure& procedure) {
  // Dialog units from the dialog font: a quarter of the average character
  // width, an eighth of the height.
  const Scale& k = impl_->scale;
  const auto fontSize = static_cast<Fl_Fontsize>(k.px(kFontSize));
  fl_font(FL_HELVETICA, fontSize);
  const double unitX =
      fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0 / 4.0;
  const double unitY = fl_height() / 8.0;
  auto px = [unitX](int v) { return static_cast<int>(v * unitX + 0.5); };
  auto py = [unitY](int v) { return static_cast<int>(v * unitY + 0.5); };

  const std::string caption(t.caption);
  ModalWindow win(px(t.width), py(t.height), caption.c_str());
  if (impl_->frame) win.position(impl_->frame->x() + px(t.x), impl_->frame->y() + py(t.y));
  win.set_modal();
  FltkDialog dialog;
  dialog.boxes = &impl_->boxes;
  dialog.caption = caption;
  struct Press {
    DialogProcedure* procedure;
    FltkDialog* dialog;
    int id;
  };
  std::deque<Press> presses;
  std::deque<std::string> texts;
  auto pressed = [](Fl_Widget*, void* data) {
    Press* p = static_cast<Press*>(data);
    p->procedure->handle(*p->dialog, WM_COMMAND, static_cast<std::uint32_t>(p->id));
  };
  for (const DialogControl& c : t.controls) {
    texts.emplace_back(c.text);
    const char* label = texts.back().c_str();
    const int x = px(c.x), y = py(c.y), w = px(c.width), h = py(c.height);
    switch (c.kind) {
      case ControlKind::Static: {
        auto* box = new Fl_Box(x, y, w, h, label);
        box->labelsize(fontSize);
        // The layout was made for a narrower font: a text of one line may run
        // past its box rather than lose its end ("Channel:", "Per Minute)");
        // a box two lines high (16 units) or more wraps its text.
        const bool wraps = c.height >= 16;
        box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | (wraps ? FL_ALIGN_WRAP : 0));
        break;
      }
      case ControlKind::Edit: {
        auto* in = new Fl_Input(x, y, w, h);
        in->textsize(fontSize);
        dialog.edits[c.id] = in;
        break;
      }
      case ControlKind::Button:
      case ControlKind::DefaultButton: {
        Fl_Button* b = c.kind == ControlKind::DefaultButton
                           ? new Fl_Return_Button(x, y, w, h, label)
                           : new Fl_Button(x, y, w, h, label);
        b->labelsize(fontSize);
        presses.push_back({&procedure, &dialog, c.id});
        b->callback(pressed, &presses.back());
        break;
      }
    }
  }
  win.end();
  Press cancel{&procedure, &dialog, IDCANCEL};
  win.callback(pressed, &cancel);  // Escape and the close box press Cancel
  procedure.handle(dialog, WM_INITDIALOG, 0);
  win.show();
  // The first edit control has the focus with its text selected.
  if (!dialog.edits.empty()) {
    Fl_Input* first = dialog.edits.begin()->second;
    first->take_focus();
    first->position(first->size(), 0);
  }
  while (!dialog.ended && win.shown()) Fl::wait();
  win.hide();
  return dialog.code;
}

}  // namespace quavette::ui::fltk
