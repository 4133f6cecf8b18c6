// Record, Play and Stop through the application on the virtual kit: the
// order of each start and stop, the menus, the feeding of the output's timed
// queue window by window, the end of play, and what happens when the file
// cannot be read again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/live_fixture.hpp"
#include "support/midi_files.hpp"
#include "ui/headless/scripted_file_dialogs.hpp"

namespace quavette::transport {
namespace {

using quavette::testing::LiveFixture;
using Rows = std::vector<std::vector<int>>;

// The grayed top-level menus by title: positions move as menus are added.
std::set<std::string> grayedTitles(const quavette::testing::RecordingMenus& menus) {
  std::set<std::string> titles;
  for (const int position : menus.grayedMenus)
    titles.insert(menus.titles.at(static_cast<std::size_t>(position)));
  return titles;
}

constexpr const char* kEcho = "# echo\nLABEL MAIN\nOUTMIDI\nNOTE+= 12\nTIME+= 240\nOUTMIDI\n";

struct Live : LiveFixture {
  Live() { open(); }
  bool playing() const { return app->transport().playing(); }
  // Opens a MIDI file through "Open &MIDI...".
  bool openMidi(const std::string& path) {
    ui::ScriptedFileDialogs dialogs;
    dialogs.answer(path);
    return app->openMidi(dialogs);
  }
};

TEST(RecordPlay, RecordStartAndStopInOrder) {
  Live f;
  ASSERT_TRUE(
      f.load("# init\nLABEL INIT\nSTATUS= 144\nNOTE= 70\nVEL= 1\nTIME= 50\nOUTMIDI\n"
             "UNSAVEIN\nLABEL MAIN\nOUTMIDI\n"));
  f.app->song().count = 5;
  f.app->engine().machine.beat = 7;
  f.app->engine().machine.harmonyWeights[3] = 2.0f;
  f.app->livePath().lookAhead = 3;
  f.surface.calls.clear();

  f.app->recordStart();
  EXPECT_TRUE(f.app->transport().recording());
  EXPECT_EQ(grayedTitles(f.menus),
            (std::set<std::string>{"&File", "&Play", "&Input Device", "&Output Device"}));
  EXPECT_EQ(f.app->song().count, 0u);
  EXPECT_EQ(f.app->engine().machine.beat, 0);
  EXPECT_EQ(f.app->engine().machine.harmonyWeights[3], 0.0f);
  EXPECT_EQ(f.app->livePath().lookAhead, 100u);
  EXPECT_TRUE(f.kit->clockRunning());
  EXPECT_TRUE(f.kit->inputStarted());
  EXPECT_FALSE(f.surface.calls.empty());            // the effect was drawn
  EXPECT_EQ(f.app->engine().machine.saveInput, 0);  // INIT ran after the save-input step

  // No input: the INIT's output waits in the queue, the take stays empty.
  f.kit->advanceTicks(200);
  f.pump();
  f.app->recordStop();
  EXPECT_FALSE(f.app->transport().recording());
  EXPECT_TRUE(f.menus.grayedMenus.empty());
  EXPECT_EQ(f.app->song().count, 0u);
  EXPECT_FALSE(f.app->outputQueue().empty());
  EXPECT_FALSE(f.kit->clockRunning());
  EXPECT_FALSE(f.kit->inputStarted());
}

TEST(RecordPlay, ATakeHoldsThePlayedNotesAndTheAnswerAndPlaysBackAsRecorded) {
  Live f;
  ASSERT_TRUE(f.load(kEcho));
  f.app->recordStart();
  f.kit->advanceTicks(100);
  f.kit->receive(0x90, 60, 100);
  f.pump();  // the echo (at 340) waits
  f.kit->advanceTicks(200);
  f.kit->receive(0x80, 60, 0);
  f.pump();  // 300 + look-ahead 100 reaches the echo
  f.kit->advanceTicks(300);
  f.kit->receive(0xB0, 1, 1);  // no MAPPER: only time passes and the queue flushes
  f.pump();
  f.app->recordStop();
  const Rows take = {{0x90, 60, 100}, {0x90, 60, 100}, {0x80, 60, 0},
                     {0x80, 60, 0},   {0x90, 72, 100}, {0x80, 72, 0}};
  ASSERT_EQ(f.song(), take);
  std::vector<std::uint32_t> times;
  for (std::uint32_t i = 0; i < f.app->song().count; ++i) times.push_back(f.app->song()[i].time);
  EXPECT_EQ(times, (std::vector<std::uint32_t>{100, 0, 200, 0, 40, 200}));

  // Play sends the take by the clock, without running the effect.
  f.kit->clearSent();
  f.app->playStart();
  EXPECT_EQ(grayedTitles(f.menus),
            (std::set<std::string>{"&File", "&Record", "&Input Device", "&Output Device"}));
  f.runUntil([&] { return !f.playing(); }, 5000, 1);
  EXPECT_FALSE(f.playing());
  EXPECT_TRUE(f.menus.grayedMenus.empty());
  EXPECT_EQ(f.sent(), (Rows{{100, 0x90, 60, 100},
                            {100, 0x90, 60, 100},
                            {300, 0x80, 60, 0},
                            {300, 0x80, 60, 0},
                            {340, 0x90, 72, 100},
                            {540, 0x80, 72, 0},
                            {540, 0xFC, 0, 0}}));
  EXPECT_EQ(f.app->song().count, 6u);  // nothing played along
}

TEST(RecordPlay, PlayOfAnEmptySongEndsByItself) {
  Live f;
  f.app->playStart();
  EXPECT_TRUE(f.playing());
  EXPECT_TRUE(f.kit->clockRunning());
  f.kit->advanceTicks(1);
  EXPECT_EQ(f.pump(), (std::vector<std::uint32_t>{kit::kOutputDoneMessage}));
  EXPECT_FALSE(f.playing());
  EXPECT_FALSE(f.kit->clockRunning());
  EXPECT_FALSE(f.kit->inputStarted());
  EXPECT_TRUE(f.menus.grayedMenus.empty());
}

TEST(RecordPlay, PlayWithoutAnOutputDeviceEndsByItself) {
  LiveFixture f(kit::VirtualMidiKit::Config{{"In"}, {}});
  f.open();
  f.app->song().events()[0] = {0, 0x90, 60, 100, 0};
  f.app->song().count = 1;
  f.app->playStart();
  f.runUntil([&] { return !f.app->transport().playing(); }, 100);
  EXPECT_FALSE(f.app->transport().playing());
  EXPECT_EQ(f.app->song().playCursor, 0u);  // refused: never taken
}

TEST(RecordPlay, EndOfPlayDuringATakeChangesNothing) {
  Live f;
  f.app->recordStart();
  f.app->handleKitMessage({kit::kOutputDoneMessage, 0, 0});
  EXPECT_TRUE(f.app->transport().recording());
  EXPECT_TRUE(f.kit->clockRunning());
  EXPECT_EQ(grayedTitles(f.menus),
            (std::set<std::string>{"&File", "&Play", "&Input Device", "&Output Device"}));
}

TEST(RecordPlay, RecordStartAgainStartsTheTakeOver) {
  Live f;
  ASSERT_TRUE(f.load("# pass\nLABEL MAIN\nOUTMIDI\n"));
  f.app->recordStart();
  f.kit->advanceTicks(300);
  f.kit->receive(0x90, 60, 100);
  f.pump();
  EXPECT_EQ(f.app->song().count, 2u);
  f.app->recordStart();
  EXPECT_EQ(f.app->song().count, 0u);
  EXPECT_EQ(f.kit->tick(), 0u);
  EXPECT_EQ(f.app->livePath().currentTime, 0u);
  f.kit->advanceTicks(10);
  f.kit->receive(0x90, 62, 100);
  f.pump();
  EXPECT_EQ(f.app->song()[0].time, 10u);
}

// Open Effect has run INIT already and its events wait in the output queue;
// the take runs INIT again on its own timeline, so it plays and holds them once.
TEST(RecordPlay, ATakeHoldsInitsEventsOnce) {
  Live f;
  ASSERT_TRUE(f.load(
      "# init\nLABEL INIT\nSTATUS= 192\nNOTE= 5\nTIME= 0\nOUTMIDI\nEND\nLABEL MAIN\nOUTMIDI\n"));
  EXPECT_FALSE(f.app->outputQueue().empty());
  f.app->recordStart();
  f.kit->advanceTicks(10);
  f.kit->receive(0x90, 60, 100);
  f.pump();
  f.app->recordStop();
  // The input note is stored too (no UNSAVEIN), after INIT's program change;
  // the note-off the stop sends ends the take.
  EXPECT_EQ(f.song(), (Rows{{0xC0, 5, 0}, {0x90, 60, 100}, {0x90, 60, 100}, {0x80, 60, 0}}));
  EXPECT_EQ(f.sent(),
            (Rows{{0, 0xC0, 5, 0}, {10, 0x90, 60, 100}, {10, 0xFC, 0, 0}, {10, 0x80, 60, 0}}));
}

// The example effects that play the played note themselves keep it out of
// the take (UNSAVEIN in INIT), and the others keep it in: either way a take
// holds each played note once, at the time it was played.
TEST(RecordPlay, ATakeThroughEachExampleHoldsEachPlayedNoteOnce) {
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUAVETTE_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".mpl") continue;
    ++examples;
    SCOPED_TRACE(entry.path().filename().string());
    Live f;
    ASSERT_TRUE(f.app->openEffect(entry.path().string()));
    f.app->recordStart();
    const int keys[] = {60, 62, 65};
    for (const int key : keys) {
      f.runUntil([] { return false; }, 10, 1);
      f.kit->receive(0x90, static_cast<std::uint8_t>(key), 100);
      f.pump();
      f.runUntil([] { return false; }, 100, 1);
      f.kit->receive(0x80, static_cast<std::uint8_t>(key), 0);
      f.pump();
      f.runUntil([] { return false; }, 890, 10);
    }
    f.app->recordStop();
    std::uint32_t at = 0;
    std::vector<std::pair<std::uint32_t, int>> onsAt;
    for (std::uint32_t i = 0; i < f.app->song().count; ++i) {
      const kit::MidiEvent& e = f.app->song()[i];
      at += e.time;
      if (e.status == 0x90 && e.data2 > 0) onsAt.emplace_back(at, e.data1);
    }
    for (std::size_t k = 0; k < 3; ++k) {
      const std::pair<std::uint32_t, int> played{static_cast<std::uint32_t>(10 + 1000 * k),
                                                 keys[k]};
      EXPECT_EQ(std::count(onsAt.begin(), onsAt.end(), played), 1) << keys[k];
    }
  }
  EXPECT_GE(examples, 7);
}

