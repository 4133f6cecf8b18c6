#include "shell/dialogs.hpp"

#include <gtest/gtest.h>

#include <map>

#include "shell/main_menu.hpp"
#include "ui/window_messages.hpp"

namespace quavette::shell {
namespace {

// An open dialog as a procedure sees it, with the user's edits made by hand.
class FakeDialog final : public ui::DialogControls {
 public:
  void setText(int id, std::string_view text) override {
    texts[id] = std::string(text);
    modified[id] = false;
  }
  bool isModified(int id) const override { return modified.count(id) && modified.at(id); }
  std::string firstLine(int id, std::size_t maxChars) const override {
    const std::string& t = texts.at(id);
    return t.substr(0, std::min(t.find('\n'), maxChars));
  }
  void endDialog(int result) override {
    ended = true;
    code = result;
  }
  void type(int id, std::string text) {
    texts[id] = std::move(text);
    modified[id] = true;
  }
  std::map<int, std::string> texts;
  std::map<int, bool> modified;
  bool ended = false;
  int code = -1;
};

struct Clock {
  std::uint32_t tempo = 500000;
  int sets = 0;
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
  clock.tempo = 0;
  TempoProcedure proc(clock.access());
  FakeDialog d;
  proc.handle(d, ui::WM_INITDIALOG, 0);
  EXPECT_EQ(d.texts[kTempoEdit], "0.00");
}

TEST(TempoDialog, TextsThatGiveNoTempoSetNothing) {
  struct Case {
    const char* text;
    std::uint32_t tempo;  // 0: nothing is set
  };
  const Case cases[] = {
      {"70", 857142},
      {"120", 500000},
      {"  60.5xyz", 991735},
      {"+30", 2000000},
      {"1e2", 600000},
      {"0", 0},
      {"-5", 0},
      {"", 0},
      {"abc", 0},
      {"nan", 0},
      {"inf", 0},
      {"999999999", 0},
      {"0.0000001", 0},
      {"0.014", 4285714285},
      {"0.0139", 0},
      {"0.02", 3000000000},
      {"60000000", 1},
      {"60000001", 0},
      {"1\n2", 60000000},
  };
  for (const Case& c : cases) EXPECT_EQ(tempoFromText(c.text), c.tempo) << c.text;
}

TEST(TempoDialog, OnlyTheFirstNineCharactersAreRead) {
  Clock clock;
  TempoProcedure proc(clock.access());
  FakeDialog d;
  proc.handle(d, ui::WM_INITDIALOG, 0);
  d.type(kTempoEdit, "    120.5");  // nine characters: 120.5
  proc.handle(d, ui::WM_COMMAND, ui::IDOK);
  EXPECT_EQ(clock.tempo, 497925u);
  d.type(kTempoEdit, "     12050");  // the tenth character is cut: 1205
  proc.handle(d, ui::WM_COMMAND, ui::IDOK);
  EXPECT_EQ(clock.tempo, 49792u);
}

TEST(ChannelDialog, ChannelsOutside1To16Become3) {
  struct Case {
    const char* text;
    std::int16_t channel;
  };
  const Case cases[] = {{"16", 16},
                        {"17", 3},
                        {"  5", 5},
                        {"1", 1},
                        {"0", 3},
                        {"-4", 3},
                        {"", 3},
                        {"x", 3},
                        {"7b", 7},
                        {"+9", 9},
                        {"99999999999999", 3},
                        {"000000016", 16}};
  for (const Case& c : cases) {
    std::int16_t channel = 8;
    ChannelProcedure proc(channel);
    FakeDialog d;
    proc.handle(d, ui::WM_INITDIALOG, 0);
    EXPECT_EQ(d.texts[kChannelEdit], "  8");
    d.type(kChannelEdit, c.text);
    proc.handle(d, ui::WM_COMMAND, ui::IDOK);
    EXPECT_EQ(channel, c.channel) << c.text;
  }
}

TEST(ChannelDialog, OkWithoutAnEditAndCancelKeepTheChannel) {
  std::int16_t channel = 12;
  ChannelProcedure proc(channel);
  FakeDialog d;
  proc.handle(d, ui::WM_INITDIALOG, 0);
  proc.handle(d, ui::WM_COMMAND, ui::IDOK);
  EXPECT_EQ(channel, 12);
  d.type(kChannelEdit, "2");
  proc.handle(d, ui::WM_COMMAND, ui::IDCANCEL);
  EXPECT_EQ(channel, 12);
}

TEST(AboutDialog, OnlyOkClosesIt) {
  AboutProcedure proc;
  FakeDialog d;
  EXPECT_TRUE(proc.handle(d, ui::WM_INITDIALOG, 0));
  EXPECT_FALSE(proc.handle(d, ui::WM_COMMAND, ui::IDCANCEL));
  EXPECT_FALSE(d.ended);
  EXPECT_TRUE(proc.handle(d, ui::WM_COMMAND, ui::IDOK));
  EXPECT_TRUE(d.ended);
}

TEST(HelpTable, ContextsOfTheMenuItems) {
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
