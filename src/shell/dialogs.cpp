/*
 * Describes three dialogs as constant control tables and answers their messages. WM_INITDIALOG
 * writes the current value into the edit field; OK parses the field, stores the result and closes,
 * while Cancel closes without storing. The two parsers return 0 for text they do not accept, and
 * the procedures then refuse the field and leave the dialog open. The handle() methods at the end
 * only bind each procedure to the clock or channel it changes.
 */
#include "shell/dialogs.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "ui/window_messages.hpp"

namespace quavette::shell {

namespace {

using ui::ControlKind;
using ui::DialogControl;

// The table has no Cancel button, and ABOUTPROC accepts no command but IDOK.
constexpr std::array<DialogControl, 5> aboutControls = {{
    {ControlKind::Static, -1, "Quavette 1.4", 53, 14, 76, 10},
    {ControlKind::Static, -1, "Quavette Interpreter for live effects", 17, 35, 140, 12},
    {ControlKind::Static, -1, "MIDI services by the Quavette MIDI kit,", 17, 63, 140, 22},
    {ControlKind::Static, -1, "written for Quavette on Linux", 17, 80, 140, 10},
    {ControlKind::DefaultButton, ui::IDOK, "Ok", 69, 95, 24, 14},
}};

// The clock holds the tempo between 10 and 1000 (TempoClock::clampTempo); the
// line under the field says so.
constexpr std::array<DialogControl, 7> tempoControls = {{
    {ControlKind::Edit, kTempoEdit, "", 50, 26, 31, 12},
    {ControlKind::Static, -1, "Tempo:", 16, 27, 27, 8},
    {ControlKind::Static, -1, "(Beats", 87, 24, 23, 8},
    {ControlKind::Static, -1, "Per Minute)", 87, 32, 38, 8},
    {ControlKind::Static, -1, "From 10 to 1000", 16, 50, 110, 16},
    {ControlKind::DefaultButton, ui::IDOK, "Ok", 30, 70, 24, 14},
    {ControlKind::Button, ui::IDCANCEL, "Cancel", 87, 70, 24, 14},
}};

constexpr std::array<DialogControl, 6> channelControls = {{
    {ControlKind::Edit, kChannelEdit, "", 50, 26, 31, 12},
    {ControlKind::Static, -1, "Channel:", 16, 27, 27, 8},
    {ControlKind::Static, -1, "(1-16)", 87, 27, 27, 8},
    {ControlKind::Static, -1, "MIDI cmd Channel Number", 16, 50, 110, 16},
    {ControlKind::DefaultButton, ui::IDOK, "Ok", 30, 70, 24, 14},
    {ControlKind::Button, ui::IDCANCEL, "Cancel", 87, 70, 24, 14},
}};

constexpr ui::DialogTemplate aboutTemplate{"ABOUT", "About Quavette", 66, 58, 166,
                                           110,     aboutControls};
constexpr ui::DialogTemplate tempoTemplate{"TEMPO", "Set Tempo", 18, 18, 142, 92, tempoControls};
constexpr ui::DialogTemplate channelTemplate{"CHAN", "Set Cmd Channel", 18, 18, 142,
                                             92,     channelControls};

// Spelled out rather than left to std::isspace, which depends on the locale and is undefined for
// negative char values.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

const ui::DialogTemplate& aboutDialog() {
  return aboutTemplate;
}
const ui::DialogTemplate& tempoDialog() {
  return tempoTemplate;
}
const ui::DialogTemplate& channelDialog() {
  return channelTemplate;
}

namespace {

// The text without the blanks around it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::uint32_t tempoFromText(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double bpm = 0;
  // from_chars reads the number as written, whatever the locale; the whole
  // text must be that number.
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), bpm, std::chars_format::general);
  // from_chars also reads "inf" and "nan". A NaN would pass both range comparisons, so it needs
  // the isfinite test.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(bpm) || bpm < kMinTempoBpm || bpm > kMaxTempoBpm)
    return 0;
  return static_cast<std::uint32_t>(std::trunc(60000000.0 / bpm));
}