// Started over while the echo of a note sounds: the abandoned take's pending
// events are dropped, so the port's held note is switched off, and the new
// take holds nothing of the old one.
TEST(RecordPlay, ATakeStartedOverLeavesNoNoteOnAndNothingOfTheOldTake) {
  Live f;
  ASSERT_TRUE(f.load(kEcho));
  f.app->recordStart();
  f.kit->advanceTicks(100);
  f.kit->receive(0x90, 60, 100);
  f.pump();
  f.kit->advanceTicks(200);
  f.kit->receive(0x80, 60, 0);
  f.pump();  // the echo's Note On (340) leaves, its Note Off (540) waits
  f.kit->clearSent();
  f.app->recordStart();
  EXPECT_EQ(f.sent(), (Rows{{300, 0x80, 72, 0}}));
  EXPECT_TRUE(f.app->outputQueue().empty());
  f.kit->advanceTicks(1000);
  f.kit->receive(0xB0, 1, 1);
  f.pump();
  f.app->recordStop();
  EXPECT_EQ(f.app->song().count, 0u);
}

TEST(RecordPlay, PlayingAlongIsSentAtOnceAndStoredAtTheEnd) {
  Live f;
  ASSERT_TRUE(f.load("# pass\nLABEL MAIN\nOUTMIDI\n"));
  for (std::uint32_t i = 0; i < 4; ++i)
    f.app->song().events()[i] = {100, static_cast<std::uint8_t>(i % 2 == 0 ? 0x90 : 0x80), 50, 90,
                                 0};
  f.app->song().count = 4;
  f.app->playStart();
  f.kit->advanceTicks(150);
  f.pump();
  f.app->startSavingInput();  // still set from an earlier take, say
  f.kit->receive(0x91, 70, 100);
  f.pump();
  f.runUntil([&] { return !f.playing(); }, 2000);
  // Both the played note and the effect's answer were stored after the song;
  // the refill handed them to the output too, as the cursor reached them.
  EXPECT_EQ(f.song().size(), 6u);
  EXPECT_EQ(f.song()[4], (std::vector<int>{0x91, 70, 100}));
  int answers = 0;
  for (const auto& row : f.sent())
    if (row[1] == 0x91) ++answers;
  EXPECT_EQ(answers, 3);  // at once, then the stored note and answer as played
}

