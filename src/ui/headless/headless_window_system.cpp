/*
 * Runs the program's windows without a display: a script plays the user, and what the program
 * draws, shows or asks goes to a text trace. runMessageLoop turns by turn empties the message
 * queue, looks for a stop signal and takes one script line, which perform makes into messages for
 * the window procedure or events for a view. Message boxes, file choosers and dialogs pull their
 * answers from that same script through nextAnswer while their caller waits, so script order must
 * follow the nesting of these calls. The Trace classes hold a reference to the window system and
 * write through its trace method. Messages reach the program only between createMainWindow and
 * destroyMainWindow.
 */
#include "ui/headless/headless_window_system.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>

#include "ui/headless/recording_surface.hpp"
#include "ui/help_file.hpp"
#include "ui/menu_model.hpp"

namespace quavette::ui::headless {

namespace {

const char* iconWord(Icon icon) {
  switch (icon) {
    case Icon::Stop:
      return "stop";
    case Icon::Error:
      return "error";
    case Icon::Information:
      return "information";
    case Icon::Warning:
      return "warning";
    case Icon::Question:
      return "question";
  }
  // Reached only for a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new icon is left out.
  return "?";
}

// Accepts a word only when the whole of it is one decimal number: "-5" gives -5, while "12x",
// "+5", an empty word and a value too large for long all give nullopt. Callers can thus treat
// malformed and missing numbers alike.
std::optional<long> number(const std::string& word) {
  long value = 0;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Keeps directories out of the trace, so it reads the same wherever the help files lie:
// "/opt/q/main.hlp" becomes "main.hlp". A path without a slash comes back whole, and one that ends
// in a slash gives an empty name.
std::string baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A dialog unit in pixels, for a font of 8 by 16 pixels.
constexpr int kUnitX = 2;
// A Win32 dialog unit is a quarter of the character width and an eighth of its height, hence 8 / 4
// = 2 and 16 / 8 = 2. A control at 10,20 in the template is traced at 20,40.
constexpr int kUnitY = 2;

}  // namespace

// --- the client area ---

class HeadlessWindowSystem::TraceSurface final : public Surface {
 public:
  explicit TraceSurface(HeadlessWindowSystem& w) : w_(w) {}
  void text(int x, int y, std::string_view text, Font font, Align align) override {
    w_.trace("text " + std::to_string(x) + " " + std::to_string(y) +
             (font == Font::System ? " system" : " fixed") +
             (align == Align::LeftTop ? " left " : " center ") + traceText(text));
  }
  void rectangle(int left, int top, int right, int bottom, Brush brush) override {
    w_.trace("rect " + std::to_string(left) + " " + std::to_string(top) + " " +
             std::to_string(right) + " " + std::to_string(bottom) +
             (brush == Brush::White ? " white" : " red"));
  }
  void fill(int left, int top, int right, int bottom, Rgb colour) override {
    // An empty or inverted area paints no pixels, so it leaves no trace line. rectangle has no
    // such test and traces its corners whatever they are.
    if (right <= left || bottom <= top) return;
    w_.trace(RecordingSurface::fillLine(left, top, right, bottom, colour));
  }
  void label(int x, int y, std::string_view text, Rgb colour) override {
    w_.trace(RecordingSurface::labelLine(x, y, traceText(text), colour));
  }
  void line(int x1, int y1, int x2, int y2) override {
    w_.trace("line " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) +
             " " + std::to_string(y2));
  }
  int textWidth(std::string_view text, Font font) const override {
    return headlessTextWidth(text, font);
  }
  int width() const override { return width_; }
  int height() const override { return height_; }

  // The client area's size, written directly by the window system when the window is created and
  // when the script resizes it. It must be set before WM_SIZE or WM_PAINT is sent, since the
  // drawing code reads it back through width and height.
  int width_ = 0;
  int height_ = 0;

 private:
  HeadlessWindowSystem& w_;
};

// --- the menu bar ---

class HeadlessWindowSystem::TraceMenus final : public Menus {
 public:
  explicit TraceMenus(HeadlessWindowSystem& w) : w_(w) {}

  // Traces the bar from the loaded model rather than from the template, so the positions printed
  // are those that insertPopup, appendItem and setGrayed use later. The mark "right" can appear
  // only on the last popup, when the template asks for it.
  void load(const MenuTemplate& menu) {
    w_.trace("menu " + traceText(menu.name));
    model_.load(menu);
    const std::deque<MenuModel::Popup>& bar = model_.popups();
    for (std::size_t i = 0; i < bar.size(); ++i) {
      w_.trace("  popup " + std::to_string(i) + " " + traceText(bar[i].title) +
               (menu.lastAtRight && i + 1 == bar.size() ? " right" : ""));
      traceItems(bar[i], "    ");
    }
  }

