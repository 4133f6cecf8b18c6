#pragma once
// The menu bar "MAIN" and the command numbers of its items, and the help
// table: the help context of each menu item, shown when F1 is pressed on it.
//
// Top-level positions once the device menus are inserted at window creation:
// 0 "&File", 1 "&Settings", 2 "&Record", 3 "&Play", 4 "&View",
// 5 "&Input Device", 6 "&Output Device", 7 "&Help".
#include <cstdint>

#include "ui/menu_template.hpp"

namespace quavette::shell {

namespace command {
inline constexpr int kExit = 101;
inline constexpr int kNewMidi = 102;
inline constexpr int kOpenMidi = 103;
inline constexpr int kSaveMidi = 104;
inline constexpr int kOpenEffect = 105;
inline constexpr int kCompileXpl = 106;
inline constexpr int kReloadEffect = 107;       // the effect opened last, read again
inline constexpr int kFirstInputDevice = 125;   // 125 + n: input device n
inline constexpr int kFirstOutputDevice = 150;  // 150 + n: output device n
inline constexpr int kLastOutputDevice = 199;   // room for 50 output devices
inline constexpr int kAbout = 201;
inline constexpr int kTips = 203;
inline constexpr int kFirstInputFilter = 400;  // 400 + bit
inline constexpr int kLastInputFilter = 421;
inline constexpr int kFirstOutputFilter = 500;  // 500 + bit
inline constexpr int kLastOutputFilter = 521;
inline constexpr int kRecordStart = 550;
inline constexpr int kRecordStop = 551;
inline constexpr int kPlayStart = 552;
inline constexpr int kPlayStop = 553;
inline constexpr int kRunEffect = 556;
inline constexpr int kPianoRoll = 570;    // View > Piano Roll
inline constexpr int kMidiMonitor = 571;  // View > MIDI Monitor
inline constexpr int kSetTempo = 606;
inline constexpr int kSetCmdChannel = 607;
inline constexpr int kExactTiming = 608;   // checked: exact timing on
inline constexpr int kReloadOnSave = 609;  // checked: each save of the effect file reloads it
}  // namespace command

namespace menu_position {
inline constexpr int kFile = 0;
inline constexpr int kSettings = 1;
inline constexpr int kRecord = 2;
inline constexpr int kPlay = 3;
inline constexpr int kView = 4;
inline constexpr int kInputDevice = 5;
inline constexpr int kOutputDevice = 6;
inline constexpr int kHelp = 7;  // after the insertion of the device menus
}  // namespace menu_position

// The resource "MAIN", "&Help" at the right end.
const ui::MenuTemplate& mainMenu();

// The help context of a command for F1 on its menu item; 0 for none.
std::uint32_t helpContextOf(int command);

// The context "&Give me some tips..." opens when chosen.
inline constexpr std::uint32_t kTipsContext = 261;

}  // namespace quavette::shell
