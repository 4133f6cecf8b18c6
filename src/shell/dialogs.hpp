#pragma once
// The program's three dialogs: the resources "ABOUT", "TEMPO" and "CHAN" in
// dialog units, and their procedures.
//
//   ABOUTPROC  closes on Ok only; Escape leaves the box open.
//   TEMPOPROC  shows the clock's tempo in beats per minute ("%3.2f" of
//              60000000 / tempo); Ok with an edited text sets the tempo to
//              60000000 / the number typed, truncated. Ok without an edit
//              keeps the tempo exactly.
//   CHANPROC   shows the command channel ("%3d"); Ok with an edited text sets
//              it to the number typed.
// Both edits are read as their first line, at most 9 characters, and must be
// a number in the dialog's range and nothing else (blanks around it and a
// '+' allowed): anything else is refused with kTempoRule or kChannelRule,
// and the dialog stays open with the text selected for retyping.
#include <cstdint>
#include <functional>

#include "ui/dialog.hpp"

namespace quavette::shell {

inline constexpr int kTempoEdit = 175;
inline constexpr int kChannelEdit = 176;
inline constexpr std::size_t kEditLineRoom = 9;
inline constexpr double kMinTempoBpm = 1;
inline constexpr double kMaxTempoBpm = 1000;
inline constexpr const char* kTempoRule =
    "The tempo must be a number of beats per minute from 1 to 1000.";
inline constexpr const char* kChannelRule =
    "The command channel must be a whole number from 1 to 16.";

const ui::DialogTemplate& aboutDialog();
const ui::DialogTemplate& tempoDialog();
const ui::DialogTemplate& channelDialog();

// The tempo in microseconds per quarter note for a text typed in the Tempo
// dialog; 0 when the text is refused.
std::uint32_t tempoFromText(std::string_view text);
// The command channel for a text typed in the Cmd Channel dialog; 0 when the
// text is refused.
std::int16_t channelFromText(std::string_view text);

class AboutProcedure final : public ui::DialogProcedure {
 public:
  bool handle(ui::DialogControls& dialog, std::uint32_t message, std::uint32_t wParam) override;
};

// The clock as the Tempo dialog sees it (GETTEMPO, SETTEMPO).
struct TempoAccess {
  std::function<std::uint32_t()> get;
  std::function<void(std::uint32_t)> set;
};

class TempoProcedure final : public ui::DialogProcedure {
 public:
  explicit TempoProcedure(TempoAccess clock) : clock_(std::move(clock)) {}
  bool handle(ui::DialogControls& dialog, std::uint32_t message, std::uint32_t wParam) override;

 private:
  TempoAccess clock_;
};

class ChannelProcedure final : public ui::DialogProcedure {
 public:
  explicit ChannelProcedure(std::int16_t& commandChannel) : channel_(&commandChannel) {}
  bool handle(ui::DialogControls& dialog, std::uint32_t message, std::uint32_t wParam) override;

 private:
  std::int16_t* channel_;
};

// The exported names of the procedures.
bool ABOUTPROC(ui::DialogControls& dialog, std::uint32_t message, std::uint32_t wParam);
bool TEMPOPROC(ui::DialogControls& dialog, std::uint32_t message, std::uint32_t wParam,
               const TempoAccess& clock);
bool CHANPROC(ui::DialogControls& dialog, std::uint32_t message, std::uint32_t wParam,
              std::int16_t& commandChannel);

}  // namespace quavette::shell