  // The model decides whether the position is acceptable, and only a change it accepts is traced.
  // A refused insert leaves neither a trace line nor an error, and the same holds for appendItem.
  void insertPopup(int position, std::string_view title) override {
    if (model_.insertPopup(position, title))
      w_.trace("menu insert " + std::to_string(position) + " " + traceText(title));
  }
  void appendItem(int position, int command, std::string_view text) override {
    if (model_.appendItem(position, command, text))
      w_.trace("menu append " + std::to_string(position) + " " + std::to_string(command) + " " +
               traceText(text));
  }
  void setChecked(int command, bool checked) override {
    MenuModel::Item* item = model_.find(command);
    if (item == nullptr) return;
    // The first mark set or cleared gives the item room for the mark, as
    // on screen: traced even when the state stays.
    const bool first = !item->checkable;
    item->checkable = true;
    // For an item that had no room for a mark, setChecked(command, false) traces "off" once
    // although checked was already false. A second identical call finds checkable set and traces
    // nothing.
    if (item->checked == checked && !first) return;
    item->checked = checked;
    w_.trace("menu check " + std::to_string(command) + (checked ? " on" : " off"));
  }
  bool isChecked(int command) const override {
    const MenuModel::Item* item = model_.find(command);
    return item != nullptr && item->checked;
  }
  // Top-level menus are grayed by their position in the bar, whereas setItemGrayed finds an item
  // by its command. Both ignore a target that does not exist and a state that is already set, so
  // the trace shows changes and not calls.
  void setGrayed(int position, bool grayed) override {
    MenuModel::Popup* p = model_.popup(position);
    if (p == nullptr || p->grayed == grayed) return;
    p->grayed = grayed;
    w_.trace("menu gray " + std::to_string(position) + (grayed ? " on" : " off"));
  }
  bool isGrayed(int position) const override {
    const MenuModel::Popup* p = model_.popup(position);
    return p != nullptr && p->grayed;
  }
  void setItemGrayed(int command, bool grayed) override {
    MenuModel::Item* item = model_.find(command);
    if (item == nullptr || item->grayed == grayed) return;
    item->grayed = grayed;
    w_.trace("menu gray item " + std::to_string(command) + (grayed ? " on" : " off"));
  }
  bool isItemGrayed(int command) const override {
    const MenuModel::Item* item = model_.find(command);
    return item != nullptr && item->grayed;
  }
  void redrawBar() override { w_.trace("menu redraw"); }

  // The item with `command` and the position of its top-level menu.
  const MenuModel::Item* find(int command, int* position) { return model_.find(command, position); }

 private:
  // Descends into nested popups by calling itself with two more spaces of indent. The top level
  // starts at four spaces, so an item one submenu down is traced at six.
  void traceItems(const MenuModel::Popup& p, const std::string& indent) {
    for (const MenuModel::Item& item : p.items) {
      switch (item.kind) {
        case MenuItemTemplate::Kind::Item:
          w_.trace(indent + "item " + std::to_string(item.command) + " " + traceText(item.text) +
                   (item.shortcut.key != 0 ? " shortcut " + shortcutText(item.shortcut) : ""));
          break;
        case MenuItemTemplate::Kind::Separator:
          w_.trace(indent + "separator");
          break;
        case MenuItemTemplate::Kind::Popup:
          w_.trace(indent + "popup " + traceText(item.text));
          traceItems(*item.popup, indent + "  ");
          break;
      }
    }
  }

  HeadlessWindowSystem& w_;
  MenuModel model_;
};

// --- the status line ---

class HeadlessWindowSystem::TraceStatus final : public StatusLine {
 public:
  explicit TraceStatus(HeadlessWindowSystem& w) : w_(w) {}
  void show(std::string_view text, StatusLights lights) override {
    // Callers may refresh the status line as often as they like, since only a change of text or
    // lights is traced. shown_ makes the first call count even when it equals the initial empty
    // text and lights.
    if (shown_ && text == text_ && lights == lights_) return;
    shown_ = true;
    text_.assign(text);
    lights_ = lights;
    w_.trace("status " + traceText(text) + (lights.input ? " in" : "") +
             (lights.output ? " out" : ""));
  }

 private:
  HeadlessWindowSystem& w_;
  bool shown_ = false;
  std::string text_;
  StatusLights lights_;
};

// --- message boxes, file choosers, help ---

class HeadlessWindowSystem::TraceBoxes final : public MessageBoxes {
 public:
  explicit TraceBoxes(HeadlessWindowSystem& w) : w_(w) {}
  void show(std::string_view caption, std::string_view text, Icon icon) override {
    w_.trace("box " + traceText(caption) + " " + iconWord(icon) + " " + traceText(text));
    // nextAnswer runs pending messages and scripted events before it returns, so the program's
    // handlers can be entered while this box is still open. A caller must not assume that its
    // state stayed the same across show.
    w_.nextAnswer({"ok"});  // the box closes with or without an answer
  }
  Answer ask(std::string_view caption, std::string_view text, Buttons buttons) override {
    const bool cancel = buttons == Buttons::YesNoCancel;
    w_.trace("box " + traceText(caption) + " question " + traceText(text) +
             (cancel ? " buttons yes no cancel" : " buttons yes no"));
    // The answer for a box that is dismissed: Cancel where there is such a button, otherwise No.
    // It also serves as the result after a script error, so a malformed line never counts as
    // consent.
    const Answer escape = cancel ? Answer::Cancel : Answer::No;
    // A null result means either that the script has ended or that its next line is no answer. The
    // two differ for a box with a Cancel button: with lines left the question is cancelled and the
    // script goes on, and only at the end does it become No.
    const ScriptLine* line = w_.nextAnswer({"answer"});
    if (line == nullptr) {
      // Past the script's end nobody is left to answer: the question is
      // answered No, so that the closing window does close.
      if (cancel && w_.script_.atEnd()) {
        w_.trace("  no answer at the end of the script: no");
        return Answer::No;
      }
      w_.trace(cancel ? "  no answer: cancel" : "  no answer: no");
      return escape;
    }
    const std::string word = line->words.size() == 2 ? line->words[1] : std::string();
    if (word == "yes") return Answer::Yes;
    if (word == "no") return Answer::No;
    if (word == "cancel" && cancel) return Answer::Cancel;
    w_.scriptError(*line, cancel ? "expected: answer yes|no|cancel" : "expected: answer yes|no");
    return escape;
  }

