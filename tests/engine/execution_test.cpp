// Runs, control flow, the event table and the entry points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/effect_fixture.hpp"

namespace quavette::engine {
namespace {

using testing::EffectFixture;
using testing::note;

std::vector<int> notesOf(const std::vector<EventSlot>& events) {
  std::vector<int> out;
  for (const EventSlot& e : events) out.push_back(e.data1);
  return out;
}

struct Loaded : EffectFixture {
  explicit Loaded(const std::string& source) {
    if (!load("# test effect\n" + source)) ADD_FAILURE() << message();
  }
  std::vector<int> play(int noteNumber, int status = 0x90, int time = 0) {
    host.queued.clear();
    engine->noteEntry(note(time, status, noteNumber, 100));
    return notesOf(host.queued);
  }
};

TEST(Execution, ControlFlowTable) {
  const struct {
    const char* source;
    std::vector<int> outputs;  // note numbers handed over for note 60
  } cases[] = {
      // Two outputs in OUTMIDI order, the second 240 ticks later (checked below).
      {"LABEL MAIN\nOUTMIDI\nTIME+= 240\nOUTMIDI", {60, 60}},
      // A failing comparison skips exactly one instruction, a GOSUB or END too.
      {"LABEL MAIN\nNOTE> 70\nGOSUB S\nOUTMIDI\nEND\nLABEL S\nNOTE= 1\nOUTMIDI", {60}},
      {"LABEL MAIN\nNOTE> 70\nEND\nOUTMIDI", {60}},
      {"LABEL MAIN\nNOTE< 70\nEND\nOUTMIDI", {}},
      // A failing comparison as the last instruction ends the run.
      {"LABEL MAIN\nOUTMIDI\nNOTE> 70", {60}},
      // LABEL L directly followed by GOTO L does not loop.
      {"LABEL MAIN\nLABEL L\nGOTO L\nOUTMIDI", {60}},
      // GOTO forward and back.
      {"LABEL MAIN\nGOTO B\nLABEL A\nOUTMIDI\nEND\nLABEL B\nNOTE+= 1\nGOTO A", {61}},
      // END inside a GOSUB returns to the caller, which goes on.
      {"LABEL MAIN\nGOSUB S\nNOTE+= 2\nOUTMIDI\nEND\nLABEL S\nEND\nNOTE= 1\nOUTMIDI", {62}},
      // GOSUB before any output runs S once with the note's registers, which
      // MAIN sees unchanged afterwards.
      {"LABEL MAIN\nGOSUB S\nOUTMIDI\nEND\nLABEL S\nNOTE+= 10\nOUTMIDI", {70, 60}},
      // The range rules: the first GOSUB runs S on the first output, the
      // second on both outputs and on what the first GOSUB output.
      {"LABEL MAIN\nOUTMIDI\nNOTE+= 7\nOUTMIDI\nGOSUB S\nGOSUB S\nEND\n"
       "LABEL S\nNOTE+= 100\nOUTMIDI",
       {60, 67, 160, 160, 167, 260}},
      // Nested GOSUBs save and restore their own registers; a GOSUB loads the
      // stored event of its slot, not the registers as the caller left them.
      {"LABEL MAIN\nGOSUB A\nOUTMIDI\nEND\nLABEL A\nNOTE+= 1\nGOSUB B\nOUTMIDI\nEND\n"
       "LABEL B\nNOTE+= 1\nOUTMIDI",
       {61, 61, 60}},
      // A label after the last instruction runs nothing.
      {"LABEL MAIN\nGOSUB LAST\nOUTMIDI\nLABEL LAST", {60}},
  };
  for (const auto& c : cases) {
    Loaded f(c.source);
    EXPECT_EQ(f.play(60), c.outputs) << c.source;
    EXPECT_EQ(f.m().eventCount, 0) << c.source;
    EXPECT_EQ(f.m().rangeLast, -1) << c.source;
  }
  Loaded two("LABEL MAIN\nOUTMIDI\nTIME+= 240\nOUTMIDI");
  two.play(60, 0x90, 1000);
  ASSERT_EQ(two.host.queued.size(), 2u);
  EXPECT_EQ(two.host.queued[0].time, 1000);
  EXPECT_EQ(two.host.queued[1].time, 1240);
}

TEST(Execution, ResetClearsTheProgramButNotTheCommandState) {
  Loaded f("LABEL MAIN\nLABEL INIT\nLABEL BEATS\nLABEL MAPPER\nKEYDEF C D MAIN x p 9 5");
  f.m().cmdNoteState = 1;
  f.m().eventCount = 3;
  f.engine->resetEngine();
  for (float v : f.m().variables) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(f.m().eventCount, 0);
  EXPECT_EQ(f.p().mainLabel, -1);
  EXPECT_EQ(f.p().initLabel, -1);
  EXPECT_EQ(f.p().beatsLabel, -1);
  EXPECT_EQ(f.p().mapperLabel, -1);
  EXPECT_EQ(f.m().cmdNoteState, 1);
}

TEST(Execution, EventTableHoldsAtMost2046Outputs) {
  Loaded f("LABEL MAIN\nV= 1 3000\nLABEL LOOP\nOUTMIDI\nV-= 1 1\nV> 1 0\nGOTO LOOP");
  f.play(60);
  EXPECT_EQ(f.host.queued.size(), 2046u);
}

TEST(Execution, EntriesRunNothingWhileNotLoaded) {
  EffectFixture f;
  ASSERT_FALSE(f.load("# no main\nLABEL INIT\nOUTMIDI\nLABEL MAPPER\nOUTMIDI"));
  f.engine->noteEntry(note(0, 0x90, 60, 100));
  f.engine->initEntry();
  f.engine->mapperEntry(note(0, 0xB0, 7, 100));
  f.engine->beatsEntry(1);
  f.engine->commandNote(60);
  EXPECT_TRUE(f.host.queued.empty());
  EXPECT_TRUE(f.host.texts.empty());
}

TEST(Execution, InitAndMapperEntries) {
  Loaded f("LABEL MAIN\nEND\nLABEL INIT\nNOTE= 5\nOUTMIDI\nEND\nLABEL MAPPER\nDATA2*= 2\nOUTMIDI");
  f.engine->initEntry();
  ASSERT_EQ(f.host.queued.size(), 1u);
  EXPECT_EQ(f.host.queued[0], (EventSlot{0, 0, 5, 0, 0}));
  f.host.queued.clear();
  f.engine->mapperEntry(note(7, 0xB0, 7, 50));
  ASSERT_EQ(f.host.queued.size(), 1u);
  EXPECT_EQ(f.host.queued[0], (EventSlot{7, 0xB0, 7, 100, 0}));
}

TEST(Execution, BeatsRunsInBeatMode) {
  Loaded f(
      "LABEL MAIN\nEND\nLABEL BEATS\nV=TIME 1\nOUTMIDI\nNOTE+= 1\nOUTMIDI\nGOSUB S\nOUTMIDI\n"
      "END\nLABEL S\nNOTE+= 10");
  f.play(60, 0x90, 77);  // leaves the note's registers in the machine
  f.host.queued.clear();
  f.engine->beatsEntry(3);
  EXPECT_EQ(f.var(1), 1440.0f);
  // Each OUTMIDI reaches the queue at once with the registers of its moment;
  // the GOSUB's change stays.
  EXPECT_EQ(notesOf(f.host.queued), (std::vector<int>{60, 61, 71}));
  EXPECT_EQ(f.host.queued[0].time, 1440);
  EXPECT_EQ(f.m().registers.time, 77);
  EXPECT_EQ(f.m().registers.data1, 60);
  EXPECT_EQ(f.m().eventCount, 0);
}

TEST(Execution, CommandNotesSelectKeyDefinitions) {
  Loaded f(
      "LABEL MAIN\nOUTMIDI\nEND\nLABEL SEL\nV= 9 1\nNOTE= 90\nOUTMIDI\n"
      "KEYDEF C G SEL Select level 9 0");
  // Note-off or velocity 0 on the command channel is an ordinary note.
  EXPECT_EQ(f.play(61, 0x92 - 0x10), (std::vector<int>{61}));
  f.host.queued.clear();
  f.engine->noteEntry(note(0, 0x92, 62, 0));
  EXPECT_EQ(f.host.queued.size(), 1u);

  // C4 then G5: octaves do not matter.
  EXPECT_TRUE(f.play(60, 0x92).empty());
  EXPECT_EQ(f.host.texts.back(), "360:" + std::string(32, ' '));
  EXPECT_EQ(f.host.texts[f.host.texts.size() - 2], "80:Cmd Note 1 = C ");
  const int drawsBefore = f.host.draws;
  EXPECT_TRUE(f.play(79, 0x92).empty());
  EXPECT_EQ(f.host.texts.back(), "360:Cmd Note 2 = G ");
  EXPECT_EQ(f.var(9), 1.0f);
  EXPECT_EQ(f.host.draws, drawsBefore + 1);
  // Its output waits for the next note's flush, ahead of that note's own.
  EXPECT_EQ(f.play(64), (std::vector<int>{90, 64}));

  // The same pitch class twice, or an unknown pair: nothing runs.
  f.var(9) = 0;
  f.play(60, 0x92);
  f.play(72, 0x92);
  f.play(62, 0x92);
  f.play(67, 0x92);
  EXPECT_EQ(f.var(9), 0.0f);
  EXPECT_EQ(f.m().cmdNoteState, 0);
}

TEST(Execution, SaveInputAndRescreen) {
  Loaded f("LABEL MAIN\nSAVEIN\nRESCREEN\nNOTE== 61\nUNSAVEIN");
  const int draws = f.host.draws;
  f.play(60);
  EXPECT_EQ(f.m().saveInput, 1);
  EXPECT_EQ(f.host.draws, draws + 1);
  f.play(61);
  EXPECT_EQ(f.m().saveInput, 0);
  // Loading another effect keeps the flag.
  f.m().saveInput = 1;
  ASSERT_TRUE(f.load("#\nLABEL MAIN\n"));
  EXPECT_EQ(f.m().saveInput, 1);
}

TEST(Execution, EndlessRunsStopAndAreReportedOnce) {
  const char* sources[] = {
      "LABEL MAIN\nV+= 1 1\nGOTO MAIN",
      "LABEL MAIN\nGOSUB MAIN",
      "LABEL MAIN\nOUTMIDI\nGOSUB MAIN",
  };
  for (const char* source : sources) {
    Loaded f(source);
    f.play(60);
    f.play(60);
    ASSERT_EQ(f.host.stops.size(), 1u) << source;
    EXPECT_NE(f.host.stops[0].find("MAIN"), std::string::npos) << f.host.stops[0];
    EXPECT_EQ(f.m().eventCount, 0);
  }
}

// A GOSUB runs its label once per event of its range; each of those runs is
// work even when the label is empty, so fan-outs reach the bound too.
TEST(Execution, EveryLabelRunCountsTowardsTheBound) {
  const std::string fill =
      "LABEL MAIN\nV= 1 3000\nLABEL FILL\nOUTMIDI\nV-= 1 1\nV> 1 0\nGOTO FILL\n";
  const std::string runaways[] = {
      fill + "LABEL AGAIN\nGOSUB EMPTY\nGOTO AGAIN\nLABEL EMPTY",
      fill +
          "GOSUB A\nGOSUB A\nEND\nLABEL A\nGOSUB B\nGOSUB B\nEND\n"
          "LABEL B\nGOSUB C\nGOSUB C\nEND\nLABEL C",
  };
  for (const std::string& source : runaways) {
    Loaded f(source);
    f.play(60);
    ASSERT_EQ(f.host.stops.size(), 1u) << source;
    EXPECT_EQ(f.engine->executedInstructions(), kMaxRunInstructions);
    EXPECT_EQ(f.host.queued.size(), 2046u);  // what was output is still handed on
  }

  const struct {
    const char* source;
    std::int64_t work;
  } counted[] = {
      // The entry's run of MAIN, three OUTMIDIs, the first GOSUB and its one
      // run of E, the second GOSUB and its three runs of E.
      {"LABEL MAIN\nOUTMIDI\nOUTMIDI\nOUTMIDI\nGOSUB E\nGOSUB E\nEND\nLABEL E", 10},
      // The two costly harmony instructions count as what they cost.
      {"LABEL MAIN\nCALCHARM 1\nGETHARM 1 2 3", 1 + kCalcHarmWork + kGetHarmWork},
  };
  for (const auto& c : counted) {
    for (const std::int64_t bound : {c.work, c.work - 1}) {
      EffectFixture f;
      f.engine = std::make_unique<Engine>(f.host, bound);
      ASSERT_TRUE(f.load(std::string("#\n") + c.source));
      f.engine->noteEntry(note(0, 0x90, 60, 100));
      EXPECT_EQ(f.engine->executedInstructions(), bound) << c.source;
      EXPECT_EQ(f.host.stops.size(), bound == c.work ? 0u : 1u) << c.source << " " << bound;
    }
  }
}

TEST(Execution, AnEngineBuiltWithASmallerBoundStopsThere) {
  EffectFixture f;
  f.engine = std::make_unique<Engine>(f.host, 1000);
  ASSERT_TRUE(f.load("#\nLABEL MAIN\nV+= 1 1\nGOTO MAIN"));
  f.engine->noteEntry(note(0, 0x90, 60, 100));
  EXPECT_EQ(f.var(1), 500.0f);  // two instructions a round
  ASSERT_EQ(f.host.stops.size(), 1u);
  EXPECT_EQ(f.host.stops[0], "The run of label MAIN was stopped after 1000 instructions");
}

// The audio cycle's share: a run within the cap is the run without one; a
// run that needs more is cut short, hands nothing on, reports nothing, and
// made again without the cap from the machine as it was, gives the uncapped
// result. A run that stops at its own bound below the cap is reported.
TEST(Execution, ACapCutsARunShortWithoutAnythingHandedOn) {
  const struct {
    const char* source;
    bool beats;
  } effects[] = {
      // 3 instructions a round, 40 rounds, a note out each round.
      {"LABEL MAIN\nV= 1 40\nLABEL R\nOUTMIDI\nV-= 1 1\nV> 1 0\nGOTO R", false},
      // The same in beat mode, where OUTMIDI hands each event on at once.
      {"LABEL MAIN\nEND\nLABEL BEATS\nV= 1 40\nLABEL R\nOUTMIDI\nV-= 1 1\nV> 1 0\nGOTO R", true},
  };
  for (const auto& e : effects) {
    Loaded plain(e.source);
    const auto run = [&](Loaded& f) {
      if (e.beats) {
        f.engine->beatsEntry(1);
      } else {
        f.engine->noteEntry(note(0, 0x90, 60, 100));
      }
    };
    run(plain);
    const std::int64_t needed = plain.engine->lastRunInstructions();
    for (const std::int64_t cap : {needed, needed - 1, std::int64_t{5}}) {
      Loaded f(e.source);
      f.host.queued.clear();
      const EffectMachine before = f.m();
      f.engine->capRuns(cap);
      EXPECT_TRUE(f.engine->capBinds());
      run(f);
      const bool cut = cap < needed;
      EXPECT_EQ(f.engine->cutShort(), cut) << e.source << " " << cap;
      EXPECT_TRUE(f.host.stops.empty());
      if (!cut) {
        EXPECT_EQ(f.host.queued, plain.host.queued);
        continue;
      }
      if (!e.beats) {
        EXPECT_TRUE(f.host.queued.empty());
      }
      f.host.queued.clear();
      f.m() = before;
      f.engine->capRuns(-1);
      EXPECT_FALSE(f.engine->capBinds());
      run(f);
      EXPECT_FALSE(f.engine->cutShort());
      EXPECT_EQ(f.host.queued, plain.host.queued);
      EXPECT_EQ(f.var(1), plain.var(1));
    }
  }
  // The cap at or above the bound never binds: an endless run stops at its
  // bound and is reported as without a cap.
  Loaded endless("LABEL MAIN\nV+= 1 1\nGOTO MAIN");
  endless.engine->capRuns(kMaxRunInstructions);
  EXPECT_FALSE(endless.engine->capBinds());
  endless.play(60);
  EXPECT_FALSE(endless.engine->cutShort());
  EXPECT_EQ(endless.host.stops.size(), 1u);
}

}  // namespace
}  // namespace quavette::engine
