// The xpl compiler: what its programs do when the real loader has loaded them
// and the engine runs them, what it reports for wrong sources, and that it
// keeps within the loader's limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/effect_fixture.hpp"
#include "xpl/xpl.hpp"

namespace quavette::xpl {
namespace {

using engine::EventSlot;
using testing::note;

// Compiles xpl sources held in memory and checks either what the resulting effect does in a
// running engine or which diagnostics come back. The fixture takes one source through compile,
// loadEffectText and the init entry into an engine of its own, so no state passes from one source
// to the next. A test then feeds it events and reads the queued outputs or a machine variable,
// after checking that the effect loaded. The tests of wrong sources call compile directly and
// search its diagnostics, joined into one text.
struct Compiled {
  // Has to stay declared before engine, which is constructed from it: members are initialised in
  // the order of their declaration.
  testing::RecordingHost host;
  ui::RecordingMessageBoxes boxes;
  engine::Engine engine{host};
  CompileResult result;
  bool loaded = false;

  explicit Compiled(const std::string& source) {
    result = compile(source, "t.xpl", "t.mpl");
    // After errors loaded stays false and the engine receives no effect, but result keeps the
    // diagnostics for errors().
    if (!result.ok()) return;
    engine.resetEngine();
    loaded = language::loadEffectText(engine, "t.mpl", result.mpl, boxes);
    // An initLabel of -1 stands for a program without an init entry. Whatever the init code plays
    // is cleared right after, so it never counts as output of a test's events.
    if (loaded && engine.program.initLabel != -1) engine.initEntry();
    host.queued.clear();
  }
  // Clearing the queue first makes the result the outputs of this one event. The engine itself is
  // not reset, so variables and the chosen preset carry over from one call to the next.
  std::vector<EventSlot> play(const EventSlot& e) {
    host.queued.clear();
    engine.noteEntry(e);
    return host.queued;
  }
  std::vector<EventSlot> on(int n, int v = 100) { return play(note(1000, 0x90, n, v)); }
  // Variables are numbered from 1 in the order of declaration, the same numbers the generated file
  // shows as V1, V2 and so on. Settings and array elements take numbers too, so a declaration put
  // in front of a checked variable shifts its index.
  float var(int i) const { return engine.machine.variables[static_cast<std::size_t>(i)]; }
  std::string errors() const {
    std::string out;
    for (const Diagnostic& d : result.diagnostics) out += formatDiagnostic("t.xpl", d) + "\n";
    return out;
  }
};

std::vector<int> notes(const std::vector<EventSlot>& events) {
  std::vector<int> out;
  for (const EventSlot& e : events) out.push_back(e.data1);
  return out;
}

// The value of an expression, as the compiled effect computes it: played as
// the velocity of one output (stored truncated into the register), and kept
// in a variable, read back from the machine.
struct ExpressionCase {
  const char* expression;
  float value;
};

TEST(XplCompiler, ExpressionsComputeAsTheEngineDoes) {
  // All cases run with n = 60, k = 12 and a[3] = 3, on an event at time 1000 with status 0x90 and
  // velocity 100. Some results are rules of the engine rather than plain arithmetic: division by
  // zero leaves the dividend (5 / 0 gives 5), mod never goes negative (-5 mod 12 gives 7),
  // channels count from 1, and 60.00000001 equals 60 because it rounds to the same 32-bit float.
  const ExpressionCase cases[] = {
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"10 - 4 - 3", 3},
      {"7 / 2", 3.5f},
      {"5 / 0", 5},
      {"-n + 1", -59},
      {"n mod 12", 0},
      {"(n + 7) mod 12", 7},
      {"-5 mod 12", 7},
      {"n > 59 and n < 61", 1},
      {"n < 59 or n > 70", 0},
      {"not (n == 60)", 0},
      {"n == 60.00000001", 1},
      {"n * 0.5 + n / 4", 45},
      {"k * 2", 24},
      {"velocity - 1", 99},
      {"channel", 1},
      {"status", 144},
      {"time / 10", 100},
      {"(n - 50) * (n - 58)", 20},
      {"a[3] + a[n - 57]", 6},
      {"2 - n - (1 - n)", 1},
  };
  for (const ExpressionCase& c : cases) {
    // x is declared first and so is variable 1, the one read back below. n and a[3] are set before
    // the expression because several cases use them.
    const std::string source = std::string("const k = 12\nvar x, n\narray a[10]\n") +
                               "on note\n  n = note\n  a[3] = 3\n  x = " + c.expression + "\nend\n";
    Compiled effect(source);
    ASSERT_TRUE(effect.loaded) << c.expression << "\n" << effect.errors() << effect.result.mpl;
    effect.on(60);
    EXPECT_FLOAT_EQ(effect.var(1), c.value) << c.expression << "\n" << effect.result.mpl;
  }
}

TEST(XplCompiler, ControlFlowPlaysTheRightNotes) {
  Compiled effect(R"(
var i
on note
  if note < 40
    play note = 1
  elif note < 50 then
    play note = 2
  elif note == 55 or note == 56
    play note = 3
  else
    i = 0
    while i < 10
      i += 1
      if i == 2 then continue_skip = 1
    end
  end
end
)");
  EXPECT_FALSE(effect.result.ok());  // continue_skip is undeclared
  EXPECT_NE(effect.errors().find("t.xpl:14:22: unknown name 'continue_skip'"), std::string::npos)
      << effect.errors();

  Compiled loops(R"(
var i
on note
  if note < 40
    play note = 1
  elif note < 50 then
    play note = 2
  elif note == 55 or note == 56
    play note = 3
  else
    i = 0
    while i < 10
      i += 1
      if i mod 2 == 1 then play note = note + i
      if i >= 5 then break
    end
  end
end
)");
  ASSERT_TRUE(loops.loaded) << loops.errors();
  EXPECT_EQ(notes(loops.on(30)), (std::vector<int>{1}));
  EXPECT_EQ(notes(loops.on(45)), (std::vector<int>{2}));
  EXPECT_EQ(notes(loops.on(56)), (std::vector<int>{3}));
  // From note 60 the odd values of i play 61, 63 and 65. At i = 5 the play comes before the break,
  // so 65 is still heard and 67 is not.
  EXPECT_EQ(notes(loops.on(60)), (std::vector<int>{61, 63, 65}));
}

TEST(XplCompiler, PlayWithChangesLeavesTheRegistersAsTheyWere) {
  Compiled effect(R"(
setting Delay = 240
on note
  play note = note + 7, velocity = velocity * 0.5, at time + delay
  play channel = 10
  play
  velocity = velocity / 3
  play status = 0x80
end
)");
  // The setting is declared as Delay and used as delay: names are matched without regard to case.
  ASSERT_TRUE(effect.loaded) << effect.errors();
  const auto out = effect.play(note(100, 0x91, 60, 90));
  // A fatal check, because the lines below index four outputs.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].data1, 67);
  EXPECT_EQ(out[0].data2, 45);
  // 100 + 240. The changes of a play hold for that output alone: note 67, velocity 45 and this
  // time are gone again when the third play repeats 60, 90 and 100.
  EXPECT_EQ(out[0].time, 340);
  // Changing the channel keeps the kind of message: 0x91 with channel 10 becomes 0x99, since
  // channel 1 is stored as 0 in the low four bits.
  EXPECT_EQ(out[1].status, 0x99);
  EXPECT_EQ(out[1].data1, 60);
  EXPECT_EQ(out[2].status, 0x91);
  EXPECT_EQ(out[2].data1, 60);
  EXPECT_EQ(out[2].data2, 90);
  EXPECT_EQ(out[2].time, 100);
  EXPECT_EQ(out[3].status, 0x80);
  // Unlike a change inside a play, the assignment `velocity = velocity / 3` lasts, so the next
  // play sends 90 / 3 = 30.
  EXPECT_EQ(out[3].data2, 30);
}

TEST(XplCompiler, ForEachEventRunsOverTheEventsPlayedSoFar) {
  // The engine's GOSUB ranges: the first for each after play sees the first
  // output, the second all outputs since.
  Compiled effect(R"(
on note
  play
  for each event
    play note = note + 12
  end
  for each event
    play note = note + 1
  end
end
)");
  ASSERT_TRUE(effect.loaded) << effect.errors();
  // The first loop sees only 60 and plays 72, and does not go on to visit that 72. The second sees
  // 60 and 72 and plays 61 and 73.
  EXPECT_EQ(notes(effect.on(60)), (std::vector<int>{60, 72, 61, 73}));
}

TEST(XplCompiler, PresetsBecomeKeyDefinitionsAndSetTheirSettings) {
  Compiled effect(R"(
description
  Two voices.
    Indented text keeps its words.
end
setting Interval, Level = 0.5
var presses
proc count
  presses += 1
end
on note
  play note = note + interval
end
preset C E "Third" interval = 4
preset C# G "Fifth" interval = 7, level = 0.75 do
  call count
end
)");
  ASSERT_TRUE(effect.loaded) << effect.errors();
  const engine::EffectProgram& p = effect.engine.program;
  ASSERT_EQ(p.keyDefCount, 2);
  // Command notes are stored as pitch classes, C being 0, so C# and G are 1 and 7. Index 1 is the
  // second preset in source order.
  EXPECT_EQ(p.keyDefs[1].note1, 1);
  EXPECT_EQ(p.keyDefs[1].note2, 7);
  EXPECT_EQ(p.keyDefs[1].text, "Fifth");
  // The names keep the spelling of the setting declaration, not the lower case used in the preset.
  EXPECT_EQ(p.keyDefs[1].paramNames[0], "Interval");
  EXPECT_EQ(p.keyDefs[1].paramNames[1], "Level");
  ASSERT_EQ(p.descriptionCount, 2);
  EXPECT_EQ(p.descriptionLines[1], "Indented text keeps its words.");
  EXPECT_EQ(notes(effect.on(60)), (std::vector<int>{64}));  // the first preset's value
  // Status 0x92 is a Note On on channel 3, the command channel. 61 and 67 have the pitch classes 1
  // and 7, so the two together choose the second preset, and the next note gives 60 + 7 = 67.
  effect.play(note(0, 0x92, 61, 100));
  effect.play(note(0, 0x92, 67, 100));
  EXPECT_EQ(notes(effect.on(60)), (std::vector<int>{67}));
  EXPECT_FLOAT_EQ(effect.var(2), 0.75f);
  EXPECT_FLOAT_EQ(effect.var(3), 1);  // the preset's own statements ran
}

TEST(XplCompiler, HarmonyAndBeatWorkThroughTheirInstructions) {
  Compiled effect(R"(
harmony h
var third
on init
  initharm(h)
end
on note
  calcharm(h)
  h.root = h.key + 1
  third = getharm(h, 3)
  beat = 2.9
end
)");
  ASSERT_TRUE(effect.loaded) << effect.errors();
  for (int n : {60, 62, 64, 65, 67, 69, 71}) effect.on(n);
  // The harmony takes the first two variables, which makes `third` number 3.
  EXPECT_FLOAT_EQ(effect.var(1), 5);  // key F: the lowest fifth of C major
  EXPECT_FLOAT_EQ(effect.var(3), 9);  // degree 3 of F (lydian of C major): A
  // The beat register holds whole numbers, so 2.9 is cut to 2, not rounded to 3.
  EXPECT_EQ(effect.engine.machine.beat, 2);
}

TEST(XplCompiler, GeneratedFileIsReadable) {
  Compiled effect("var level\non note\n  level = velocity * 2\n  play\nend\n");
  ASSERT_TRUE(effect.loaded);
  const std::string& mpl = effect.result.mpl;
  // rfind from position 0 matches only at the start, so the header must be the first thing in the
  // file. These three checks pin the exact text, and a change to the layout of the generated file
  // has to be made here too.
  EXPECT_EQ(mpl.rfind("# t.mpl - compiled by xpc from t.xpl", 0), 0u) << mpl;
  EXPECT_NE(mpl.find("#   V1           level\n"), std::string::npos) << mpl;
  EXPECT_NE(mpl.find("# 3: level = velocity * 2\nV=VEL 1\nV*= 1 2\n"), std::string::npos) << mpl;
}

struct ErrorCase {
  const char* source;
  const char* expected;  // "LINE:COLUMN: message"
};

TEST(XplCompiler, WrongSourcesGetTheirErrorsWithLineAndColumn) {
  // Lines and columns count from 1, and a column points at the offending word or sign. A block
  // that is never closed is reported where it opens, not at the end of the source.
  const ErrorCase cases[] = {
      {"on note\n  x = 1\nend\n", "2:3: unknown name 'x' (declare it with 'var x')"},
      {"var a\non note\n  if a = 1 then play\nend\n", "3:8: use == to compare ('=' assigns)"},
      {"on note\n  play\n", "1:1: missing 'end' for the 'on note' of line 1"},
      {"on note\nend\nend\n", "3:1: 'end' without a block to close"},
      {"play\n", "1:1: a statement outside any handler"},
      {"var x\n", "1:1: the effect has no 'on note' handler"},
      {"on note\nend\non note\nend\n", "3:1: a second 'on note' handler (the first is on line 1)"},
      {"var note\non note\nend\n", "1:5: 'note' is a word of the language"},
      {"var a, a\non note\nend\n", "1:8: 'a' is already declared on line 1"},
      {"setting s\non note\nend\npreset C C \"X\" s = 1\n",
       "4:1: a preset's two command notes must differ"},
      {"setting s\non note\nend\npreset C Db \"X\" s = 1\n", "4:10: expected a command note"},
      {"setting s\non note\nend\npreset C D \"Two words\"\n", "4:12: a caption is one word"},
      {"var v\non note\nend\npreset C D \"X\" v = 1\n", "4:16: 'v' is not a setting"},
      {"on note\n  call missing\nend\n", "2:8: unknown procedure 'missing'"},
      {"proc main\nend\non note\nend\n", "1:6: 'main' is the name of an entry point"},
      {"on note\n  break\nend\n", "2:3: 'break' outside a while loop"},
      {"var a\non note\n  a = a mod a\nend\n", "3:13: mod takes a positive constant"},
      {"array m[4]\non note\n  m[4] = 1\nend\n", "3:5: index 4 is outside m[0..3]"},
      {"var a\non note\n  a = 1 < 2 < 3\nend\n", "3:13: comparisons do not chain"},
      {"var a\non note\n  a = 1e39\nend\n", "3:7: this number is too large for a 32-bit float"},
      {"var a\non note\n  a = \"x\n", "3:7: this text has no closing \""},
      {"var a\non note\n  a = 2 $ 3\nend\n", "3:9: unexpected '$'"},
      {"on note\n  status *= 2\nend\n", "2:10: status cannot be multiplied or divided"},
      {"description\n  a\n", "1:1: missing 'end' for the description of line 1"},
      {"on beat\n  play note = 60\n  on note\nend\n",
       "1:1: missing 'end' for the 'on beat' of line 1"},
  };
  for (const ErrorCase& c : cases) {
    const CompileResult r = compile(c.source, "t.xpl", "t.mpl");
    ASSERT_FALSE(r.ok()) << c.source;
    std::string all;
    for (const Diagnostic& d : r.diagnostics)
      all += std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message + "\n";
    // The expected text may stand anywhere among the diagnostics, so further errors from the same
    // source do not fail the case.
    EXPECT_NE(all.find(c.expected), std::string::npos) << c.source << "\ngot:\n" << all;
    // A refused source gives no partial output.
    EXPECT_TRUE(r.mpl.empty());
  }
}

TEST(XplCompiler, EveryErrorOfARunUpToTwenty) {
  std::string source = "on note\n";
  for (int i = 0; i < 30; ++i) source += "  undeclared" + std::to_string(i) + " = 1\n";
  source += "end\n";
  const CompileResult r = compile(source, "t.xpl", "t.mpl");
  ASSERT_EQ(r.diagnostics.size(), static_cast<std::size_t>(kMaxErrors));
  EXPECT_EQ(r.diagnostics.front().line, 2);
  EXPECT_EQ(r.diagnostics.back().line, 21);
}

TEST(XplCompiler, LimitsOfTheEffectFileAreErrorsOfTheSource) {
  struct LimitCase {
    std::string source;
    const char* expected;
  };
  std::string many = "var a\non note\n";
  for (int i = 0; i < 801; ++i) many += "  a += 1\n";
  many += "end\n";
  std::string ifs = "var a\non note\n";
  // 1000 blocks, one more than the labels allowed. Their statements pass the instruction limit as
  // well, which is why the expected text for this source names no position.
  for (int i = 0; i < 1000; ++i) ifs += "  if a > 1\n    a = 1\n    a = 2\n  end\n";
  ifs += "end\n";
  std::string presets = "setting s\non note\nend\n";
  const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  for (int i = 0; i < 100; ++i)
    presets += std::string("preset ") + names[i / 11] + " " + names[(i / 11 + 1 + i % 11) % 12] +
               " \"P" + std::to_string(i) + "\" s = 1\n";
  std::string settings = "setting s0";
  for (int i = 1; i < 11; ++i) settings += ", s" + std::to_string(i);
  settings += "\non note\nend\npreset C D \"X\" s0 = 1";
  // The first setting of the preset starts at column 16 and each further one 8 columns later,
  // which puts the eleventh, s10, at column 96.
  for (int i = 1; i < 11; ++i) settings += ", s" + std::to_string(i) + " = 1";
  settings += "\n";
  std::string descriptions = "description\n";
  for (int i = 0; i < 10; ++i) descriptions += "line\n";
  descriptions += "end\non note\nend\n";
  const LimitCase cases[] = {
      {many, "803:1: the effect needs more than 800 instructions"},
      {ifs, "the effect needs more than 999 labels"},
      {presets, "103:1: an effect has at most 99 presets"},
      {settings, "4:96: a preset sets at most 10 settings"},
      {descriptions, "11:1: a description has at most 9 lines"},
      {"array a[4999]\nvar b\non note\nend\n", "2:5: out of variables"},
  };
  for (const LimitCase& c : cases) {
    const CompileResult r = compile(c.source, "t.xpl", "t.mpl");
    ASSERT_FALSE(r.ok()) << c.expected;
    std::string all;
    for (const Diagnostic& d : r.diagnostics)
      all += std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message + "\n";
    EXPECT_NE(all.find(c.expected), std::string::npos) << "got:\n" << all;
  }
  // Just within the limits, the effect loads.
  std::string full = "var a\non note\n";
  // One less than the 800 allowed, because the handler itself adds an instruction; the count
  // checked below is 799 + 1.
  for (int i = 0; i < 799; ++i) full += "  a += 1\n";
  full += "end\n";
  Compiled effect(full);
  EXPECT_TRUE(effect.loaded) << effect.errors();
  EXPECT_EQ(effect.engine.program.instructionCount, 800);
}

// The extension counts in either case, but it needs its dot: the bare name "xpl" is no source.
TEST(XplCompiler, ExtendedSourcesAreKnownByTheirName) {
  EXPECT_TRUE(isXplPath("a/echo.xpl"));
  EXPECT_TRUE(isXplPath("ECHO.XPL"));
  EXPECT_FALSE(isXplPath("echo.mpl"));
  EXPECT_FALSE(isXplPath("xpl"));
}

}  // namespace
}  // namespace quavette::xpl
