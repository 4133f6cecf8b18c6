#include "view/score.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "view/song_time.hpp"

namespace quavette::view {
namespace {

using kit::MidiEvent;

MidiEvent ev(std::uint32_t delta, std::uint8_t status, std::uint8_t d1, std::uint8_t d2 = 0,
             std::uint8_t d3 = 0) {
  return {delta, status, d1, d2, d3};
}

TEST(Score, PairsNoteOnsWithTheirNoteOffsEarliestFirst) {
  const std::vector<MidiEvent> events = {
      ev(0, 0x90, 60, 100),    // tick 0: C4
      ev(0, 0x90, 60, 50),     // tick 0: C4 again, overlapping
      ev(240, 0x80, 60, 0),    // tick 240: ends the first C4
      ev(0, 0x91, 60, 80),     // tick 240: C4 on channel 2
      ev(240, 0x90, 60, 0),    // tick 480: velocity 0 ends the second C4 of channel 1
      ev(0, 0x81, 62, 0),      // a Note Off that ends nothing
      ev(480, 0x90, 64, 127),  // tick 960: E4, never ended
      ev(480, 0xB0, 7, 100),   // tick 1440: the last event
  };
  const Score s = readScore(events, 480);
  ASSERT_EQ(s.notes.size(), 4u);
  EXPECT_EQ(s.notes[0], (Note{.start = 0, .end = 240, .channel = 0, .key = 60, .velocity = 100}));
  EXPECT_EQ(s.notes[1], (Note{.start = 0, .end = 480, .channel = 0, .key = 60, .velocity = 50}));
  EXPECT_EQ(
      s.notes[2],
      (Note{.start = 240, .end = 1440, .channel = 1, .key = 60, .velocity = 80, .open = true}));
  EXPECT_EQ(
      s.notes[3],
      (Note{.start = 960, .end = 1440, .channel = 0, .key = 64, .velocity = 127, .open = true}));
  EXPECT_EQ(s.endTick, 1440u);
}

TEST(Score, ReadsControlsPitchBendAndTempo) {
  const std::vector<MidiEvent> events = {
      ev(0, 0x00, 0x0F, 0x42, 0x40),  // tempo 1000000 us: 60 per minute
      ev(10, 0xB3, 64, 127),          // sustain on channel 4
      ev(10, 0xE0, 0, 0),             // pitch bend all the way down
      ev(10, 0xE0, 0, 64),            // centre
      ev(10, 0xE0, 127, 127),         // all the way up
      ev(10, 0xD2, 33, 0),            // channel pressure
      ev(10, 0xF0, 0xF0),
      ev(0, 0xF0, 0x7E),
      ev(0, 0xF0, 0xF7),     // sysex: not shown
      ev(0, 0x00, 0, 0, 0),  // a zero tempo: ignored
  };
  const Score s = readScore(events, 96);
  EXPECT_EQ(s.resolution, 96);
  EXPECT_TRUE(s.notes.empty());
  ASSERT_EQ(s.tempos.size(), 1u);
  EXPECT_EQ(s.tempos[0], (TempoChange{0, 1000000}));
  const std::vector<Control> expected = {
      {10, ControlKind::Controller, 3, 64, 127},    {20, ControlKind::PitchBend, 0, 0, -8192},
      {30, ControlKind::PitchBend, 0, 0, 0},        {40, ControlKind::PitchBend, 0, 0, 8191},
      {50, ControlKind::ChannelPressure, 2, 0, 33},
  };
  EXPECT_EQ(s.controls, expected);
  EXPECT_EQ(s.endTick, 60u);  // the sysex bytes count for the time
}

TEST(Score, ANoteEndedAtItsOwnTickLastsOneTick) {
  const Score s = readScore(std::vector<MidiEvent>{ev(5, 0x90, 70, 1), ev(0, 0x80, 70, 0)}, 480);
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_EQ(s.notes[0].start, 5u);
  EXPECT_EQ(s.notes[0].end, 6u);
  EXPECT_FALSE(s.notes[0].open);
}

TEST(Score, MarkOriginsMatchesPlayedNotesByStartChannelAndKeyOnce) {
  // The result of a run that kept its input: the played C4 at 0 and at 480,
  // the effect's E4 at 0, its doubling of C4 at 0 and its C4 on channel 2.
  const std::vector<MidiEvent> result = {
      ev(0, 0x90, 60, 100),   ev(0, 0x90, 64, 90),  ev(0, 0x90, 60, 70), ev(0, 0x91, 60, 70),
      ev(240, 0x80, 60, 0),   ev(0, 0x80, 64, 0),   ev(0, 0x80, 60, 0),  ev(0, 0x81, 60, 0),
      ev(240, 0x90, 60, 100), ev(240, 0x80, 60, 0),
  };
  const std::vector<MidiEvent> played = {ev(0, 0x90, 60, 100), ev(240, 0x80, 60, 0),
                                         ev(240, 0x90, 60, 100), ev(240, 0x80, 60, 0)};
  Score s = readScore(result, 480);
  const Score p = readScore(played, 480);
  markOrigins(s, p);
  std::vector<NoteOrigin> origins;
  for (const Note& n : s.notes) origins.push_back(n.origin);
  EXPECT_EQ(origins,
            (std::vector<NoteOrigin>{NoteOrigin::Played, NoteOrigin::Effect, NoteOrigin::Effect,
                                     NoteOrigin::Effect, NoteOrigin::Played}));
}

TEST(SongTime, BarBeatTickSecondsAndNames) {
  EXPECT_EQ(barBeatTickText(0, 480), "1:1:0");
  EXPECT_EQ(barBeatTickText(480 * 4 + 480 * 2 + 7, 480), "2:3:7");
  EXPECT_EQ(barBeatTickText(95, 96), "1:1:95");
  // 120 per minute for two quarters (1 s), then 60 per minute (1 s a quarter).
  const std::vector<TempoChange> tempos = {{960, 1000000}};
  EXPECT_DOUBLE_EQ(secondsAt(480, 480, tempos), 0.5);
  EXPECT_DOUBLE_EQ(secondsAt(960, 480, tempos), 1.0);
  EXPECT_DOUBLE_EQ(secondsAt(1440, 480, tempos), 2.0);
  EXPECT_DOUBLE_EQ(secondsAt(1440, 480, {}), 1.5);
  const std::pair<int, const char*> names[] = {{0, "C-1"}, {6, "F#-1"}, {59, "B3"},
                                               {60, "C4"}, {61, "C#4"}, {127, "G9"}};
  for (const auto& [key, name] : names) EXPECT_EQ(noteName(key), name) << key;
}

TEST(SongTime, TheTickThatSecondsReachThroughTheTempoChanges) {
  // 120 per minute to tick 960 (1 s), 60 per minute after; or a start at 60
  // per minute that a change at tick 0 overrides.
  const std::vector<TempoChange> slower = {{960, 1000000}};
  const std::vector<TempoChange> atZero = {{0, 250000}};
  struct Case {
    double seconds;
    const std::vector<TempoChange>* tempos;
    std::uint32_t startMicros;
    std::uint32_t tick;
  };
  const std::vector<TempoChange> none;
  const Case table[] = {
      {0.5, &slower, 0, 480}, {1.0, &slower, 0, 960},       {2.0, &slower, 0, 1440},
      {1.5, &none, 0, 1440},  {1.0, &none, 1000000, 480},   {1.0, &atZero, 1000000, 1920},
      {-3.0, &slower, 0, 0},  {1e12, &none, 0, UINT32_MAX},
  };
  for (const Case& c : table)
    EXPECT_EQ(tickAtSeconds(c.seconds, 480, *c.tempos, c.startMicros), c.tick) << c.seconds;
  // The inverse of secondsAt at the default start.
  for (const std::uint32_t tick : {0u, 100u, 959u, 961u, 5000u})
    EXPECT_EQ(tickAtSeconds(secondsAt(tick, 480, slower) + 1e-9, 480, slower, 0), tick);
}

}  // namespace
}  // namespace quavette::view