 private:
  HeadlessWindowSystem& w_;
};

class HeadlessWindowSystem::TraceFiles final : public FileDialogs {
 public:
  explicit TraceFiles(HeadlessWindowSystem& w) : w_(w) {}
  // The path given by the script is returned as it stands, without a look at the disk and without
  // applying the filter or the proposed name. Those two appear only in the trace.
  std::optional<std::string> open(const FileFilter& filter, std::string_view proposed) override {
    return ask("open", filter, proposed);
  }
  std::optional<std::string> save(const FileFilter& filter, std::string_view proposed) override {
    return ask("save", filter, proposed);
  }

 private:
  std::optional<std::string> ask(const char* verb, const FileFilter& filter,
                                 std::string_view proposed) {
    w_.trace(std::string("file ") + verb + " " + traceText(filter.description) + " " +
             traceText(filter.pattern) + " proposed " + traceText(proposed));
    const ScriptLine* line = w_.nextAnswer({verb});
    if (line == nullptr) {
      w_.trace("  no answer: cancel");
      return std::nullopt;
    }
    if (line->words.size() != 2) {
      w_.scriptError(*line, "expected one path or the word cancel");
      return std::nullopt;
    }
    // The parsed word no longer shows whether it was quoted, so the raw line is searched for a
    // quote. The line open cancel dismisses the chooser, while open "cancel" picks a file of that
    // name.
    if (line->words[1] == "cancel" && line->text.find('"') == std::string::npos)
      return std::nullopt;
    return line->words[1];
  }

  HeadlessWindowSystem& w_;
};

class HeadlessWindowSystem::TraceHelp final : public HelpViewer {
 public:
  explicit TraceHelp(HeadlessWindowSystem& w) : w_(w) {}
  void showIndex(std::string_view file) override { show(file, "index"); }
  void showContext(std::string_view file, std::uint32_t context) override {
    show(file, "context " + std::to_string(context));
  }
  void quit(std::string_view file) override { w_.trace("help quit " + traceText(baseName(file))); }

 private:
  void show(std::string_view file, const std::string& where) {
    w_.trace("help " + where + " " + traceText(baseName(file)));
    // The request is traced before the file is checked, so the trace holds both the call and its
    // failure. A problem opens an error box, which takes an "ok" line from the script if one comes
    // next.
    if (const std::optional<std::string> problem = helpFileProblem(file))
      w_.boxes().show("Help", *problem, Icon::Error);
  }

  HeadlessWindowSystem& w_;
};

// --- dialogs ---

class HeadlessWindowSystem::TraceDialog final : public DialogControls {
 public:
  // Only edit controls get an entry in edits_, so a lookup there also tells whether an id is an
  // edit control. The template is kept by reference and must outlive the dialog.
  TraceDialog(HeadlessWindowSystem& w, const DialogTemplate& t) : w_(w), t_(t) {
    for (const DialogControl& c : t.controls)
      if (c.kind == ControlKind::Edit) edits_[c.id] = {};
  }
  void setText(int id, std::string_view text) override {
    const auto it = edits_.find(id);
    if (it == edits_.end()) return;
    // Text set by the program replaces the user's text and clears the modified mark, whereas edit
    // sets it. isModified therefore tells whether the user has typed since the last setText.
    it->second = {std::string(text), false};
    w_.trace("  edit " + std::to_string(id) + " shows " + traceText(text));
  }
  bool isModified(int id) const override {
    const auto it = edits_.find(id);
    return it != edits_.end() && it->second.modified;
  }
  std::string firstLine(int id, std::size_t maxChars) const override {
    const auto it = edits_.find(id);
    if (it == edits_.end()) return {};
    const std::string& text = it->second.text;
    // Without a line break find gives npos, the largest value, so min falls back to maxChars, and
    // substr stops at the end of a shorter text. For the text "ab", a line break and "cd", a limit
    // of 10 gives "ab" and a limit of 1 gives "a".
    return text.substr(0, std::min(text.find('\n'), maxChars));
  }
  // Only records the result. runDialog tests ended_ after the procedure has returned, so the
  // procedure may go on using its controls after this call, and a later call replaces the code.
  void endDialog(int code) override {
    ended_ = true;
    code_ = code;
  }
  // Leaves ended_ alone, so a refusal keeps the dialog open and runDialog asks the script for the
  // next action. The selection line comes after the box, as the control regains attention only
  // once the box has closed.
  void refuse(int id, std::string_view message) override {
    w_.boxes().show(t_.caption, message, Icon::Error);
    if (edits_.count(id) != 0) w_.trace("  edit " + std::to_string(id) + " selected");
  }

  // A user's edit of control `id`; false when there is no such edit control.
  bool edit(int id, std::string text) {
    const auto it = edits_.find(id);
    if (it == edits_.end()) return false;
    it->second = {std::move(text), true};
    return true;
  }
  bool hasButton(int id) const {
    for (const DialogControl& c : t_.controls)
      if ((c.kind == ControlKind::Button || c.kind == ControlKind::DefaultButton) && c.id == id)
        return true;
    return false;
  }