TEST(RecordPlay, ALongFilePlaysWindowByWindowOnItsTicks) {
  Live f;
  quavette::testing::TempDir dir;
  const std::string path = dir.file("long.mid");
  constexpr std::uint32_t kEvents = 40000;  // more than the buffer's 32768
  std::vector<kit::MidiEvent> events;
  for (std::uint32_t i = 0; i < kEvents; ++i)
    events.push_back({2, static_cast<std::uint8_t>(i % 2 == 0 ? 0x90 : 0x80),
                      static_cast<std::uint8_t>(40 + i / 2 % 40), 64, 0});
  ASSERT_EQ(quavette::testing::writeEvents(path, events), 0);
  ASSERT_TRUE(f.openMidi(path));

  for (int round = 0; round < 2; ++round) {  // Play, Stop, Play starts from the beginning
    f.kit->clearSent();
    f.app->playStart();
    if (round == 0) {
      f.runUntil([&] { return f.kit->sent().size() >= 1000; }, 10000);
      f.app->playStop();
      ASSERT_FALSE(f.playing());
      EXPECT_EQ(f.sent().front(), (std::vector<int>{2, 0x90, 40, 64}));
      continue;
    }
    f.runUntil([&] { return !f.playing(); }, 2 * kEvents + 2000);
    ASSERT_FALSE(f.playing());
    const Rows sent = f.sent();           // without the Timing Clock messages
    ASSERT_EQ(sent.size(), kEvents + 1);  // and the Stop
    std::uint32_t firstWrong = kEvents;
    for (std::uint32_t i = 0; i < kEvents && firstWrong == kEvents; ++i)
      if (sent[i] != std::vector<int>{static_cast<int>(2 * (i + 1)), i % 2 == 0 ? 0x90 : 0x80,
                                      static_cast<int>(40 + i / 2 % 40), 64})
        firstWrong = i;
    EXPECT_EQ(firstWrong, kEvents) << "every event on its own tick";
  }
}

