/*
 * Builds the menu bar as constant tables and maps command numbers to help contexts. Small
 * constexpr helpers make the items, arrays of items make the popups, and the popups make the bar
 * that mainMenu() hands out by reference. Grayed items and check marks are not held here:
 * MainWindow sets them at run time by command number. helpContextOf() works from the command
 * number alone and does not read the tables.
 */
#include "shell/main_menu.hpp"

#include <array>

#include "live/devices.hpp"

namespace quavette::shell {

namespace {

using Item = ui::MenuItemTemplate;
using Kind = ui::MenuItemTemplate::Kind;

constexpr Item item(int command, std::string_view text) {
  return {Kind::Item, command, text, {}};
}
constexpr Item item(int command, std::string_view text, ui::Shortcut shortcut) {
  return {Kind::Item, command, text, {}, shortcut};
}
// The flag says whether Ctrl must be held: the Play items pass false for a plain Space.
constexpr ui::Shortcut ctrl(char key) {
  return {true, key};
}
// Separators carry command 0, as popups do, and helpContextOf(0) is 0.
constexpr Item separator() {
  return {Kind::Separator, 0, {}, {}};
}

// The filter items: bit k of a port's filter word is toggled by item
// 400 + k (input) or 500 + k (output); only the bits listed have an item.
constexpr std::array<Item, 14> filterItems(int base) {
  // The offset is the bit number, so the gaps must stay: with base 400 "&MTC" is 408, and 407 has
  // no item. Numbering the rows in sequence would toggle other bits.
  return {item(base + 0, "Note O&ff"),
          item(base + 1, "Note &On"),
          item(base + 2, "&Key Pressure"),
          item(base + 3, "&Control Change"),
          item(base + 4, "P&rogram Change"),
          item(base + 5, "C&hannel Pressure"),
          item(base + 6, "Pitch &Bend"),
          item(base + 8, "&MTC"),
          item(base + 9, "Song &Position Pointer"),
          item(base + 10, "Song Se&lect"),
          item(base + 13, "Tune Re&quest"),
          item(base + 14, "M&idi Clock"),
          item(base + 20, "&Active Sensing"),
          item(base + 21, "S&ystem Reset")};
}

constexpr std::array<Item, 14> inputFilters = filterItems(command::kFirstInputFilter);
constexpr std::array<Item, 14> outputFilters = filterItems(command::kFirstOutputFilter);

constexpr std::array<Item, 10> fileMenu = {
    item(command::kOpenEffect, "&Open Effect...", ctrl('o')),
    item(command::kReloadEffect, "&Reload Effect", ctrl('e')),
    separator(),
    item(command::kNewMidi, "&New MIDI"),
    item(command::kOpenMidi, "Open &MIDI..."),
    item(command::kSaveMidi, "&Save MIDI", ctrl('s')),
    separator(),
    item(command::kCompileXpl, "&Compile Xpl"),
    separator(),
    item(command::kExit, "E&xit"),
};

constexpr std::array<Item, 9> settingsMenu = {
    item(command::kSetTempo, "Set &Tempo..."),
    separator(),
    item(command::kSetCmdChannel, "Set &Cmd Channel.."),
    separator(),
    Item{Kind::Popup, 0, "&Input Filters", inputFilters},
    Item{Kind::Popup, 0, "&Output Filters", outputFilters},
    separator(),
    item(command::kExactTiming, "E&xact Timing"),
    item(command::kReloadOnSave, "&Reload on Save"),
};

// Start and Stop share Ctrl+R. MainWindow::refresh grays Start while a take records, which leaves
// the key to Stop.
constexpr std::array<Item, 2> recordMenu = {
    item(command::kRecordStart, "&Start", ctrl('r')),
    item(command::kRecordStop, "S&top", ctrl('r')),
};

constexpr std::array<Item, 3> playMenu = {
    item(command::kPlayStart, "&Start", {false, ' '}),
    item(command::kRunEffect, "&Run Effect on loaded Notes"),
    item(command::kPlayStop, "S&top", {false, ' '}),
};

constexpr std::array<Item, 2> viewMenu = {
    item(command::kPianoRoll, "&Piano Roll", ctrl('p')),
    item(command::kMidiMonitor, "&MIDI Monitor"),
};

constexpr std::array<Item, 2> helpMenu = {
    item(command::kAbout, "&About Quavette..."),
    item(command::kTips, "&Give me some tips..."),
};

// Six entries here: the input device menu goes in at index 5 and the output device menu at 6,
// which moves "&Help" from 5 to 7.
constexpr std::array<Item, 6> bar = {
    Item{Kind::Popup, 0, "&File", fileMenu},     Item{Kind::Popup, 0, "&Settings", settingsMenu},
    Item{Kind::Popup, 0, "&Record", recordMenu}, Item{Kind::Popup, 0, "&Play", playMenu},
    Item{Kind::Popup, 0, "&View", viewMenu},     Item{Kind::Popup, 0, "&Help", helpMenu},
};
// The device menus go in after "&View", before "&Help".
static_assert(bar.size() - 1 == menu_position::kInputDevice &&
              menu_position::kInputDevice == live::kInputDeviceMenu &&
              menu_position::kOutputDevice == live::kOutputDeviceMenu);

constexpr ui::MenuTemplate mainMenuTemplate{"MAIN", bar, true};

}  // namespace

const ui::MenuTemplate& mainMenu() {
  return mainMenuTemplate;
}

// Single commands are matched first, then the ranges of numbered items. MainWindow asks on the
// WM_COMMAND that follows F1 in a menu; a result of 0 opens no help, and the command is still not
// carried out.
std::uint32_t helpContextOf(int c) {
  using namespace command;
  switch (c) {
    case kExit:
      return 85;
    case kNewMidi:
      return 53;
    case kOpenMidi:
      return 64;
    case kSaveMidi:
      return 69;
    case kOpenEffect:
      return 50;
    case kCompileXpl:
      return 80;
    case kReloadEffect:
      return 51;
    case kAbout:
      return 149;
    // This is the help about the item itself; choosing the item opens kTipsContext, 261, instead.
    case kTips:
      return 5;
    case kRecordStart:
      return 117;
    case kRecordStop:
      return 128;
    case kPlayStart:
      return 133;
    case kPlayStop:
      return 144;
    case kRunEffect:
      return 272;
    case kPianoRoll:
      return 280;
    case kMidiMonitor:
      return 281;
    case kSetTempo:
      return 96;
    case kSetCmdChannel:
      return 101;
    case kExactTiming:
      return 113;
    case kReloadOnSave:
      return 114;
    default:
      break;
  }
  // Input device numbers end where output device numbers begin, at 150, so one test covers both:
  // 125 to 199.
  if (c >= kFirstInputDevice && c <= kLastOutputDevice) return 48;
  if ((c >= kFirstInputFilter && c <= kLastInputFilter) ||
      (c >= kFirstOutputFilter && c <= kLastOutputFilter))
    return 112;
  return 0;
}

}  // namespace quavette::shell