  bool ended_ = false;
  int code_ = 0;

 private:
  struct Edit {
    std::string text;
    bool modified = false;
  };
  HeadlessWindowSystem& w_;
  // Supplies the caption for refusals and the list in which hasButton looks for buttons.
  const DialogTemplate& t_;
  std::map<int, Edit> edits_;
};

// --- view windows: their drawing traced as "view N LINE" ---

class HeadlessWindowSystem::TraceView final : public ViewWindow, public Surface {
 public:
  // The view enters itself in the window system's list so that script lines can find it by number.
  // The list does not own it: the caller of openView does, and the window system must outlive the
  // view because the destructor still uses it.
  TraceView(HeadlessWindowSystem& w, int number, int width, int height, ViewEvents& events)
      : w_(w), number_(number), width_(width), height_(height), events_(events) {
    w_.views_.push_back(this);
  }
  ~TraceView() override {
    // Taking the pointer out of the list here is what keeps performView from reaching a destroyed
    // view.
    w_.views_.erase(std::find(w_.views_.begin(), w_.views_.end(), this));
    say("closed");
  }
  Surface& surface() override { return *this; }
  void raise() override { say("raise"); }

  void text(int x, int y, std::string_view text, Font font, Align align) override {
    say("text " + std::to_string(x) + " " + std::to_string(y) +
        (font == Font::System ? " system" : " fixed") +
        (align == Align::LeftTop ? " left " : " center ") + traceText(text));
  }
  void rectangle(int left, int top, int right, int bottom, Brush brush) override {
    say("rect " + std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) +
        " " + std::to_string(bottom) + (brush == Brush::White ? " white" : " red"));
  }
  void fill(int left, int top, int right, int bottom, Rgb colour) override {
    if (right <= left || bottom <= top) return;
    say(RecordingSurface::fillLine(left, top, right, bottom, colour));
  }
  void label(int x, int y, std::string_view text, Rgb colour) override {
    say(RecordingSurface::labelLine(x, y, traceText(text), colour));
  }
  void line(int x1, int y1, int x2, int y2) override {
    say("line " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
        std::to_string(y2));
  }
  int textWidth(std::string_view text, Font font) const override {
    return headlessTextWidth(text, font);
  }
  int width() const override { return width_; }
  int height() const override { return height_; }

  int number() const { return number_; }
  ViewEvents& events() { return events_; }
  // Changes the size without telling the program. performView follows it with viewPaint, and the
  // drawing code learns the new size from width and height.
  void resize(int width, int height) {
    width_ = width;
    height_ = height;
  }

 private:
  // The number in front of each line keeps the drawing of several open views apart, and apart from
  // the main window, whose lines have no such prefix.
  void say(const std::string& line) { w_.trace("view " + std::to_string(number_) + " " + line); }

  HeadlessWindowSystem& w_;
  int number_;
  int width_, height_;
  ViewEvents& events_;
};

std::unique_ptr<ViewWindow> HeadlessWindowSystem::openView(const WindowSpec& spec,
                                                           ViewEvents& events) {
  // The count only goes up, so closing view 1 does not free its number and a script can never
  // reach a newer view by the number of an old one.
  const int number = ++viewsOpened_;
  trace("view " + std::to_string(number) + " open " + traceText(spec.title) + " " +
        std::to_string(spec.width) + "x" + std::to_string(spec.height));
  auto view = std::make_unique<TraceView>(*this, number, spec.width, spec.height, events);
  return view;
}

// --- the window system ---

HeadlessWindowSystem::HeadlessWindowSystem(Script script, std::FILE* trace)
    : script_(std::move(script)),
      trace_(trace),
      surface_(std::make_unique<TraceSurface>(*this)),
      menus_(std::make_unique<TraceMenus>(*this)),
      status_(std::make_unique<TraceStatus>(*this)),
      boxes_(std::make_unique<TraceBoxes>(*this)),
      files_(std::make_unique<TraceFiles>(*this)),
      help_(std::make_unique<TraceHelp>(*this)) {}

// Defined here, where the Trace classes are complete types, because a unique_ptr needs the full
// type to delete what it owns.
HeadlessWindowSystem::~HeadlessWindowSystem() = default;

Surface& HeadlessWindowSystem::surface() {
  return *surface_;
}
Menus& HeadlessWindowSystem::menus() {
  return *menus_;
}
StatusLine& HeadlessWindowSystem::statusLine() {
  return *status_;
}

void HeadlessWindowSystem::setTitle(std::string_view title) {
  if (title == title_) return;
  title_.assign(title);
  trace("window title " + traceText(title));
}

void HeadlessWindowSystem::setTimer(int intervalMs) {
  // Zero or less switches the timer off, and shorter intervals are raised to 100 ms: 50 becomes
  // 100 and 250 stays. No real clock is started; the script's timer lines make the time pass.
  timerMs_ = intervalMs <= 0 ? 0 : std::max(intervalMs, 100);
}
MessageBoxes& HeadlessWindowSystem::boxes() {
  return *boxes_;
}
FileDialogs& HeadlessWindowSystem::fileDialogs() {
  return *files_;
}
HelpViewer& HeadlessWindowSystem::help() {
  return *help_;
}