// Accepts digits only, so "1.5" and "-3" give 0, while leading zeros do no harm: "016" runs
// through 0, 1 and 16.
std::int16_t channelFromText(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // Leaving at the first value above 16 keeps a long row of digits from overflowing: the value
    // is at most 16 before each step, so at most 169 after it.
    if (value > 16) return 0;
  }
  return static_cast<std::int16_t>(value);  // 0 is refused as it is
}

bool ABOUTPROC(ui::DialogControls& dialog, std::uint32_t message, std::uint32_t wParam) {
  if (message == ui::WM_INITDIALOG) return true;
  if (message == ui::WM_COMMAND && wParam == ui::IDOK) {
    dialog.endDialog(0);
    return true;
  }
  return false;
}

bool TEMPOPROC(ui::DialogControls& dialog, std::uint32_t message, std::uint32_t wParam,
               const TempoAccess& clock) {
  if (message == ui::WM_INITDIALOG) {
    const std::uint32_t t = clock.get();
    // No clock reports 0: show 0.00 rather than a division by zero.
    const double bpm = t == 0 ? 0.0 : 60000000.0 / static_cast<double>(t);
    char text[32];
    // to_chars writes no terminator, so one byte is held back for it. A clock value of 500000
    // shows as 120.00.
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text - 1, bpm, std::chars_format::fixed, 2);
    *end = '\0';
    dialog.setText(kTempoEdit, ec == std::errc() ? text : "");
    return true;
  }
  if (message != ui::WM_COMMAND) return false;
  if (wParam == ui::IDOK) {
    // An untouched field is not read back, because its text is rounded to two decimals. A clock at
    // 500001 shows 120.00, and parsing that would move it to 500000.
    if (dialog.isModified(kTempoEdit)) {
      const std::uint32_t t = tempoFromText(dialog.firstLine(kTempoEdit, kEditLineRoom));
      if (t == 0) {
        // Returns without endDialog and before the clock is set, so the old tempo stays in force
        // while the user corrects the text.
        dialog.refuse(kTempoEdit, kTempoRule);
        return true;
      }
      clock.set(t);
    }
    dialog.endDialog(0);
    return true;
  }
  if (wParam == ui::IDCANCEL) {
    dialog.endDialog(0);
    return true;
  }
  return false;
}

bool CHANPROC(ui::DialogControls& dialog, std::uint32_t message, std::uint32_t wParam,
              std::int16_t& commandChannel) {
  if (message == ui::WM_INITDIALOG) {
    char text[16];
    // The width of 3 puts blanks before a short number, as in "  3"; channelFromText trims them if
    // the user edits the field around them.
    std::snprintf(text, sizeof text, "%3d", commandChannel);
    dialog.setText(kChannelEdit, text);
    return true;
  }
  if (message != ui::WM_COMMAND) return false;
  if (wParam == ui::IDOK) {
    if (dialog.isModified(kChannelEdit)) {
      const std::int16_t channel = channelFromText(dialog.firstLine(kChannelEdit, kEditLineRoom));
      // 0 can stand for a refusal because the accepted channels start at 1.
      if (channel == 0) {
        dialog.refuse(kChannelEdit, kChannelRule);
        return true;
      }
      commandChannel = channel;
    }
    dialog.endDialog(0);
    return true;
  }
  // Nothing has to be undone here, since commandChannel is written only after OK with an accepted
  // number.
  if (wParam == ui::IDCANCEL) {
    dialog.endDialog(0);
    return true;
  }
  return false;
}

bool AboutProcedure::handle(ui::DialogControls& dialog, std::uint32_t message,
                            std::uint32_t wParam) {
  return ABOUTPROC(dialog, message, wParam);
}

bool TempoProcedure::handle(ui::DialogControls& dialog, std::uint32_t message,
                            std::uint32_t wParam) {
  return TEMPOPROC(dialog, message, wParam, clock_);
}

// An accepted channel is written straight through channel_, which must therefore point to a live
// value whenever a message arrives.
bool ChannelProcedure::handle(ui::DialogControls& dialog, std::uint32_t message,
                              std::uint32_t wParam) {
  return CHANPROC(dialog, message, wParam, *channel_);
}

}  // namespace quavette::shell
