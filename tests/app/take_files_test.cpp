// The take of quavette live --record: a take longer than the song buffer rolls
// over into complete parts, the window keeps the buffer and says it is full,
// and the lines at the end of a run count in the singular and the plural.
#include "app/take_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/smf.hpp"
#include "support/live_fixture.hpp"
#include "transport/take_notes.hpp"

namespace quavette::app {
namespace {

using quavette::testing::LiveFixture;
using quavette::testing::TempFile;

std::vector<kit::MidiEvent> readBack(const std::string& path) {
  kit::SmfFiles files;
  kit::SmfHandle handle = 0;
  std::uint16_t format = 0;
  if (files.OPENSMF(&handle, path.c_str(), &format, 'r') == -1) return {};
  std::vector<kit::MidiEvent> events(70000);
  events.resize(files.READSMF(handle, 0, events.data(), 70000));
  files.CLOSESMF(&handle);
  return events;
}

// Plays a take of `notes` Note On / Note Off pairs of key 60 through an
// effect that answers each with itself, with key 40 held from the first
// event to the last.
void playLongTake(LiveFixture& f, int notes) {
  f.kit->receive(0x90, 40, 99);
  f.pump();
  for (int i = 0; i < notes; ++i) {
    f.kit->advanceTicks(1);
    f.kit->receive(0x90, 60, 100);
    f.kit->receive(0x80, 60, 0);
    f.pump();
  }
  f.kit->receive(0x80, 40, 0);
  f.pump();
}

TEST(TakeFiles, ALongTakeRollsOverIntoCompleteParts) {
  LiveFixture f;
  f.open();
  ASSERT_TRUE(f.load("# thru\nLABEL MAIN\nOUTMIDI\n"));
  TempFile dir("", "unused");
  const std::string take = dir.dir() + "/take.mid";
  TakeFiles files(*f.app, take);
  f.app->setTakeFullObserver([&](const shell::TakeFull& full) { files.rollOver(full); });
  f.app->recordStart();
  ::testing::internal::CaptureStderr();
  playLongTake(f, 10000);  // 40004 events: two parts
  f.app->recordStop();
  EXPECT_TRUE(files.saveLast());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(files.current(), dir.dir() + "/take-2.mid");
  // 32767 events fill the buffer at tick 8191 (every tick holds four).
  EXPECT_NE(said.find("quavette: the take is full (32767 events) at 8.5 s: it goes on in " +
                      dir.dir() + "/take-2.mid\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("quavette: saved 32769 events to " + take + "\n"), std::string::npos) << said;

  const std::vector<kit::MidiEvent> first = readBack(take);
  const std::vector<kit::MidiEvent> second = readBack(files.current());
  ASSERT_EQ(first.size(), 32769u);  // the full buffer and the two keys it leaves on
  ASSERT_FALSE(second.empty());
  // Each part ends every note it sounds; the second opens with the tempo and
  // the notes that were sounding at the cut, and holds the rest of the take.
  for (const auto* part : {&first, &second}) {
    transport::NoteTally tally;
    tally.follow(part->data(), static_cast<std::uint32_t>(part->size()));
    EXPECT_EQ(tally.sounding(), 0);
  }
  EXPECT_EQ(second[0], (kit::MidiEvent{0, 0, 0x07, 0xA1, 0x20}));
  // (The cut falls between a Note On of 60 and its Note Off.)
  EXPECT_EQ(second[1], (kit::MidiEvent{0, 0x90, 40, 99, 0}));
  EXPECT_EQ(second[2], (kit::MidiEvent{0, 0x90, 60, 100, 0}));
  const auto notes = [](const std::vector<kit::MidiEvent>& part, int key) {
    return std::count_if(part.begin(), part.end(), [&](const kit::MidiEvent& e) {
      return (e.status == 0x90 || e.status == 0x80) && e.data1 == key;
    });
  };
  // Nothing lost at the cut: the take's 40000, and the cut's note-off and
  // the next part's Note On of the sounding 60.
  EXPECT_EQ(notes(first, 60) + notes(second, 60), 40002);
  std::filesystem::remove_all(dir.dir());
}

TEST(TakeFiles, AnObserverThatOnlySaysItKeepsTheBufferAndHearsOnce) {
  // The window's observer: it tells the user and leaves the buffer alone.
  LiveFixture f;
  f.open();
  ASSERT_TRUE(f.load("# thru\nLABEL MAIN\nOUTMIDI\n"));
  std::vector<std::string> said;
  f.app->setTakeFullObserver(
      [&](const shell::TakeFull& full) { said.push_back(shell::takeFullText(full)); });
  f.app->recordStart();
  playLongTake(f, 9000);
  EXPECT_EQ(said, (std::vector<std::string>{
                      "the take is full (32767 events) at 8.5 s: later events are not recorded"}));
  EXPECT_EQ(f.app->song().count, 32767u);
  f.app->recordStop();
  // Key 40 was held over the cut: the take still ends it, at the stop's time,
  // in room the last events before it gave up.
  const transport::SongBuffer& song = f.app->song();
  EXPECT_LE(song.count, 32767u);
  transport::NoteTally tally;
  tally.follow(song);
  EXPECT_EQ(tally.sounding(), 0);
  std::uint64_t at = 0;
  for (std::uint32_t i = 0; i < song.count; ++i) at += song.events()[i].time;
  EXPECT_EQ(song.events()[song.count - 1].status, 0x80);
  EXPECT_EQ(at, f.app->song().lastStoredTime);
}

TEST(TakeFiles, PartNamesAndCounts) {
  const struct {
    const char* take;
    int part;
    const char* name;
  } parts[] = {
      {"take.mid", 1, "take.mid"},
      {"take.mid", 2, "take-2.mid"},
      {"a.b/take", 3, "a.b/take-3"},
      {"/x/.mid", 2, "/x/.mid-2"},
      {"dir/song.MID", 12, "dir/song-12.MID"},
  };
  for (const auto& c : parts) EXPECT_EQ(partFileName(c.take, c.part), c.name) << c.take;

  EXPECT_EQ(
      runReport({.droppedInput = 1, .lateAnswers = 1, .xruns = 1, .busyOutput = 1}),
      (std::vector<std::string>{"1 input message was dropped (the input queue was full)",
                                "1 answer left late (the program did not keep up with the input)",
                                "1 xrun (the audio server's cycle missed its deadline)",
                                "1 output message was lost (the output device was busy)"}));
  EXPECT_EQ(runReport({.xruns = 3}),
            (std::vector<std::string>{"3 xruns (the audio server's cycle missed its deadline)"}));
  EXPECT_EQ(runReport({.xruns = 1, .lateInCycle = 1}),
            (std::vector<std::string>{
                "1 answer left a period late (the effect needed more time than the cycle had)",
                "1 xrun (the audio server's cycle missed its deadline)"}));
  EXPECT_EQ(runReport({.xruns = 2, .skippedPulses = 1234, .skippedBeats = 1}),
            (std::vector<std::string>{
                "2 xruns (the audio server's cycle missed its deadline)",
                "1234 clock pulses were skipped (the tempo was faster than the cycle could keep)",
                "1 beat was skipped (the tempo was faster than the cycle or the program could "
                "keep)"}));
  EXPECT_EQ(runReport({.lateAnswers = 2, .stale = 3}),
            (std::vector<std::string>{
                "3 input messages were dropped after waiting more than 100 ms (the program did "
                "not keep up with the input)",
                "2 answers left late (the program did not keep up with the input)"}));
  EXPECT_EQ(runReport({.droppedSysex = 300, .overflowed = 546, .malformed = 1}),
            (std::vector<std::string>{
                "300 system exclusive messages were dropped (the input queue was full)",
                "546 events the effect played did not fit the output queue (it holds 1500)",
                "1 malformed input message was dropped (a data byte above 127)"}));
  EXPECT_TRUE(runReport({}).empty());
}

}  // namespace
}  // namespace quavette::app