void HeadlessWindowSystem::trace(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), trace_);
  std::fputc('\n', trace_);
}

void HeadlessWindowSystem::echo(const ScriptLine& line) {
  trace("> " + line.text);
}

// Reports the error on stderr and in the trace, then discards the rest of the script, since later
// lines would no longer match the program's state. Whoever asks next finds the script at its end,
// so open boxes and dialogs take their default way out and the main loop closes the window.
void HeadlessWindowSystem::scriptError(const ScriptLine& line, std::string_view why) {
  std::fprintf(stderr, "quavette: script line %d: %.*s\n", line.number,
               static_cast<int>(why.size()), why.data());
  trace("  script error: " + std::string(why));
  failed_ = true;
  while (script_.take() != nullptr) {
  }
}

bool HeadlessWindowSystem::createMainWindow(const WindowSpec& spec, const MenuTemplate& menu,
                                            WindowProcedure& procedure) {
  procedure_ = &procedure;
  title_.assign(spec.title);
  surface_->width_ = spec.width;
  // The height in the specification covers the whole window, so the menu bar and the status line
  // are taken off to get the client area. A script's resize line sets the client area directly.
  surface_->height_ = spec.height - kMenuBarHeight - kStatusLineHeight;
  trace("window create " + traceText(spec.className) + " " + traceText(spec.title) + " " +
        std::to_string(spec.width) + "x" + std::to_string(spec.height) + " client " +
        std::to_string(surface_->width_) + "x" + std::to_string(surface_->height_));
  menus_->load(menu);
  // Set before WM_CREATE, because a handler that gives up may destroy the window from within that
  // message. destroyMainWindow then clears the flag, and the result returned below is false.
  windowExists_ = true;
  send(WM_CREATE);
  return windowExists_;
}

void HeadlessWindowSystem::showMainWindow() {
  if (!windowExists_) return;
  trace("window show");
  // The size goes out before the first paint, so the program can lay out its contents before it
  // draws them.
  send(WM_SIZE, 0, sizeParam(surface_->width_, surface_->height_));
  send(WM_PAINT);
}

void HeadlessWindowSystem::destroyMainWindow() {
  if (!windowExists_) return;
  trace("window destroy");
  // The procedure is detached only after WM_DESTROY has been delivered. From then on send does
  // nothing, so messages still in the queue are taken out without reaching the program.
  send(WM_DESTROY);
  windowExists_ = false;
  procedure_ = nullptr;
}

void HeadlessWindowSystem::send(std::uint32_t id, std::uint32_t wParam, std::int64_t lParam) {
  if (procedure_ != nullptr) procedure_->handle({id, wParam, lParam});
}

// F1 is the one key that can be seen as held, and only while chooseCommand sends WM_ENTERIDLE for
// an f1 line. That is how the program tells a request for help on a menu item from plain
// highlighting.
bool HeadlessWindowSystem::isKeyDown(std::uint32_t key) const {
  return key == VK_F1 && f1Down_;
}

void HeadlessWindowSystem::setCursor(Cursor cursor) {
  trace(cursor == Cursor::Busy ? "cursor busy" : "cursor arrow");
}

void HeadlessWindowSystem::dispatchPending() {
  // Signals are noted ahead of the queued messages, but nothing is closed here, because this also
  // runs inside boxes and dialogs. runMessageLoop turns the request into WM_CLOSE once it has
  // control again.
  if (const int signal = readStopSignals(); signal != 0)
    trace(signal == SIGINT ? "signal SIGINT" : "signal SIGTERM");
  while (const std::optional<Message> m = queue_.take()) {
    ++dispatched_;
    if (m->id == WM_QUIT) continue;  // quit_ was set by postQuit
    // While a menu item is highlighted the menu takes the keyboard: Return chooses the item,
    // Escape closes the menu and other keys are swallowed. The mark is cleared before WM_COMMAND
    // is sent, so keys handled during the command go to the window again.
    if (m->id == WM_KEYDOWN && openMenuItem_ != 0) {
      const int item = openMenuItem_;
      if (m->wParam == VK_RETURN) {
        openMenuItem_ = 0;
        trace("menu chooses " + std::to_string(item));
        send(WM_COMMAND, static_cast<std::uint32_t>(item));
      } else if (m->wParam == VK_ESCAPE) {
        openMenuItem_ = 0;
        trace("menu closed");
      }
      continue;
    }
    send(m->id, m->wParam, m->lParam);
  }
}

const ScriptLine* HeadlessWindowSystem::nextAnswer(std::initializer_list<std::string_view> verbs) {
  for (;;) {
    dispatchPending();
    // The line is only looked at first. One that is neither an awaited answer nor an event stays
    // in the script, so it is left for the main loop after the box or dialog has closed.
    const ScriptLine* line = script_.peek();
    if (line == nullptr) return nullptr;
    const std::string& verb = line->words[0];
    for (const std::string_view v : verbs)
      if (verb == v) {
        script_.take();
        echo(*line);
        return line;
      }
    // These happen to the program from outside and may arrive while a box is open, so they are
    // performed on the way to the answer. The loop then starts again with dispatchPending, which
    // handles a message just posted before the next line is read.
    if (verb == "post" || verb == "midi" || verb == "tick" || verb == "signal") {
      script_.take();
      echo(*line);
      performEvent(*line);
      continue;
    }
    return nullptr;
  }
}