// A program thread that falls behind: the kit's queue runs dry and posts
// its end-of-play message before the refills that ask for the next window
// are answered. The message is then stale; nothing of the file is lost.
TEST(RecordPlay, ALongFileSurvivesAProgramThatFallsBehind) {
  Live f;
  quavette::testing::TempDir dir;
  const std::string path = dir.file("late.mid");
  constexpr std::uint32_t kEvents = 32768 + 300;
  std::vector<kit::MidiEvent> events;  // chords of 100 events, 10 ticks apart
  for (std::uint32_t i = 0; i < kEvents; ++i)
    events.push_back({i % 100 == 0 ? 10u : 0u, 0xB0, 1, 1, 0});
  ASSERT_EQ(quavette::testing::writeEvents(path, events), 0);
  ASSERT_TRUE(f.openMidi(path));
  f.app->playStart();
  f.runUntil([&] { return !f.playing(); }, 200000, 3000);
  EXPECT_FALSE(f.playing());
  EXPECT_EQ(f.sent().size(), kEvents + 1);  // and the Stop
}

TEST(RecordPlay, AFileThatCannotBeReadAgain) {
  quavette::testing::TempDir dir;
  const std::string path = dir.file("gone.mid");
  ASSERT_EQ(quavette::testing::writeEvents(path, {{0, 0x90, 60, 100, 0}}), 0);
  Live f;
  ASSERT_TRUE(f.openMidi(path));
  std::remove(path.c_str());
  f.app->playStart();
  EXPECT_FALSE(f.playing());
  EXPECT_TRUE(f.menus.grayedMenus.empty());
  EXPECT_FALSE(f.kit->clockRunning());
}

