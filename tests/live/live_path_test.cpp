// The live path through the application on the virtual kit: the input
// dispatch (routes, the clock rule, the store before the effect, the flush
// once per message), the devices at start and by command, the filters and
// the beat message.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/live_fixture.hpp"

namespace quavette::live {
namespace {

using quavette::testing::LiveFixture;
using Rows = std::vector<std::vector<int>>;

// MAIN answers with velocity 1, MAPPER with velocity 2; the MAPPER keeps its
// TIME, STATUS and data in V1..V5. C D selects a key definition.
constexpr const char* kRouteEffect = R"(# routes
LABEL MAIN
VEL= 1
OUTMIDI
END
LABEL MAPPER
V=TIME 1
V=STATUS 2
V=DATA1 3
V=DATA2 4
V=DATA3 5
VEL= 2
OUTMIDI
END
LABEL PICK
V= 9 1
END
KEYDEF C D PICK Pick
)";

struct Recording : LiveFixture {
  Recording() {
    open();
    EXPECT_TRUE(load(kRouteEffect));
    app->recordStart();
    pump();
  }
  float var(int i) { return app->engine().machine.variables[static_cast<std::size_t>(i)]; }
};

TEST(InputDispatch, EachStatusTakesItsPath) {
  const struct {
    std::uint8_t status, data1, data2;
    Rows song;  // what the take holds afterwards: the stored note, then the answer
  } cases[] = {
      {0x90, 60, 0, {{0x90, 60, 0}, {0x90, 60, 1}}},    // velocity 0: a note
      {0x8F, 61, 64, {{0x8F, 61, 64}, {0x8F, 61, 1}}},  // Note Off, channel 16
      {0xA0, 62, 5, {{0xA0, 62, 5}, {0xA0, 62, 1}}},    // key pressure, channel 1: a note
      {0xA1, 62, 5, {{0xA1, 62, 2}}},                   // channel 2: the MAPPER
      {0xB0, 7, 90, {{0xB0, 7, 2}}},                    // control change: the MAPPER
      {0x92, 60, 100, {{0x92, 60, 100}}},               // command note: stored, no answer
  };
  for (const auto& c : cases) {
    Recording r;
    r.kit->receive(c.status, c.data1, c.data2);
    r.pump();
    EXPECT_EQ(r.song(), c.song) << std::hex << int(c.status);
  }
}

TEST(InputDispatch, CommandNotesSelectAKeyDefinition) {
  Recording r;
  std::vector<int> selected;
  r.app->setSelectionObserver([&](int k) { selected.push_back(k); });
  r.kit->receive(0x92, 48, 100);  // C
  r.kit->receive(0x92, 50, 100);  // D
  r.pump();
  EXPECT_EQ(selected, (std::vector<int>{0}));
  EXPECT_EQ(r.var(9), 1.0f);
  EXPECT_EQ(r.song(), (Rows{{0x92, 48, 100}, {0x92, 50, 100}}));
}

TEST(InputDispatch, MapperGetsTheDeltaMainTheRunningTime) {
  Recording r;
  r.kit->advanceTicks(30);
  r.kit->receive(0xB0, 7, 90);
  r.kit->advanceTicks(20);
  r.kit->receive(0x90, 60, 100);
  r.kit->receiveSysex(std::vector<std::uint8_t>{0xF0, 0x43, 0xF7});
  r.pump();
  EXPECT_EQ(r.app->livePath().currentTime, 50u);
  // The last MAPPER run was the sysex F7 byte: delta 0.
  EXPECT_EQ(r.var(1), 0.0f);
  EXPECT_EQ(r.var(2), 0xF0 - 143);  // STATUS reads as a channel value
  EXPECT_EQ(r.var(3), 0xF7);
  // The batch runs through the effect before the flush: the note is stored
  // at 50 first, then the answers leave earliest first: the sysex bytes' (at
  // their deltas, 0), the CC's (30) and the note's (50), each with delta 0.
  EXPECT_EQ(r.song(), (Rows{{0x90, 60, 100},
                            {0xF0, 0xF0, 2},
                            {0xF0, 0x43, 2},
                            {0xF0, 0xF7, 2},
                            {0xB0, 7, 2},
                            {0x90, 60, 1}}));
  const auto& song = r.app->song();
  EXPECT_EQ(song[0].time, 50u);
  EXPECT_EQ(song[1].time, 0u);
  EXPECT_EQ(song[2].time, 0u);
}

TEST(InputDispatch, WithoutAMapperOtherMessagesAreDroppedButTheirTimeCounts) {
  LiveFixture f;
  f.open();
  ASSERT_TRUE(f.load("# notes\nLABEL MAIN\nOUTMIDI\n"));
  f.app->recordStart();
  f.kit->advanceTicks(50);
  f.kit->receive(0xB0, 7, 90);
  f.kit->advanceTicks(30);
  f.kit->receive(0x90, 60, 100);
  f.pump();
  EXPECT_EQ(f.app->livePath().currentTime, 80u);
  EXPECT_EQ(f.song(), (Rows{{0x90, 60, 100}, {0x90, 60, 100}}));
  EXPECT_EQ(f.app->song()[0].time, 80u);
}

TEST(InputDispatch, TimingClockFollowsTheExternalTempo) {
  Recording r;
  std::vector<std::uint32_t> lookAheads;
  for (int i = 0; i < 14; ++i) {
    r.kit->advanceTicks(20);
    r.kit->receive(0xF8);
    r.pump();
    lookAheads.push_back(r.app->livePath().lookAhead);
  }
  // From 100, 0.3 * 20 + 0.7 * previous, truncated; the first interval is
  // measured from tick 0.
  EXPECT_EQ(lookAheads,
            (std::vector<std::uint32_t>{76, 59, 47, 38, 32, 28, 25, 23, 22, 21, 20, 20, 20, 20}));
  EXPECT_EQ(r.app->livePath().lastClockTime, 280u);
  EXPECT_EQ(r.var(2), 0xF8 - 143);  // and each clock went on to the MAPPER
}

// However slow (or stray) a clock, the look-ahead stays within 100 ticks, as
// without one: later events leave on their own time, not all at once.
TEST(InputDispatch, AnExternalClockCannotStretchTheLookAhead) {
  Recording r;
  r.app->queueEvent({2100, 0x90, 64, 90, 0});
  r.app->queueEvent({2101, 0x90, 65, 90, 0});
  r.kit->advanceTicks(2000);  // one clock after 2000 ticks: 1 BPM against 120
  r.kit->receive(0xF8);
  r.pump();
  EXPECT_EQ(r.app->livePath().lookAhead, 100u);
  EXPECT_EQ(r.sent(), (Rows{{2000, 0x90, 64, 90}}));
  EXPECT_EQ(r.app->outputQueue().lostOutput(), 0u);
}

// A peer's message with a data byte above 127 is dropped and counted; its
// time still counts. What an effect plays above 127 leaves as 127, as the
// file stores it, and a reset ends only the key that was played.
TEST(InputDispatch, OnlyValidMidiComesInAndGoesOut) {
  Recording r;
  r.kit->advanceTicks(10);
  r.kit->receive(0x90, 0xFF, 0xFF);
  r.kit->advanceTicks(5);
  r.kit->receive(0x90, 60, 100);
  r.pump();
  EXPECT_EQ(r.app->livePath().malformedInput, 1u);
  EXPECT_EQ(r.song(), (Rows{{0x90, 60, 100}, {0x90, 60, 1}}));
  EXPECT_EQ(r.app->song()[0].time, 15u);
  r.kit->clearSent();
  r.app->queueEvent({0, 0x90, 130, 200, 0});
  r.app->sendDue();
  r.app->recordStop();
  EXPECT_EQ(r.sent(),
            (Rows{{15, 0x90, 127, 127}, {15, 0xFC, 0, 0}, {15, 0x80, 60, 0}, {15, 0x80, 127, 0}}));
}

// Input that waited more than 100 ms for the program (it fell behind) is
// dropped and counted, the end of a note never; its time still counts.
TEST(InputDispatch, InputThatWaitedTooLongIsDroppedButNeverANoteOff) {
  Recording r;
  r.kit->receive(0x90, 60, 100);  // waits 97 ticks: 101 ms at 120 per minute
  r.kit->receive(0x80, 62, 0);    // ends a note: kept however late
  r.kit->advanceTicks(1);
  r.kit->receive(0x90, 63, 100);  // waits 96 ticks: 100 ms, still in time
  r.kit->advanceTicks(96);
  r.kit->receive(0x90, 64, 100);
  r.pump();
  EXPECT_EQ(r.app->livePath().staleInput, 1u);
  EXPECT_EQ(r.song(), (Rows{{0x80, 62, 0},
                            {0x90, 63, 100},
                            {0x90, 64, 100},
                            {0x80, 62, 1},
                            {0x90, 63, 1},
                            {0x90, 64, 1}}));
  EXPECT_EQ(r.app->livePath().currentTime, 97u);
}

// The keyboard goes with a chord held: the effect is handed the chord's
// note-offs, so its answers stop (and the take ends them); a note it plays
// of its own (INIT's) keeps sounding.
TEST(InputDispatch, AKeyboardThatGoesWithKeysDownLeavesNoAnswerSounding) {
  LiveFixture f;
  f.open();
  ASSERT_TRUE(
      f.load("# thru\nLABEL INIT\nSTATUS= 144\nNOTE= 40\nVEL= 90\nOUTMIDI\nEND\n"
             "LABEL MAIN\nOUTMIDI\n"));
  f.app->recordStart();
  f.kit->advanceTicks(10);
  f.kit->receive(0x90, 60, 100);
  f.kit->receive(0x90, 64, 100);
  f.kit->receive(0x90, 67, 100);
  f.kit->receive(0x80, 67, 0);
  f.pump();
  EXPECT_EQ(f.app->endGoneInput(), 0);  // still there
  f.kit->unplug(false);
  f.kit->clearSent();
  EXPECT_EQ(f.app->endGoneInput(), 2);
  EXPECT_EQ(f.app->endGoneInput(), 0);  // once
  EXPECT_EQ(f.sent(), (Rows{{10, 0x80, 60, 0}, {10, 0x80, 64, 0}}));
  const Rows take = f.song();
  EXPECT_EQ(Rows(take.end() - 4, take.end()),
            (Rows{{0x80, 60, 0}, {0x80, 64, 0}, {0x80, 60, 0}, {0x80, 64, 0}}));
  f.kit->clearSent();
  f.app->recordStop();
  EXPECT_EQ(f.sent(), (Rows{{10, 0xFC, 0, 0}, {10, 0x80, 40, 0}}));
}

TEST(InputDispatch, TempoChangeWhileRecordingReachesTheMapper) {
  Recording r;
  r.kit->advanceTicks(7);
  r.app->midiKit().SETTEMPO(r.app->devices().tempoClock, 0x0A1B2C);
  r.pump();
  EXPECT_EQ(r.var(1), 7.0f);
  EXPECT_EQ(r.var(2), -143.0f);  // status 0
  EXPECT_EQ(r.var(3), 0x0A);
  EXPECT_EQ(r.var(4), 0x1B);
  EXPECT_EQ(r.var(5), 0x2C);
}

TEST(InputDispatch, AMessageWithNoRecordStillSendsWhatIsDue) {
  Recording r;
  r.app->queueEvent({100, 0x90, 64, 90, 0});
  r.app->queueEvent({101, 0x90, 65, 90, 0});
  r.app->handleKitMessage({kit::kMidiInputMessage, 0, 0});
  EXPECT_EQ(r.sent(), (Rows{{0, 0x90, 64, 90}}));  // 0 + lookAhead 100
}

// Three notes drained by one message 963, each answered at once and again
// 1000 ticks later. Each answer at once names its own record's arrival (so a
// kit with frames times it from that record, not from the last of the batch),
// whether exact timing sends it before the next record or the flush after the
// batch does; without exact timing the later copies wait for the next batch
// and answer its input, with it they are handed to the kit with their tick.
TEST(InputDispatch, EachAnswerNamesTheArrivalOfTheRecordThatCausedIt) {
  using Answers = std::vector<std::pair<std::uint64_t, int>>;  // (arrival, key)
  const struct {
    bool exact;
    Answers answers;
  } cases[] = {
      {false, {{1, 60}, {2, 62}, {3, 64}, {4, 60}, {4, 62}, {4, 64}, {4, 65}}},
      // Exact timing hands out time-only records too: one at the start, one
      // every 20 ticks (the virtual kit numbers every record it hands out).
      {true, {{2, 60}, {3, 62}, {4, 64}, {55, 65}}},
  };
  for (const auto& c : cases) {
    LiveFixture f;
    f.open();
    f.app->setExactTiming(c.exact);
    ASSERT_TRUE(f.load("LABEL MAIN\nOUTMIDI\nTIME+= 1000\nOUTMIDI\nEND\n"));
    f.app->recordStart();
    f.pump();
    for (const std::uint8_t key : {std::uint8_t{60}, std::uint8_t{62}, std::uint8_t{64}})
      f.kit->receive(0x90, key, 100);
    f.pump();
    f.runUntil([&] { return f.kit->tick() >= 1000; }, 1100);
    f.kit->receive(0x90, 65, 100);
    f.pump();
    Answers answers;
    for (const auto& a : f.kit->answers()) answers.push_back({a.arrival, a.message.data1});
    EXPECT_EQ(answers, c.answers) << "exact " << c.exact;
    EXPECT_EQ(f.sent().size(), 7u) << "exact " << c.exact;  // 65's copy not yet due
    f.app->recordStop();
  }
}

TEST(InputDispatch, BurstBeyondTheInputQueueIsCountedNotCorrupted) {
  Recording r;
  for (int i = 0; i < 600; ++i) r.kit->receive(0xB0, 1, static_cast<std::uint8_t>(i % 128));
  EXPECT_EQ(r.app->midiKit().droppedInput(), 88u);
  r.pump();
  EXPECT_EQ(r.app->song().count, 512u);  // every record that was queued, in order
  for (std::uint32_t i = 0; i < 512; ++i) EXPECT_EQ(r.app->song()[i].data2, 2);
  EXPECT_EQ(r.var(4), static_cast<float>(511 % 128));
}

TEST(InputDispatch, AnOutputDeviceThatVanishesMidTakeLeavesTheTakeWhole) {
  Recording r;
  r.kit->receive(0x90, 60, 100);
  r.pump();
  r.kit->unplug(true);
  r.kit->receive(0x80, 60, 0);
  r.pump();
  EXPECT_EQ(r.song().size(), 4u);
  EXPECT_EQ(r.sent(), (Rows{{0, 0x90, 60, 1}}));
  r.app->recordStop();
}

// --- devices ---

TEST(Devices, PreferredDeviceAtStart) {
  const struct {
    const char* name;
    std::vector<std::string> inputs;
    std::int16_t settingsIndex;
    int failing;  // device that fails to open, -1: none
    int opened;   // -1: no port
    std::vector<int> checked;
    int boxes;
    int index;  // inputDeviceIndex afterwards: the preferred one
  } cases[] = {
      {"first by default", {"MIDI In", "Keys"}, -1, -1, 0, {125}, 0, 0},
      {"SB preferred", {"MIDI In", "SB Live! MIDI In"}, -1, -1, 1, {126}, 0, 1},
      {"last SB wins", {"SB One", "Other", "SB Two"}, -1, -1, 2, {127}, 0, 2},
      {"settings over SB", {"MIDI In", "SB Live! MIDI In"}, 0, -1, 0, {125}, 0, 0},
      {"settings index gone", {"MIDI In"}, 3, -1, -1, {}, 0, 3},
      {"next after a failure", {"MIDI In", "SB In", "Third"}, -1, 1, 2, {127}, 1, 1},
      {"every device fails", {"MIDI In"}, -1, 0, -1, {}, 1, 0},
      {"no device", {}, -1, -1, -1, {}, 0, 0},
  };
  for (const auto& c : cases) {
    LiveFixture f(kit::VirtualMidiKit::Config{c.inputs, {"Out"}});
    if (c.failing >= 0) f.kit->failOpen(false, c.failing, kit::kDeviceInUse);
    f.open(c.settingsIndex, -1);
    EXPECT_EQ(f.kit->openInputDevice(), c.opened) << c.name;
    EXPECT_EQ(f.app->devices().inputOpened, c.opened) << c.name;
    EXPECT_EQ(f.app->devices().inputPort != 0, c.opened >= 0) << c.name;
    std::vector<int> checked;
    for (int cmd : f.menus.checkedItems)
      if (cmd >= 125 && cmd < 150) checked.push_back(cmd);
    EXPECT_EQ(checked, c.checked) << c.name;
    ASSERT_EQ(static_cast<int>(f.boxes.shown.size()), c.boxes) << c.name;
    if (c.boxes > 0) {
      EXPECT_EQ(f.boxes.shown[0].caption, "quavette");
      EXPECT_EQ(f.boxes.shown[0].text, kit::openErrorText(kit::kDeviceInUse));
      EXPECT_EQ(f.boxes.shown[0].icon, ui::Icon::Error);
    }
    EXPECT_EQ(f.app->devices().inputDeviceIndex, c.index) << c.name;
  }
}

TEST(Devices, MenusAndFiltersAfterStart) {
  LiveFixture f(kit::VirtualMidiKit::Config{{"In A", "In B"}, {"Out A"}});
  f.open();
  EXPECT_EQ(f.menus.titles,
            (std::vector<std::string>{"&File", "&Settings", "&Record", "&Play", "&View",
                                      "&Input Device", "&Output Device", "&Help"}));
  EXPECT_EQ(f.menus.items[125], "&Input Device/In A");
  EXPECT_EQ(f.menus.items[126], "&Input Device/In B");
  EXPECT_EQ(f.menus.items[150], "&Output Device/Out A");
  // Only Start is blocked, and it has no item: no filter is checked.
  EXPECT_EQ(f.menus.checkedItems, (std::set<int>{125, 150}));
  kit::MidiKit& k = f.app->midiKit();
  EXPECT_EQ(k.GETMIDIINFILTERS(f.app->devices().inputPort), kit::kDefaultFilterWord);
  EXPECT_EQ(k.GETMIDIOUTFILTERS(f.app->devices().outputPort), kit::kDefaultFilterWord);
  EXPECT_EQ(k.GETRESOLUTION(f.app->devices().tempoClock), 480);
}

TEST(Devices, FilterTogglesAccumulate) {
  LiveFixture f;
  f.open();
  const kit::Handle in = f.app->devices().inputPort;
  const kit::Handle out = f.app->devices().outputPort;
  kit::MidiKit& k = f.app->midiKit();
  EXPECT_TRUE(f.app->liveCommand(400));  // Note Off
  EXPECT_TRUE(f.app->liveCommand(401));  // Note On
  EXPECT_EQ(k.GETMIDIINFILTERS(in), kit::kDefaultFilterWord | 3u);
  EXPECT_TRUE(f.menus.isChecked(400));
  EXPECT_TRUE(f.menus.isChecked(401));
  EXPECT_TRUE(f.app->liveCommand(400));
  EXPECT_EQ(k.GETMIDIINFILTERS(in), kit::kDefaultFilterWord | 2u);
  EXPECT_FALSE(f.menus.isChecked(400));
  EXPECT_EQ(k.GETMIDIOUTFILTERS(out), kit::kDefaultFilterWord);
  EXPECT_TRUE(f.app->liveCommand(521));  // System Reset on output
  EXPECT_EQ(k.GETMIDIOUTFILTERS(out), kit::kDefaultFilterWord | 1u << 21);
  EXPECT_FALSE(f.app->liveCommand(422));
  EXPECT_FALSE(f.app->liveCommand(201));
}

TEST(Devices, DeviceCommands) {
  LiveFixture f(kit::VirtualMidiKit::Config{{"In A", "In B", "In C"}, {"Out A", "Out B"}});
  f.open();
  f.app->liveCommand(401);  // a filter that the switch resets
  f.kit->failOpen(false, 2, kit::kNoMemory);

  EXPECT_TRUE(f.app->liveCommand(126));
  EXPECT_EQ(f.kit->openInputDevice(), 1);
  EXPECT_EQ(f.app->devices().inputDeviceIndex, 1);
  EXPECT_FALSE(f.menus.isChecked(125));
  EXPECT_TRUE(f.menus.isChecked(126));
  EXPECT_FALSE(f.menus.isChecked(401));
  EXPECT_EQ(f.app->midiKit().GETMIDIINFILTERS(f.app->devices().inputPort), kit::kDefaultFilterWord);
  EXPECT_EQ(f.settings.written, (std::vector<std::pair<int, int>>{{1, 0}}));

  // A failure: the box, no port, the chosen item as it was, the others off.
  f.menus.setChecked(127, true);
  EXPECT_TRUE(f.app->liveCommand(127));
  EXPECT_EQ(f.app->devices().inputPort, 0u);
  EXPECT_TRUE(f.menus.isChecked(127));
  EXPECT_FALSE(f.menus.isChecked(126));
  ASSERT_EQ(f.boxes.shown.size(), 1u);
  EXPECT_EQ(f.boxes.shown[0].caption, "quavette");
  EXPECT_EQ(f.boxes.shown[0].text, kit::openErrorText(kit::kNoMemory));
  EXPECT_EQ(f.app->devices().inputDeviceIndex, 1);
  EXPECT_EQ(f.settings.written.size(), 1u);

  EXPECT_TRUE(f.app->liveCommand(151));
  EXPECT_EQ(f.kit->openOutputDevice(), 1);
  EXPECT_TRUE(f.menus.isChecked(151));
  EXPECT_FALSE(f.menus.isChecked(150));
  EXPECT_EQ(f.settings.written.back(), (std::pair<int, int>{1, 1}));
}

TEST(Devices, SwitchingTheOutputSwitchesOffItsHeldNotes) {
  LiveFixture f(kit::VirtualMidiKit::Config{{"In"}, {"Out A", "Out B"}});
  f.open();
  ASSERT_TRUE(f.load("# pass\nLABEL MAIN\nOUTMIDI\n"));
  f.app->recordStart();
  f.kit->receive(0x90, 60, 100);
  f.pump();
  EXPECT_TRUE(f.app->liveCommand(151));  // Out A switches off what it holds
  EXPECT_EQ(f.kit->openOutputDevice(), 1);
  f.kit->receive(0x90, 62, 100);
  f.pump();
  f.app->recordStop();  // Stop, and the reset switches off Out B's note
  EXPECT_EQ(f.sent(), (Rows{{0, 0x90, 60, 100},
                            {0, 0x80, 60, 0},
                            {0, 0x90, 62, 100},
                            {0, 0xFC, 0, 0},
                            {0, 0x80, 62, 0}}));
}

TEST(Devices, BlockedMidiClockIsNotSentByTheRunningClock) {
  for (const bool blocked : {false, true}) {
    LiveFixture f;
    f.open();
    if (blocked) f.app->liveCommand(514);
    f.app->recordStart();
    f.kit->advanceTicks(100);
    EXPECT_EQ(f.sent(true).size(), blocked ? 0u : 5u) << blocked;
  }
}

TEST(Devices, BeatMessageDrawsAndRunsBeats) {
  LiveFixture f;
  f.open();
  ASSERT_TRUE(f.load("# beats\nLABEL MAIN\nEND\nLABEL BEATS\nV=BEAT 1\nBEAT= 10\nEND\n"));
  f.app->recordStart();
  f.surface.calls.clear();
  f.kit->advanceTicks(480);
  EXPECT_EQ(f.pump(), (std::vector<std::uint32_t>{kit::kOutputDoneMessage, kit::kBeatMessage}));
  EXPECT_EQ(f.surface.calls,
            (std::vector<std::string>{"text 275 69 fixed center \"   Beats = 1    \""}));
  EXPECT_EQ(f.app->engine().machine.variables[1], 1.0f);
  f.kit->advanceTicks(480);
  f.pump();
  // The effect set BEAT to 10: the display shows 11, beatCount is 2.
  EXPECT_EQ(f.surface.calls.back(), "text 275 69 fixed center \"   Beats = 11    \"");
  EXPECT_EQ(f.app->livePath().beatCount, 2);
}

TEST(Devices, TeardownClosesClockAndPortsAndSwitchesOffNotes) {
  LiveFixture f;
  f.open();
  ASSERT_TRUE(f.load("# pass\nLABEL MAIN\nOUTMIDI\n"));
  f.app->recordStart();
  f.kit->receive(0x93, 70, 100);
  f.pump();
  // The teardown does not stop the transport first: no Stop, but no note
  // left hanging either.
  live::closeDevices(f.app->devices(), f.app->midiKit());
  EXPECT_EQ(f.app->devices().tempoClock, 0u);
  EXPECT_EQ(f.app->devices().inputPort, 0u);
  EXPECT_EQ(f.app->devices().outputPort, 0u);
  EXPECT_EQ(f.sent(), (Rows{{0, 0x93, 70, 100}, {0, 0x83, 70, 0}}));
}

}  // namespace
}  // namespace quavette::live