int HeadlessWindowSystem::runDialog(const DialogTemplate& t, DialogProcedure& procedure) {
  trace("dialog " + std::string(t.name) + " " + traceText(t.caption) + " " +
        std::to_string(t.x * kUnitX) + "," + std::to_string(t.y * kUnitY) + " " +
        std::to_string(t.width * kUnitX) + "x" + std::to_string(t.height * kUnitY));
  for (const DialogControl& c : t.controls) {
    const std::string at = std::to_string(c.x * kUnitX) + "," + std::to_string(c.y * kUnitY) + " " +
                           std::to_string(c.width * kUnitX) + "x" +
                           std::to_string(c.height * kUnitY);
    switch (c.kind) {
      case ControlKind::Static:
        trace("  static " + traceText(c.text) + " " + at);
        break;
      case ControlKind::Edit:
        trace("  edit " + std::to_string(c.id) + " " + at);
        break;
      case ControlKind::Button:
      case ControlKind::DefaultButton:
        trace("  button " + std::to_string(c.id) + " " + traceText(c.text) + " " + at +
              (c.kind == ControlKind::DefaultButton ? " default" : ""));
        break;
    }
  }
  TraceDialog dialog(*this, t);
  // The procedure fills its controls before the script may touch them. It may also end the dialog
  // here, in which case no answer is read.
  procedure.handle(dialog, WM_INITDIALOG, 0);
  while (!dialog.ended_) {
    const ScriptLine* line = nextAnswer({"edit", "press", "escape", "return"});
    // With no answer the dialog is offered Cancel, then OK for one that cannot be cancelled, and
    // is at last ended with -1. This guarantees that runDialog returns even if the procedure
    // refuses both.
    if (line == nullptr) {
      trace("  no answer: escape");
      procedure.handle(dialog, WM_COMMAND, IDCANCEL);
      if (!dialog.ended_) {
        trace("  no answer: ok");
        procedure.handle(dialog, WM_COMMAND, IDOK);
      }
      if (!dialog.ended_) {
        trace("  the dialog does not close: ended by the script's end");
        dialog.endDialog(-1);
      }
      break;
    }
    const std::vector<std::string>& w = line->words;
    if (w[0] == "edit") {
      const std::optional<long> id = w.size() == 3 ? number(w[1]) : std::nullopt;
      if (!id || !dialog.edit(static_cast<int>(*id), w[2])) {
        scriptError(*line, "expected: edit CONTROL \"TEXT\" for an edit control of the dialog");
      }
    } else if (w[0] == "press") {
      const std::optional<long> id = w.size() == 2 ? number(w[1]) : std::nullopt;
      // Only a button in the template can be pressed. Escape and return need no such button: they
      // send IDCANCEL and IDOK, as the keyboard does in a Win32 dialog.
      if (!id || !dialog.hasButton(static_cast<int>(*id))) {
        scriptError(*line, "expected: press BUTTON for a button of the dialog");
      } else if (!procedure.handle(dialog, WM_COMMAND, static_cast<std::uint32_t>(*id))) {
        trace("  the dialog does nothing");
      }
    } else if (!procedure.handle(dialog, WM_COMMAND, w[0] == "escape" ? IDCANCEL : IDOK)) {
      trace("  the dialog does nothing");
    }
  }
  trace("dialog end " + std::to_string(dialog.code_));
  return dialog.code_;
}

void HeadlessWindowSystem::chooseCommand(int command, bool f1) {
  int position = -1;
  const MenuModel::Item* item = menus_->find(command, &position);
  if (item == nullptr) {
    trace("  no menu item has command " + std::to_string(command));
    return;
  }
  // A grayed top-level menu cannot be opened, so it is tested before the item. In both cases the
  // script goes on, as a click on something gray is no error.
  if (menus_->isGrayed(position)) {
    trace("  menu " + std::to_string(position) + " is grayed: nothing happens");
    return;
  }
  if (item->grayed) {
    trace("  item " + std::to_string(command) + " is grayed: nothing happens");
    return;
  }
  // The menu is open with the item highlighted; it is idle once.
  openMenuItem_ = command;
  f1Down_ = f1;
  send(WM_ENTERIDLE, MSGF_MENU);
  f1Down_ = false;
  dispatchPending();  // a posted key goes to the menu
  // Zero means that a posted Return or Escape has already dealt with the menu. Without this test a
  // Return would send the command twice.
  if (openMenuItem_ == 0) return;
  openMenuItem_ = 0;
  // An f1 line only asks for help, so if no key closed the menu it is closed here and the command
  // is not carried out.
  if (f1) {
    trace("menu closed");
    return;
  }
  send(WM_COMMAND, static_cast<std::uint32_t>(command));
}

