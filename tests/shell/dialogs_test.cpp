/*
 * Drives the tempo, channel and about dialog procedures without a window, and checks the table
 * from menu commands to help contexts. A dialog test sends WM_INITDIALOG so that the procedure
 * fills its field, may change the field with type(), then sends WM_COMMAND with a button's id.
 * FakeDialog records texts, refusals and the end of the dialog, and Clock records tempo changes.
 * The modified flag links the two steps: OK writes a value back only after an edit.
 */
#include "shell/dialogs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shell/main_menu.hpp"
#include "ui/window_messages.hpp"

namespace quavette::shell {
namespace {

// An open dialog as a procedure sees it, with the user's edits made by hand.
class FakeDialog final : public ui::DialogControls {
 public:
  // Text set by the procedure clears the flag, as it is no edit by the user. Without this, OK
  // straight after opening would count as a change.
  void setText(int id, std::string_view text) override {
    texts[id] = std::string(text);
    modified[id] = false;
  }
  // The count comes first because at() throws for a control that has had no text yet.
  bool isModified(int id) const override { return modified.count(id) && modified.at(id); }
  std::string firstLine(int id, std::size_t maxChars) const override {
    const std::string& t = texts.at(id);
    // Without a newline find() gives npos, so maxChars is the smaller, and substr stops at the end
    // of a shorter text.
    return t.substr(0, std::min(t.find('\n'), maxChars));
  }
  void endDialog(int result) override {
    ended = true;
    code = result;
  }
  void refuse(int id, std::string_view message) override { refused.emplace_back(id, message); }
  void type(int id, std::string text) {
    texts[id] = std::move(text);
    modified[id] = true;
  }
  std::map<int, std::string> texts;
  std::map<int, bool> modified;
  std::vector<std::pair<int, std::string>> refused;
  bool ended = false;
  // Starts at -1 so that a 0 can only have come from endDialog.
  int code = -1;
};

// Tempo is in microseconds per beat: 60000000 / 500000 = 120 beats per minute. `sets` counts the
// writes, which also reveals one that stores the same value again.
struct Clock {
  std::uint32_t tempo = 500000;
  int sets = 0;
  // Both functions hold a pointer to this object, so the clock must outlive the procedure; the
  // tests declare it first.
  TempoAccess access() {
    return {[this] { return tempo; },
            [this](std::uint32_t t) {
              tempo = t;
              ++sets;
            }};
  }
};

TEST(TempoDialog, ShowsBeatsPerMinuteAndSetsTheTruncatedTempo) {
  Clock clock;
  TempoProcedure proc(clock.access());
  FakeDialog d;
  EXPECT_TRUE(proc.handle(d, ui::WM_INITDIALOG, 0));
  EXPECT_EQ(d.texts[kTempoEdit], "120.00");
  d.type(kTempoEdit, "70");
  EXPECT_TRUE(proc.handle(d, ui::WM_COMMAND, ui::IDOK));
  EXPECT_TRUE(d.ended);
  EXPECT_EQ(d.code, 0);
  // 60000000 / 70 is 857142.86, and the fraction is dropped, not rounded.
  EXPECT_EQ(clock.tempo, 857142u);
}

TEST(TempoDialog, OkWithoutAnEditKeepsTheTempoExactly) {
  Clock clock;
  clock.tempo = 700001;  // shown rounded, as 85.71, which would give 700035
  TempoProcedure proc(clock.access());
  FakeDialog d;
  proc.handle(d, ui::WM_INITDIALOG, 0);
  EXPECT_EQ(d.texts[kTempoEdit], "85.71");
  proc.handle(d, ui::WM_COMMAND, ui::IDOK);
  EXPECT_EQ(clock.tempo, 700001u);
  EXPECT_EQ(clock.sets, 0);
}

TEST(TempoDialog, CancelAndEscapeCloseWithoutSetting) {
  Clock clock;
  TempoProcedure proc(clock.access());
  FakeDialog d;
  proc.handle(d, ui::WM_INITDIALOG, 0);
  d.type(kTempoEdit, "70");
  EXPECT_TRUE(proc.handle(d, ui::WM_COMMAND, ui::IDCANCEL));
  EXPECT_TRUE(d.ended);
  EXPECT_EQ(clock.sets, 0);
  EXPECT_FALSE(proc.handle(d, ui::WM_COMMAND, 175));  // other controls are not handled
}

TEST(TempoDialog, AClockWithoutTempoStillOpens) {
  Clock clock;
  // Zero would be the divisor in the conversion to beats per minute, so it needs an answer of its
  // own: 0.00.
  clock.tempo = 0;
  TempoProcedure proc(clock.access());
  FakeDialog d;
  proc.handle(d, ui::WM_INITDIALOG, 0);
  EXPECT_EQ(d.texts[kTempoEdit], "0.00");
}

TEST(TempoDialog, OnlyWholeNumbersInTheRangeAreTaken) {
  struct Case {
    const char* text;
    std::uint32_t tempo;  // 0: refused
  };
  // The whole text must be one number from 1 to 1000, both ends included; spaces around it, a plus
  // sign, a fraction and an exponent are fine. " 60.5 " gives 60000000 / 60.5 = 991735.5, cut to
  // 991735. Zero can mean refused because the fastest accepted tempo is still 60000.
  const Case cases[] = {
      {"70", 857142},  {"120", 500000}, {" 60.5 ", 991735}, {"+30", 2000000}, {"1e2", 600000},
      {"1", 60000000}, {"1000", 60000}, {"12abc", 0},       {"60.5xyz", 0},   {"0", 0},
      {"-5", 0},       {"", 0},         {"  ", 0},          {"abc", 0},       {"nan", 0},
      {"inf", 0},      {"0.99", 0},     {"1000.01", 0},     {"1 2", 0},       {"1\n2", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(tempoFromText(c.text), c.tempo) << c.text;
}

TEST(TempoDialog, ARefusedTextKeepsTheDialogOpenAndSetsNothing) {
  Clock clock;
  TempoProcedure proc(clock.access());
  FakeDialog d;
  proc.handle(d, ui::WM_INITDIALOG, 0);
  d.type(kTempoEdit, "12abc");
  EXPECT_TRUE(proc.handle(d, ui::WM_COMMAND, ui::IDOK));
  EXPECT_FALSE(d.ended);
  EXPECT_EQ(clock.sets, 0);
  ASSERT_EQ(d.refused.size(), 1u);
  EXPECT_EQ(d.refused[0].first, kTempoEdit);
  EXPECT_EQ(d.refused[0].second, kTempoRule);
  // Four spaces and 120.5 make exactly nine characters, so nothing is lost: 60000000 / 120.5 gives
  // 497925. The same procedure accepts it after the refusal, so a refused text leaves no lasting
  // state.
  d.type(kTempoEdit, "    120.5");  // the first nine characters are read
  proc.handle(d, ui::WM_COMMAND, ui::IDOK);
  EXPECT_TRUE(d.ended);
  EXPECT_EQ(clock.tempo, 497925u);
}

TEST(ChannelDialog, OnlyWholeNumbersFrom1To16AreTaken) {
  struct Case {
    const char* text;
    std::int16_t channel;  // 0: refused, the channel stays 8
  };
  const Case cases[] = {{"16", 16},        {"  5", 5},
                        {"1", 1},          {"+9", 9},
                        {"000000016", 16}, {"17", 0},
                        {"0", 0},          {"-4", 0},
                        {"", 0},           {"x", 0},
                        {"7b", 0},         {"2.9", 0},
                        {"31", 0},         {"99999999999999", 0}};
  for (const Case& c : cases) {
    std::int16_t channel = 8;
    // The procedure writes the accepted number straight into this variable, so it must outlive the
    // procedure. A refusal leaves the 8 in place.
    ChannelProcedure proc(channel);
    FakeDialog d;
    proc.handle(d, ui::WM_INITDIALOG, 0);
    // The number is padded to three characters, and typed text with leading spaces, such as "  5",
    // is read back just as well.
    EXPECT_EQ(d.texts[kChannelEdit], "  8");
    d.type(kChannelEdit, c.text);
    proc.handle(d, ui::WM_COMMAND, ui::IDOK);
    EXPECT_EQ(channel, c.channel == 0 ? 8 : c.channel) << c.text;
    // Closing and refusing exclude each other: an accepted text ends the dialog with no message, a
    // refused one leaves it open with exactly one.
    EXPECT_EQ(d.ended, c.channel != 0) << c.text;
    EXPECT_EQ(d.refused.size(), c.channel == 0 ? 1u : 0u) << c.text;
  }
}

TEST(ChannelDialog, OkWithoutAnEditAndCancelKeepTheChannel) {
  std::int16_t channel = 12;
  ChannelProcedure proc(channel);
  FakeDialog d;
  proc.handle(d, ui::WM_INITDIALOG, 0);
  proc.handle(d, ui::WM_COMMAND, ui::IDOK);
  EXPECT_EQ(channel, 12);
  // Marks the field as edited, so the channel is kept because of Cancel and not for want of a
  // change.
  d.type(kChannelEdit, "2");
  proc.handle(d, ui::WM_COMMAND, ui::IDCANCEL);
  EXPECT_EQ(channel, 12);
}

TEST(AboutDialog, OnlyOkClosesIt) {
  AboutProcedure proc;
  FakeDialog d;
  EXPECT_TRUE(proc.handle(d, ui::WM_INITDIALOG, 0));
  // Cancel is reported as not handled and the dialog stays open, unlike in the tempo dialog, where
  // it closes.
  EXPECT_FALSE(proc.handle(d, ui::WM_COMMAND, ui::IDCANCEL));
  EXPECT_FALSE(d.ended);
  EXPECT_TRUE(proc.handle(d, ui::WM_COMMAND, ui::IDOK));
  EXPECT_TRUE(d.ended);
}

TEST(HelpTable, ContextsOfTheMenuItems) {
  // Neighbouring commands show where a context stops: 421 gives 112 but 422 gives 0, and 553 gives
  // 144 but 554 gives 0. A command without a context gives 0 and not an error.
  const std::pair<int, std::uint32_t> cases[] = {
      {101, 85},  {102, 53},  {103, 64},  {104, 69},  {105, 50},  {106, 80},  {125, 48},
      {149, 48},  {150, 48},  {199, 48},  {201, 149}, {203, 5},   {400, 112}, {421, 112},
      {500, 112}, {521, 112}, {550, 117}, {551, 128}, {552, 133}, {553, 144}, {556, 272},
      {606, 96},  {607, 101}, {0, 0},     {422, 0},   {554, 0},   {999, 0}};
  for (const auto& [command, context] : cases)
    EXPECT_EQ(helpContextOf(command), context) << command;
}

}  // namespace
}  // namespace quavette::shell