// The file vanishes during Play: the next window cannot be read, the feeding
// ends, what was queued plays out and the end of play stops the transport.
TEST(RecordPlay, AFileThatVanishesDuringPlay) {
  quavette::testing::TempDir dir;
  const std::string path = dir.file("vanishing.mid");
  constexpr std::uint32_t kEvents = 32768 + 100;
  std::vector<kit::MidiEvent> events(kEvents, kit::MidiEvent{1, 0xB0, 1, 1, 0});
  ASSERT_EQ(quavette::testing::writeEvents(path, events), 0);
  Live f;
  ASSERT_TRUE(f.openMidi(path));
  f.app->playStart();
  std::remove(path.c_str());
  f.runUntil([&] { return !f.playing(); }, 2 * kEvents);
  EXPECT_FALSE(f.playing());
  EXPECT_EQ(f.sent().size(), 32768u + 1);  // the first window, and the Stop
}

TEST(RecordPlay, ARefillThatWaitedBehindStopFeedsNothing) {
  Live f;
  for (std::uint32_t i = 0; i < 1000; ++i) f.app->song().events()[i] = {1, 0xB0, 1, 1, 0};
  f.app->song().count = 1000;
  f.app->playStart();
  EXPECT_EQ(f.app->song().playCursor, 512u);
  f.kit->advanceTicks(400);  // drained to a quarter: the refill is posted
  f.app->playStop();
  f.pump();
  EXPECT_EQ(f.app->song().playCursor, 512u);
  EXPECT_EQ(f.kit->timedPending(), 0);
}

// The refill beside another thread that appends to the song (the audio
// cycle during Play): it hands on only the events below the length that
// thread published, and leaves the read of a file's next window to the
// song's owner, except once the track is exhausted and nothing was stored
// since, when the read would change nothing.
TEST(RecordPlay, ARefillBesideAnAppenderReadsOnlyWhatWasPublished) {
  Live f;
  shell::Application& app = *f.app;
  const TransportParts parts{app.engine(),      app.song(),    app.smfFiles(),
                             app.midiKit(),     app.devices(), app.livePath(),
                             app.outputQueue(), app,           nullptr};
  for (std::uint32_t i = 0; i < 1000; ++i) app.song().events()[i] = {1, 0xB0, 1, 1, 0};
  app.song().count = 1000;
  app.playStart();
  ASSERT_EQ(app.song().playCursor, 512u);
  f.kit->advanceTicks(400);
  EXPECT_TRUE(app.transport().refillBelow(parts, 600));
  EXPECT_EQ(app.song().playCursor, 600u);
  app.playStop();

  quavette::testing::TempDir dir;
  const std::string path = dir.file("short.mid");
  ASSERT_EQ(quavette::testing::writeEvents(path, {{1, 0x90, 60, 100, 0}, {1, 0x80, 60, 0, 0}}), 0);
  ASSERT_TRUE(f.openMidi(path));
  app.playStart();
  ASSERT_EQ(app.song().playCursor, 2u);
  EXPECT_FALSE(app.transport().refillBelow(parts, 2));  // the next window is the owner's
  EXPECT_EQ(app.song().count, 2u);
  app.transport().refill(parts);  // the owner reads it: the track has ended
  EXPECT_EQ(app.song().count, 0u);
  EXPECT_TRUE(app.transport().refillBelow(parts, 0));
  EXPECT_EQ(app.song().count, 0u);
  app.song().events()[0] = {5, 0x91, 70, 100, 0};  // stored while it plays along
  app.song().count = 1;
  EXPECT_TRUE(app.transport().refillBelow(parts, 1));
  EXPECT_EQ(app.song().playCursor, 1u);
  EXPECT_FALSE(app.transport().refillBelow(parts, 1));  // all of it fed: a read would empty it
}

TEST(RecordPlay, SecondPlayStartIsIgnored) {
  Live f;
  f.app->song().events()[0] = {1000, 0x90, 60, 100, 0};
  f.app->song().count = 1;
  f.app->playStart();
  f.kit->advanceTicks(10);
  f.app->playStart();
  EXPECT_EQ(f.kit->tick(), 10u);
  EXPECT_EQ(f.kit->timedPending(), 1);
}

}  // namespace
}  // namespace quavette::transport