bool HeadlessWindowSystem::performEvent(const ScriptLine& line) {
  const std::vector<std::string>& w = line.words;
  if (w[0] == "signal") {
    const bool known = w.size() == 2 && (w[1] == "int" || w[1] == "term");
    if (!known) {
      scriptError(line, "expected: signal int|term");
    } else if (stopSignals_ == nullptr) {
      // Without a watcher the signal's default action would end the process, so the line is
      // refused instead.
      scriptError(line, "the window does not watch for stop signals");
    } else {
      // What is traced so far survives a signal that ends the program.
      std::fflush(trace_);
      ::kill(::getpid(), w[1] == "int" ? SIGINT : SIGTERM);
    }
    return true;
  }
  if (w[0] == "post") {
    std::optional<long> id = w.size() >= 2 ? number(w[1]) : std::nullopt;
    // A parameter left out counts as 0, while a malformed one gives nullopt and is refused below.
    // In post 1024 -1 the wParam wraps to 0xFFFFFFFF, and lParam keeps its sign.
    std::optional<long> wParam = w.size() >= 3 ? number(w[2]) : 0;
    std::optional<long> lParam = w.size() >= 4 ? number(w[3]) : 0;
    if (!id || !wParam || !lParam || w.size() > 4 || *id < 0) {
      scriptError(line, "expected: post MESSAGE [WPARAM [LPARAM]]");
      return true;
    }
    // The message joins the queue and is handled by a later dispatchPending, unlike a key line,
    // which calls the window procedure at once.
    if (!queue_.post(
            {static_cast<std::uint32_t>(*id), static_cast<std::uint32_t>(*wParam), *lParam}))
      trace("  the message queue is full: message dropped");
    return true;
  }
  std::string why;
  // A reason in why makes the line a script error whichever value the extension returns. Only
  // false with an empty reason lets the line count as unknown.
  if (extension_ && extension_(w, &why)) {
    if (!why.empty()) scriptError(line, why);
    return true;
  }
  if (!why.empty()) {
    scriptError(line, why);
    return true;
  }
  return false;
}

void HeadlessWindowSystem::perform(const ScriptLine& line) {
  echo(line);
  const std::vector<std::string>& w = line.words;
  const std::string& verb = w[0];
  if (verb == "command" || verb == "f1") {
    const std::optional<long> command = w.size() == 2 ? number(w[1]) : std::nullopt;
    // WM_COMMAND carries the command in 16 bits, and 0 is excluded because openMenuItem_ uses it
    // for no open menu.
    if (!command || *command <= 0 || *command > 0xFFFF)
      return scriptError(line, "expected: " + verb + " COMMAND");
    chooseCommand(static_cast<int>(*command), verb == "f1");
  } else if (verb == "key") {
    std::optional<long> key;
    if (w.size() == 2) {
      key = w[1] == "f1"       ? std::optional<long>(VK_F1)
            : w[1] == "return" ? std::optional<long>(VK_RETURN)
            : w[1] == "escape" ? std::optional<long>(VK_ESCAPE)
                               : number(w[1]);
    }
    if (!key || *key < 0) return scriptError(line, "expected: key f1|return|escape|CODE");
    send(WM_KEYDOWN, static_cast<std::uint32_t>(*key));
  } else if (verb == "resize") {
    const std::optional<long> width = w.size() == 3 ? number(w[1]) : std::nullopt;
    const std::optional<long> height = w.size() == 3 ? number(w[2]) : std::nullopt;
    if (!width || !height || *width < 0 || *height < 0 || *width > 0xFFFF || *height > 0xFFFF)
      return scriptError(line, "expected: resize WIDTH HEIGHT (0..65535)");
    surface_->width_ = static_cast<int>(*width);
    surface_->height_ = static_cast<int>(*height);
    send(WM_SIZE, 0, sizeParam(surface_->width_, surface_->height_));
    send(WM_PAINT);  // the class redraws the whole window on a size change
  } else if (verb == "wait") {
    // Until a message from another thread (a compiler's end, a file's save)
    // has been handled: the traces stay the same however long that takes.
    // The queue's descriptor may stay readable without a message (a spare
    // wake-up), so the wait is bounded by time, in steps of a millisecond.
    const std::uint64_t before = dispatched_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dispatched_ == before && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{queue().fd(), POLLIN, 0};
      poll(&fd, 1, 1);
      dispatchPending();
      // When the descriptor is readable without a message, the poll above returns at once. This
      // one watches nothing and just sleeps a millisecond, so the loop does not spin for the full
      // ten seconds.
      if (dispatched_ == before) poll(nullptr, 0, 1);
    }
    if (dispatched_ == before) trace("wait: no message came");
  } else if (verb == "paint") {
    send(WM_PAINT);
  } else if (verb == "timer") {
    const std::optional<long> count = w.size() == 1   ? 1
                                      : w.size() == 2 ? number(w[1])
                                                      : std::nullopt;
    if (!count || *count < 0 || *count > 100000)
      return scriptError(line, "expected: timer [N] (0..100000)");
    // The clock moves by the timer's interval (100 ms without a timer).
    for (long i = 0; i < *count && windowExists_; ++i) {
      // The interval is read anew at each step, so a handler that changes it affects the next one.
      // With an interval of 250, timer 3 moves the clock by 750 ms and sends three WM_TIMER; with
      // no timer it moves by 300 ms and sends none.
      clockMs_ += timerMs_ > 0 ? timerMs_ : 100;
      if (timerMs_ > 0) send(WM_TIMER);
      dispatchPending();
    }
  } else if (verb == "close") {
    send(WM_CLOSE);
  } else if (verb == "view") {
    performView(line);
  } else if (verb == "open" || verb == "save" || verb == "ok" || verb == "edit" ||
             verb == "press" || verb == "escape" || verb == "return" || verb == "answer") {
    // An answer gets here only when no box or dialog took it. It is traced and skipped rather than
    // treated as an error, so the rest of the script still runs.
    trace("  nothing asks for this answer: ignored");
  } else if (!performEvent(line)) {
    scriptError(line, "unknown action " + verb);
  }
}

