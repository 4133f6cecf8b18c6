// The effect loader: its messages in the order of its checks, the line-1
// rules, the limits, and outside input that must never crash it.
#include "language/loader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "support/effect_fixture.hpp"

namespace quavette::language {
namespace {

using testing::EffectFixture;
using testing::TempFile;

std::string repeat(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

TEST(Loader, Messages) {
  const struct {
    std::string source;
    std::string message;  // "" when the load succeeds
  } cases[] = {
      {"", "Your effect definition file must have a label MAIN"},
      {"# comment\nOUTMIDI\n", "Your effect definition file must have a label MAIN"},
      {"#\nLABEL MAIN\nGOTO nowhere # remark\n",
       "unknown label >NOWHERE< in line 3 \n:GOTO nowhere # remark\n\n"},
      {"#\nLABEL MAIN\n  outmidi\nFLY 1 2\n", "Syntax error in line 4\n-> FLY 1 2\n <-\n"},
      {"#\nLABEL MAIN\nV=10 1\n", "Syntax error in line 3\n-> V=10 1\n <-\n"},
      {"#\nLABEL MAIN\nKEYDEF c# C# MAIN x\n",
       "You Cannot use two time the same key\nKEYDEF c# C# MAIN x\n\nline : 3\n"},
      // The note check comes before the label check.
      {"#\nLABEL MAIN\nKEYDEF C C NOPE x\n",
       "You Cannot use two time the same key\nKEYDEF C C NOPE x\n\nline : 3\n"},
      // A KEYDEF cannot refer forward; a GOTO can.
      {"#\nKEYDEF C D LATER x\nLABEL MAIN\nLABEL LATER\n",
       "unknown label >LATER< in line 2 \n:KEYDEF C D LATER x\n\n"},
      {"#\nLABEL MAIN\nGOTO LATER\nLABEL LATER\n", ""},
      // A first-pass error is found before any second-pass error.
      {"#\nLABEL MAIN\nBAD\nKEYDEF E E MAIN x\n",
       "You Cannot use two time the same key\nKEYDEF E E MAIN x\n\nline : 4\n"},
      // GOTO with no operand looks up the empty name.
      {"#\nLABEL MAIN\nGOTO\n", "unknown label >< in line 3 \n:GOTO\n\n"},
      {"#\nLABEL\nLABEL MAIN\nGOTO\n", ""},
      // Line 1 holding a number is skipped, and line numbers still count it.
      {"1234 OUTMIDI\nLABEL MAIN\n#\n#\n#\n#\nBAD\n", "Syntax error in line 7\n-> BAD\n <-\n"},
      // A misspelt instruction on line 1 is not reported; on line 2 it is.
      {"OUTMIDDI\nLABEL MAIN\n", ""},
      {"#\nOUTMIDDI\nLABEL MAIN\n", "Syntax error in line 2\n-> OUTMIDDI\n <-\n"},
      {"#\nLABEL MAIN\r\nOUTMIDI\r\nEND\r\n", ""},
      {"#\nLABEL MAIN\nEND\n\x1aGARBAGE\n", ""},
  };
  for (const auto& c : cases) {
    EffectFixture f;
    const bool loaded = f.load(c.source);
    EXPECT_EQ(loaded, c.message.empty()) << c.source;
    EXPECT_EQ(f.message(), c.message) << c.source;
    EXPECT_LE(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.m().notLoaded != 0, !loaded);
    if (!f.boxes.shown.empty()) {
      EXPECT_EQ(f.boxes.shown[0].caption, "Quavette");
      EXPECT_EQ(f.boxes.shown[0].icon, ui::Icon::Stop);
    }
  }
}

TEST(Loader, LineOneRules) {
  const struct {
    const char* source;
    int instructions;
    int mainTarget;
  } cases[] = {
      {"LABEL MAIN\nOUTMIDI\n", 1, 0},  // a LABEL on line 1 counts
      {"1234 LABEL X\nLABEL MAIN\nOUTMIDI\n", 1, 0},
      {"0x10 anything\nLABEL MAIN\nOUTMIDI\n", 1, 0},
      {"OUTMIDI\nLABEL MAIN\nOUTMIDI\n", 1, 0},  // an instruction on line 1 counts nothing
      {"0\nLABEL MAIN\nOUTMIDI\n", 1, 0},
      {"#\nOUTMIDI\nLABEL MAIN\nOUTMIDI\n", 2, 1},
  };
  for (const auto& c : cases) {
    EffectFixture f;
    ASSERT_TRUE(f.load(c.source)) << c.source << f.message();
    EXPECT_EQ(f.p().instructionCount, c.instructions) << c.source;
    EXPECT_EQ(f.p().labelTargets[static_cast<std::size_t>(f.p().mainLabel)], c.mainTarget);
    EXPECT_TRUE(f.p().instructions[static_cast<std::size_t>(c.instructions)].isTerminator());
  }
}

TEST(Loader, LabelsAndSpecialLabels) {
  EffectFixture f;
  ASSERT_TRUE(
      f.load("#\nlabel main\nOUTMIDI\nLABEL Init\nLABEL MAIN\nLABEL beats\nLABEL MAPPER\n"));
  EXPECT_EQ(f.p().labelCount, 5);
  EXPECT_EQ(f.p().mainLabel, 2);  // the later MAIN counts
  EXPECT_EQ(f.p().initLabel, 1);
  EXPECT_EQ(f.p().beatsLabel, 3);
  EXPECT_EQ(f.p().mapperLabel, 4);
  EXPECT_EQ(f.p().labelTargets[4], 1);  // after the last instruction: the terminator

  EffectFixture g;
  ASSERT_TRUE(g.load("#\nLABEL MAIN\nGOTO MAIN\nLABEL MAIN\n"));
  EXPECT_EQ(g.p().instructions[0].operand1, 0.0f);  // a GOTO finds the first MAIN
}

TEST(Loader, Limits) {
  EffectFixture f;
  EXPECT_TRUE(f.load("#\nLABEL MAIN\n" + repeat("OUTMIDI\n", 800)));
  EXPECT_EQ(f.p().instructionCount, 800);
  EffectFixture g;
  EXPECT_FALSE(g.load("#\nLABEL MAIN\n" + repeat("OUTMIDI\n", 801)));
  EXPECT_EQ(g.message(), "Too many instructions in this mpl file (800 max)");

  std::string labels = "#\nLABEL MAIN\n";
  for (int i = 1; i < 999; ++i) labels += "LABEL L" + std::to_string(i) + "\n";
  EffectFixture h;
  EXPECT_TRUE(h.load(labels)) << h.message();
  EXPECT_EQ(h.p().labelCount, 999);
  EffectFixture k;
  EXPECT_FALSE(k.load(labels + "LABEL ONE_TOO_MANY\n"));
  EXPECT_EQ(k.message(), "Too many label");

  // The 100th and later key definitions are checked and set their values,
  // but only 99 are kept; description lines stop at 9.
  std::string keys = "#\nLABEL MAIN\n";
  for (int i = 1; i <= 101; ++i)
    keys += "KEYDEF C D MAIN k p " + std::to_string(i) + " " + std::to_string(i) + ".5\n";
  keys += repeat("DESCRIPT text\n", 11) + "DESCRIPT last\n";
  EffectFixture m;
  ASSERT_TRUE(m.load(keys)) << m.message();
  EXPECT_EQ(m.p().keyDefCount, 99);
  EXPECT_EQ(m.var(101), 101.5f);
  EXPECT_EQ(m.p().descriptionCount, 9);
}

TEST(Loader, KeyDefinitionsAndDescriptions) {
  EffectFixture f;
  ASSERT_TRUE(
      f.load("#\nLABEL MAIN\nLABEL SEL\n"
             "KEYDEF c g sel Echo Delay 10 240 Level 0x0B 0.8 Stop 5000 9 After 12 1\n"
             "KEYDEF Db E SEL Ten " +
             [] {
               std::string t;
               for (int i = 0; i < 11; ++i)
                 t += "p" + std::to_string(i) + " " + std::to_string(20 + i) + " 1 ";
               return t;
             }() +
             "\nKEYDEF C D SEL Later Delay 10 480\n"
             "DESCRIPT  two spaces\nDESCRIPT\n\tdescript\ttab kept \t\n"));
  const auto& k0 = f.p().keyDefs[0];
  EXPECT_EQ(k0.note1, 0);
  EXPECT_EQ(k0.note2, 7);
  EXPECT_EQ(k0.label, 1);
  EXPECT_EQ(k0.text, "Echo");
  EXPECT_EQ(k0.paramVariables[0], 10);
  EXPECT_EQ(k0.paramVariables[1], 11);
  EXPECT_EQ(k0.paramVariables[2], -1);  // 5000 ends the list
  EXPECT_EQ(k0.paramNames[1], "Level");
  EXPECT_EQ(f.var(11), 0.8f);
  EXPECT_EQ(f.var(12), 0.0f);    // after the end of the list: ignored
  EXPECT_EQ(f.var(10), 480.0f);  // the later KEYDEF overrides
  const auto& k1 = f.p().keyDefs[1];
  EXPECT_EQ(k1.note1, 0);  // flats read as C
  EXPECT_EQ(k1.paramVariables[9], 29);
  EXPECT_EQ(f.var(30), 0.0f);  // the eleventh triple is ignored
  EXPECT_EQ(f.p().descriptionCount, 3);
  EXPECT_EQ(f.p().descriptionLines[0], " two spaces");
  EXPECT_EQ(f.p().descriptionLines[1], "");
  EXPECT_EQ(f.p().descriptionLines[2], "tab kept");
}

TEST(Loader, FailedLoadRunsNothingAndKeepsWhatPassOneStored) {
  EffectFixture f;
  ASSERT_FALSE(f.load("#\nDESCRIPT hello\nLABEL MAIN\nLABEL INIT\nOUTMIDI\nBAD\n"));
  EXPECT_EQ(f.p().descriptionCount, 1);
  EXPECT_EQ(f.host.draws, 1);  // the loader draws between its passes
  f.engine->initEntry();
  f.engine->noteEntry(testing::note(0, 0x90, 60, 100));
  EXPECT_TRUE(f.host.queued.empty());

  EffectFixture g;
  ASSERT_FALSE(g.load("#\nOUTMIDI\n"));
  EXPECT_EQ(g.host.draws, 0);  // no MAIN: the view is not drawn by the loader
}

TEST(Loader, OutsideInputNeverCrashes) {
  EffectFixture missing;
  EXPECT_FALSE(language::loadEffect(*missing.engine, "/nonexistent/x.mpl", missing.boxes));
  EXPECT_EQ(missing.message(), "Cannot read /nonexistent/x.mpl");

  TempFile dir("");
  EffectFixture directory;
  EXPECT_FALSE(language::loadEffect(*directory.engine, dir.dir(), directory.boxes));
  EXPECT_EQ(directory.message(), "Cannot read " + dir.dir());
  // A named pipe with no writer: refused at once, not waited on.
  const std::string pipe = dir.dir() + "/pipe.mpl";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EffectFixture fifo;
  EXPECT_FALSE(language::loadEffect(*fifo.engine, pipe, fifo.boxes));
  EXPECT_EQ(fifo.message(), "Cannot read " + pipe);
  ::unlink(pipe.c_str());

  // Random bytes: a load either succeeds silently or fails with exactly one
  // box, and leaves nothing half loaded (the fuzzer goes further).
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::string garbage(1 + random() % 5000, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    EffectFixture f;
    const bool loaded = f.load("#\nLABEL MAIN\n" + garbage);
    EXPECT_EQ(f.boxes.shown.size(), loaded ? 0u : 1u) << "round " << round;
    EXPECT_EQ(f.m().notLoaded, loaded ? 0 : 1) << "round " << round;
    f.engine->noteEntry(testing::note(0, 0x90, 60, 100));
  }

  // Megabyte lines read as pieces; every piece is a syntax error or a comment.
  EffectFixture big;
  EXPECT_FALSE(big.load("#\nLABEL MAIN\n" + std::string(3'000'000, 'Z') + "\n"));
  EXPECT_EQ(big.message(), "Syntax error in line 3\n-> " + std::string(999, 'Z') + " <-\n");
  EffectFixture blank;
  EXPECT_TRUE(blank.load("#\nLABEL MAIN\n" + std::string(3'000'000, ' ') + "\nOUTMIDI\n"));
  EXPECT_EQ(blank.p().instructionCount, 1);

  EffectFixture nul;
  EXPECT_TRUE(nul.load(std::string("#\nLABEL MAIN\nOUTMIDI\0garbage\n", 29))) << nul.message();
}

}  // namespace
}  // namespace quavette::language
