// Exact timing on the virtual kit: the time-only records move the running time
// without reaching the effect, later output sounds on its own tick, the take
// keeps every event at its own time, and a take played live equals the
// offline run over the same input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/live_fixture.hpp"
#include "support/offline_take.hpp"
#include "transport/take_notes.hpp"
#include "ui/headless/recording_message_boxes.hpp"

namespace quavette::live {
namespace {

using quavette::testing::LiveFixture;
using quavette::testing::Played;
using quavette::testing::Rows;

const std::string kEcho = std::string(QUAVETTE_EXAMPLES_DIR) + "/echo.mpl";

struct ExactLive : LiveFixture {
  explicit ExactLive(bool exact = true) {
    open();
    app->setExactTiming(exact);
  }
  // Plays each message at its tick, pumping as the program would, then lets
  // the clock run `tail` ticks more.
  void play(const std::vector<Played>& input, std::uint32_t tail) {
    for (const Played& p : input) {
      advanceTo(p.tick);
      kit->receive(p.status, p.data1, p.data2);
      pump();
    }
    advanceTo(kit->tick() + tail);
    pump();
  }
  void advanceTo(std::uint32_t tick) {
    while (kit->tick() < tick) {
      kit->advanceTicks(1);
      pump();
    }
  }
  // The song as (absolute tick, status, data1, data2).
  Rows take() const { return quavette::testing::songRows(app->song()); }
  Rows sentNotes() const {
    Rows rows;
    for (const auto& row : sent())
      if ((row[1] & 0xE0) == 0x80) rows.push_back(row);
    return rows;
  }
};

// A note at 10 held until 100: the echo's repeats (240 ticks apart) sound on
// their ticks with exact timing; without it, with no more input, only the
// note itself and its end leave the queue.
TEST(ExactTiming, EchoRepeatsSoundOnTheirTicksAndTheTakeKeepsThem) {
  const std::vector<Played> input = {{10, 0x90, 60, 100}, {100, 0x80, 60, 0}};
  {
    ExactLive f;
    ASSERT_TRUE(f.app->openEffect(kEcho));
    f.app->recordStart();
    f.play(input, 1500);
    const Rows notes = f.sentNotes();
    std::vector<int> onTicks, offTicks;
    for (const auto& row : notes) (row[1] == 0x90 ? onTicks : offTicks).push_back(row[0]);
    EXPECT_EQ(onTicks, (std::vector<int>{10, 250, 490, 730, 970}));
    EXPECT_EQ(offTicks, (std::vector<int>{100, 340, 580, 820, 1060}));
    // The take: the answers, each at its own time (echo.mpl plays the note
    // itself, and its INIT's UNSAVEIN keeps the played note out).
    const Rows take = f.take();
    ASSERT_EQ(take.size(), 10u);
    EXPECT_EQ(take[0], (std::vector<int>{10, 0x90, 60, 100}));
    std::vector<int> times;
    for (const auto& row : take) times.push_back(row[0]);
    EXPECT_EQ(times, (std::vector<int>{10, 100, 250, 340, 490, 580, 730, 820, 970, 1060}));
    f.app->recordStop();
  }
  {
    ExactLive f(false);
    ASSERT_TRUE(f.app->openEffect(kEcho));
    f.app->recordStart();
    f.play(input, 1500);
    EXPECT_EQ(f.sentNotes(), (Rows{{10, 0x90, 60, 100}, {100, 0x80, 60, 0}}));
    f.app->recordStop();
  }
}

// MAIN answers with velocity 1, the MAPPER with velocity 2 and keeps its TIME.
constexpr const char* kTimeEffect = R"(# time
LABEL MAIN
V=TIME 2
VEL= 1
OUTMIDI
END
LABEL MAPPER
V=TIME 1
VEL= 2
OUTMIDI
END
)";

TEST(ExactTiming, TimeOnlyRecordsMoveTheTimeButReachNoEntry) {
  ExactLive f;
  ASSERT_TRUE(f.load(kTimeEffect));
  f.app->recordStart();
  f.kit->advanceTicks(45);  // time-only records at 0, 20, 40
  f.pump();
  EXPECT_EQ(f.app->livePath().currentTime, 40u);
  EXPECT_TRUE(f.app->song().count == 0);  // nothing stored, no entry ran
  f.kit->receive(0xB0, 7, 90);
  f.kit->advanceTicks(30);  // 60: a time-only record
  f.kit->receive(0x90, 60, 100);
  f.pump();
  const auto var = [&](int i) { return f.app->engine().machine.variables[std::size_t(i)]; };
  EXPECT_EQ(var(1), 45.0f);  // the delta since the start, not since the record at 40
  EXPECT_EQ(var(2), 75.0f);  // MAIN: the running time
  EXPECT_EQ(f.take(), (Rows{{45, 0xB0, 7, 2}, {75, 0x90, 60, 100}, {75, 0x90, 60, 1}}));

  // Switched off during the take: the records still queued wait, uncounted,
  // for the next real record, whose MAPPER delta covers them.
  f.kit->advanceTicks(50);  // records at 80, 100, 120 (queued before the switch)
  f.app->setExactTiming(false);
  f.pump();
  EXPECT_EQ(f.app->livePath().currentTime, 75u);
  f.kit->advanceTicks(10);
  f.kit->receive(0xB0, 7, 91);
  f.pump();
  EXPECT_EQ(f.app->livePath().currentTime, 135u);
  EXPECT_EQ(var(1), 60.0f);
  f.app->recordStop();
}

// What was handed to the kit and not reached at Record Stop is stored once
// (each at its own time) and never sent again by a later take.
TEST(ExactTiming, StopStoresWhatWasHandedAndTheNextTakeSendsItNoMore) {
  ExactLive f;
  ASSERT_TRUE(f.load("# late\nLABEL MAIN\nTIME+= 50\nOUTMIDI\n"));
  f.app->recordStart();
  f.play({{10, 0x90, 60, 100}}, 15);  // the answer at 60 was handed at 20
  f.app->recordStop();
  // The stop ends the note in the take, at the take's end.
  EXPECT_EQ(f.take(), (Rows{{10, 0x90, 60, 100}, {60, 0x90, 60, 100}, {60, 0x80, 60, 0}}));
  EXPECT_TRUE(f.sentNotes().empty());  // discarded by the stop before its tick
  EXPECT_TRUE(f.app->outputQueue().empty());
  f.app->recordStart();
  f.play({}, 200);
  EXPECT_TRUE(f.sentNotes().empty());
  f.app->recordStop();
}

// A take played live with exact timing and the offline run over the same
// input give the same song: the same events at the same times, in the same
// order; echo.mpl's repeats come long after their note, mapper.mpl's MAPPER
// places its output by the sum of its deltas, over gaps that time-only
// records fill, and an INIT that plays at tick 0 and later opens both once.
// What the rules make differ is left out: the offline run has no clock, so
// BEATS never runs in it and the BEAT register stays 0; and it stores what is
// due within 100000 ticks of its last event, where a take ends at Record Stop
// (the tail here covers both), and Record Stop ends there the notes the take
// leaves sounding.
TEST(ExactTiming, ALiveTakeEqualsTheOfflineRun) {
  const std::vector<Played>& input = quavette::testing::kTakeInput;
  const quavette::testing::TempFile initPlays(
      "# init plays\nLABEL INIT\nSTATUS= 144\nNOTE= 40\nVEL= 90\nOUTMIDI\nTIME= 48\n"
      "OUTMIDI\nEND\nLABEL MAIN\nOUTMIDI\nTIME+= 30\nOUTMIDI\nEND\n");
  const std::string examples = std::string(QUAVETTE_EXAMPLES_DIR) + "/";
  for (const std::string& effect :
       {examples + "echo.mpl", examples + "mapper.mpl", initPlays.path()}) {
    SCOPED_TRACE(effect);
    ExactLive live;
    ASSERT_TRUE(live.app->openEffect(effect));
    live.app->recordStart();
    live.play(input, 4000);
    live.app->recordStop();

    const Rows take = live.take();
    ASSERT_FALSE(take.empty());
    const Rows expected = quavette::testing::offlineTake(effect, input, take.back()[0]);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(take, expected);
  }
}

}  // namespace
}  // namespace quavette::live