void HeadlessWindowSystem::performView(const ScriptLine& line) {
  const std::vector<std::string>& w = line.words;
  // With fewer than three words n stays empty and no view matches, so the error return below also
  // guarantees that w[2] exists.
  const std::optional<long> n = w.size() >= 3 ? number(w[1]) : std::nullopt;
  TraceView* view = nullptr;
  for (TraceView* v : views_)
    if (n && v->number() == *n) view = v;
  if (view == nullptr)
    return scriptError(
        line, "expected: view N wheel|click|key|resize|paint|close ... for an open view N");
  const std::string& what = w[2];
  if (what == "wheel") {
    // view N wheel STEPS [ctrl] [X]
    const std::optional<long> steps = w.size() >= 4 ? number(w[3]) : std::nullopt;
    // Points at the first optional word and moves past "ctrl" if it is there. In view 1 wheel -2
    // ctrl 40 it goes from 4 to 5, x is 40, and the six words just fit the limit of next + 1.
    std::size_t next = 4;
    const bool ctrl = w.size() > next && w[next] == "ctrl";
    if (ctrl) ++next;
    const std::optional<long> x = w.size() > next ? number(w[next]) : 0;
    if (!steps || !x || w.size() > next + 1 || *steps < -1000 || *steps > 1000)
      return scriptError(line, "expected: view N wheel STEPS [ctrl] [X]");
    view->events().viewWheel(static_cast<int>(*steps), ctrl, static_cast<int>(*x));
  } else if (what == "resize") {
    const std::optional<long> width = w.size() == 5 ? number(w[3]) : std::nullopt;
    const std::optional<long> height = w.size() == 5 ? number(w[4]) : std::nullopt;
    if (!width || !height || *width < 0 || *height < 0 || *width > 0xFFFF || *height > 0xFFFF)
      return scriptError(line, "expected: view N resize WIDTH HEIGHT (0..65535)");
    view->resize(static_cast<int>(*width), static_cast<int>(*height));
    view->events().viewPaint();
  } else if (what == "click") {
    // view N click X Y
    const std::optional<long> x = w.size() == 5 ? number(w[3]) : std::nullopt;
    const std::optional<long> y = w.size() == 5 ? number(w[4]) : std::nullopt;
    // Negative positions are allowed, so a script can also click left of or above the view's area.
    if (!x || !y || *x < -0xFFFF || *y < -0xFFFF || *x > 0xFFFF || *y > 0xFFFF)
      return scriptError(line, "expected: view N click X Y");
    view->events().viewClick(static_cast<int>(*x), static_cast<int>(*y));
  } else if (what == "key") {
    // view N key space|return|escape|f1|CHARACTER|CODE
    std::optional<long> key;
    if (w.size() == 4) {
      const std::string& k = w[3];
      // A single printable character stands for itself before it is tried as a number: key 7 sends
      // the character '7', code 55, while key 07 sends code 7.
      key = k == "space"                                 ? std::optional<long>(' ')
            : k == "return"                              ? std::optional<long>(VK_RETURN)
            : k == "escape"                              ? std::optional<long>(VK_ESCAPE)
            : k == "f1"                                  ? std::optional<long>(VK_F1)
            : k.size() == 1 && k[0] > ' ' && k[0] < 0x7F ? std::optional<long>(k[0])
                                                         : number(k);
    }
    if (!key || *key < 0 || *key > 0xFFFF)
      return scriptError(line, "expected: view N key space|return|escape|f1|CHARACTER|CODE");
    view->events().viewKey(static_cast<std::uint32_t>(*key));
  } else if (what == "paint" && w.size() == 3) {
    view->events().viewPaint();
  } else if (what == "close" && w.size() == 3) {
    // Only tells the program that the close box was used, and the program decides whether the view
    // goes. As the handler may destroy it, view must not be used after this call.
    view->events().viewCloseBox();
  } else {
    return scriptError(line, "expected: view N wheel|click|key|resize|paint|close ...");
  }
  dispatchPending();
}

int HeadlessWindowSystem::runMessageLoop() {
  // Set once the end of the script has sent its WM_CLOSE. If the loop comes round again without a
  // quit, there is nothing left to wait for and it stops instead of closing for ever.
  bool closing = false;
  while (!quit_) {
    dispatchPending();
    // A handler may have quit just now, and without this test one more script line would be
    // performed after the quit.
    if (quit_) break;
    if (takeCloseRequest() && windowExists_) {
      trace("> (stop signal: the close box)");
      // The parameter lets the program tell a stop signal from a user's click on the close box.
      // The signal goes ahead of the remaining script lines, which still follow if the program
      // stays open.
      send(WM_CLOSE, kCloseBySignal);
      continue;
    }
    const ScriptLine* line = script_.take();
    if (line != nullptr) {
      perform(*line);
      continue;
    }
    if (!windowExists_ || closing) {
      // Nothing will post the quit message any more.
      trace("the window is gone but the program did not quit");
      break;
    }
    closing = true;
    trace("> (end of script: the close box)");
    send(WM_CLOSE);
  }
  trace("quit " + std::to_string(quitCode_));
  return quitCode_;
}

}  // namespace quavette::ui::headless
