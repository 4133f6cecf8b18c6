/*
 * Checks the path from live MIDI traffic to the text a monitor shows. TrafficTap wraps a backend
 * and posts what passes through it to a ring of entries; TrafficLines turns batches of entries
 * into lines, placing an answer under the input whose arrival stamp it carries; MidiMonitor drains
 * the ring and keeps the last lines. The first tests feed hand-made entries to the formatter, the
 * next run a whole application on the virtual kit, and the last put the tap over a stub backend to
 * see what it hands on and when. Stamps, ring capacity and the order of draining decide the
 * results, so the counts in the tests depend on them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/virtual/virtual_kit.hpp"
#include "shell/application.hpp"
#include "shell/midi_monitor.hpp"
#include "support/effect_fixture.hpp"
#include "ui/headless/headless_window_system.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "view/midi_words.hpp"
#include "view/score.hpp"
#include "view/traffic_lines.hpp"
#include "view/traffic_tap.hpp"

namespace quavette::view {
namespace {

using Kind = TrafficEntry::Kind;

// An input's `delta` is counted from the entry before it on the input side, and `arrival` is the
// stamp that later answers name as their cause. Stamp 0 is left free: in an answer it means no
// input.
TrafficEntry in(std::uint32_t delta, std::uint8_t status, std::uint8_t d1, std::uint8_t d2,
                std::uint64_t arrival) {
  return {Kind::In, {delta, status, d1, d2, 0}, arrival};
}
// An answer, `late` when it left with an input after its cause's batch.
TrafficEntry answer(std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::uint64_t cause,
                    bool late = false) {
  // The cause goes into the same field that holds an input's own stamp. With kSendNow in place of
  // a delta the answer has no time of its own, so its line shows the time of the latest input.
  return {Kind::Answer, {kit::kSendNow, status, d1, d2, 0}, cause, late};
}

TEST(MidiWords, EachKindOfMessage) {
  // Two-byte values put the low seven bits first: bend 0, 64 is 64 * 128 - 8192 = 0, and song
  // position 1, 1 is 1 + 128 = 129. Tempo bytes 07 A1 20 make 500000 microseconds a quarter, which
  // is 120 a minute. A controller without a known name shows its number alone.
  const std::pair<kit::MidiEvent, const char*> table[] = {
      {{0, 0x90, 60, 100, 0}, "Note On C4 vel 100"},
      {{0, 0x9F, 61, 0, 0}, "Note On C#4 vel 0 (off)"},
      {{0, 0x80, 0, 64, 0}, "Note Off C-1 vel 64"},
      {{0, 0xA0, 127, 5, 0}, "Key Pressure G9 5"},
      {{0, 0xB0, 64, 127, 0}, "Control 64 (Sustain) 127"},
      {{0, 0xB1, 20, 3, 0}, "Control 20 3"},
      {{0, 0xC2, 5, 0, 0}, "Program 5"},
      {{0, 0xD0, 33, 0, 0}, "Channel Pressure 33"},
      {{0, 0xE0, 0, 64, 0}, "Pitch Bend 0"},
      {{0, 0xE0, 127, 127, 0}, "Pitch Bend +8191"},
      {{0, 0xE0, 0, 0, 0}, "Pitch Bend -8192"},
      {{0, 0x00, 0x07, 0xA1, 0x20}, "Tempo 120 bpm"},
      {{0, 0xF0, 0x7E, 0, 0}, "SysEx byte 7E"},
      {{0, 0xFA, 0, 0, 0}, "Start"},
      {{0, 0xF2, 1, 1, 0}, "Song Position 129"},
  };
  for (const auto& [event, words] : table) EXPECT_EQ(messageWords(event), words) << words;
  // The low four bits of a channel message count from 0, so 0x9F gives 15 + 1. System messages
  // from 0xF0 up have no channel and give 0, which the lines show as a blank column.
  EXPECT_EQ(channelNumber(0x9F), 16);
  EXPECT_EQ(channelNumber(0xF8), 0);
}

// The answers come in the order 8, 7, 7, yet the lines are grouped by cause: both answers to stamp
// 7 stand under C4, then the one to stamp 8 under E4. Answers to the same input keep the order
// they had in the batch.
TEST(TrafficLines, AnswersStandUnderTheInputTheyNameWithTimeAndChannel) {
  // 480 ticks a quarter and 500000 microseconds a quarter: tick 480 is 1:2:0 and 0.500 s.
  TrafficLines lines(480, 500000);
  // Two notes in one batch, answered after the batch; then, in a later batch,
  // output for no input (a BEATS entry) and a later event handed with its tick.
  const std::vector<TrafficEntry> first = {
      {Kind::Start, {}, 0},    in(480, 0x90, 60, 100, 7), in(0, 0x91, 64, 90, 8),
      answer(0x91, 67, 90, 8), answer(0x90, 60, 100, 7),  answer(0x90, 72, 50, 7),
  };
  std::vector<std::string> out;
  lines.format(first, out);
  const std::vector<std::string> expected = {
      "1:2:0          0.500 s  in   ch 1  Note On C4 vel 100",
      "    1:2:0          0.500 s  out  ch 1  Note On C4 vel 100",
      "    1:2:0          0.500 s  out  ch 1  Note On C5 vel 50",
      "1:2:0          0.500 s  in   ch 2  Note On E4 vel 90",
      "    1:2:0          0.500 s  out  ch 2  Note On G4 vel 90",
  };
  EXPECT_EQ(out, expected);

  // format() appends to what is there, so the lines of the first batch must go before the second
  // is compared. The formatter itself is kept, since its clock and the causes it remembers have to
  // carry over.
  out.clear();
  // The Timing Clock moves the input time from 480 to 1920, or 2:1:0. The echo at tick 3840 is
  // formatted before the Tempo entry and so reads 4.000 s; the Note Off on the same tick comes
  // after it and reads 2 s plus four quarters of 1 s, 6.000 s.
  const std::vector<TrafficEntry> second = {
      in(1440, 0xF8, 0, 0, 9),                          // a Timing Clock: time, no line
      answer(0x99, 42, 100, 0),                         // answers no input
      {Kind::OutAt, {3840, 0x90, 60, 30, 0}, 7, true},  // the C4's echo, on its own tick
      {Kind::Tempo, {}, 1000000},                       // 60 per minute from tick 1920
      in(1920, 0x80, 60, 0, 10),
  };
  lines.format(second, out);
  const std::vector<std::string> expected2 = {
      "2:1:0          2.000 s  out  ch 10 Note On F#2 vel 100",
      "    3:1:0          4.000 s  out  ch 1  Note On C4 vel 30  \u2190 Note On C4 at 1:2:0",
      "3:1:0          6.000 s  in   ch 1  Note Off C4 vel 0",
  };
  EXPECT_EQ(out, expected2);
}

// Unlike a delta, `tick` counts from the clock's start, so the line shows this time whatever
// inputs came in between.
TrafficEntry outAt(std::uint32_t tick, std::uint8_t status, std::uint8_t d1, std::uint8_t d2,
                   std::uint64_t cause, bool late = false) {
  return {Kind::OutAt, {tick, status, d1, d2, 0}, cause, late};
}

// After the clock's start, each case's batches of entries (C4, stamp 1, at
// 1:1:0, in most); its expected lines are the last ones of the output.
TEST(TrafficLines, EachAnswerStandsUnderItsCauseOrNamesIt) {
  const TrafficEntry c4 = in(0, 0x90, 60, 100, 1);
  // One tick apart, so the last stands at tick 600: 1:2:120 and 0.625 s. They are more than a
  // monitor's 500 lines but fewer than the causes the formatter remembers, so C4 can still be
  // named.
  const std::vector<TrafficEntry> controls = [] {
    std::vector<TrafficEntry> v;
    for (std::uint64_t i = 0; i < 600; ++i) v.push_back(in(1, 0xB0, 1, 0, 100 + i));
    return v;
  }();
  // As many inputs as the formatter remembers, which pushes the older C4 out. Their deltas are 0,
  // so the time stays at 1:1:0 and only the name of the cause is lost.
  const std::vector<TrafficEntry> tooMany = [] {
    std::vector<TrafficEntry> v;
    for (std::uint64_t i = 0; i < TrafficLines::kCausesKept; ++i)
      v.push_back(in(0, 0xB0, 1, 0, 100 + i));
    return v;
  }();
  struct Case {
    const char* name;
    std::vector<std::vector<TrafficEntry>> batches;
    std::vector<std::string> last;
  };
  // An answer that is not late stands under its cause without naming it. A late one stands after
  // the latest input and names its cause behind the arrow. When the cause is no longer known,
  // because too many inputs followed or the clock started again, the arrow says "an earlier input"
  // instead.
  const Case cases[] = {
      {"an answer at once, in the cycle's order",
       {{c4, answer(0x90, 67, 80, 1)}},
       {"1:1:0          0.000 s  in   ch 1  Note On C4 vel 100",
        "    1:1:0          0.000 s  out  ch 1  Note On G4 vel 80"}},
      {"the echo's repeat, sent after a later input",
       {{c4}, {in(240, 0x90, 64, 90, 2), answer(0x90, 64, 90, 2), answer(0x90, 60, 50, 1, true)}},
       {"1:1:240        0.250 s  in   ch 1  Note On E4 vel 90",
        "    1:1:240        0.250 s  out  ch 1  Note On E4 vel 90",
        "    1:1:240        0.250 s  out  ch 1  Note On C4 vel 50  \u2190 Note On C4 at 1:1:0"}},
      {"handed with its tick after a later input",
       {{c4}, {in(120, 0x90, 64, 90, 2)}, {outAt(480, 0x90, 60, 50, 1, true)}},
       {"1:1:120        0.125 s  in   ch 1  Note On E4 vel 90",
        "    1:2:0          0.500 s  out  ch 1  Note On C4 vel 50  \u2190 Note On C4 at 1:1:0"}},
      {"handed with its tick in its input's batch: under it, its own tick shown",
       {{c4, in(0, 0x90, 64, 90, 2), outAt(480, 0x90, 60, 50, 1), outAt(480, 0x90, 64, 50, 2)}},
       {"    1:2:0          0.500 s  out  ch 1  Note On C4 vel 50",
        "1:1:0          0.000 s  in   ch 1  Note On E4 vel 90",
        "    1:2:0          0.500 s  out  ch 1  Note On E4 vel 50"}},
      {"late, in one batch of entries with its cause",
       {{c4, answer(0x90, 60, 100, 1), in(10, 0x90, 64, 90, 2), answer(0x90, 60, 50, 1, true)}},
       {"1:1:10         0.010 s  in   ch 1  Note On E4 vel 90",
        "    1:1:10         0.010 s  out  ch 1  Note On C4 vel 50  \u2190 Note On C4 at 1:1:0"}},
      {"its cause scrolled out of the window's 500 lines",
       {{c4}, controls, {answer(0x90, 60, 50, 1, true)}},
       {"    1:2:120        0.625 s  out  ch 1  Note On C4 vel 50  \u2190 Note On C4 at 1:1:0"}},
      {"its cause too far back",
       {{c4}, tooMany, {answer(0x90, 60, 50, 1, true)}},
       {"    1:1:0          0.000 s  out  ch 1  Note On C4 vel 50  \u2190 an earlier input"}},
      {"its cause before the clock's last start",
       {{c4}, {{Kind::Start, {}, 0}, in(0, 0x90, 64, 90, 2), answer(0x90, 60, 50, 1, true)}},
       {"1:1:0          0.000 s  in   ch 1  Note On E4 vel 90",
        "    1:1:0          0.000 s  out  ch 1  Note On C4 vel 50  \u2190 an earlier input"}},
      {"a cause that is no note keeps its words",
       {{in(0, 0xB0, 64, 127, 2)}, {in(0, 0x90, 62, 1, 3), answer(0x90, 64, 1, 2, true)}},
       {"    1:1:0          0.000 s  out  ch 1  Note On E4 vel 1  \u2190 Control 64 (Sustain) 127 "
        "at 1:1:0"}},
      {"a Note On of velocity 0 is named as an end",
       {{in(0, 0x90, 60, 0, 2)}, {in(0, 0x90, 62, 1, 3), answer(0x80, 67, 0, 2, true)}},
       {"    1:1:0          0.000 s  out  ch 1  Note Off G4 vel 0  \u2190 Note On C4 (off) at "
        "1:1:0"}},
      {"answers to no input at the margin",
       {{in(0, 0x90, 64, 90, 2)}, {answer(0x90, 36, 9, 0), outAt(960, 0x90, 38, 9, 0)}},
       {"1:1:0          0.000 s  out  ch 1  Note On C2 vel 9",
        "1:3:0          1.000 s  out  ch 1  Note On D2 vel 9"}},
  };
  for (const Case& c : cases) {
    // A new formatter for each case, because the cases use the same stamps again and remembered
    // causes would mix.
    TrafficLines lines(480, 500000);
    std::vector<std::string> out;
    lines.format(std::vector<TrafficEntry>{{Kind::Start, {}, 0}}, out);
    for (const auto& batch : c.batches) lines.format(batch, out);
    // Must stop here when there are too few lines: the iterator below would otherwise reach back
    // before the start of `out`.
    ASSERT_GE(out.size(), c.last.size()) << c.name;
    EXPECT_EQ(
        std::vector<std::string>(out.end() - static_cast<std::ptrdiff_t>(c.last.size()), out.end()),
        c.last)
        << c.name;
  }
}

// Two sums run side by side. The output deltas 0, 960 and 480 give ticks 0, 960 and 1440, so D4 is
// at 1:4:0, and the input's 240 is not added to them. The kSendNow record is left out of the sum
// too and takes the input's time, 1:1:240. After the second Start, F4's 480 counts from 0 again.
TEST(TrafficLines, PlaysTimedStreamStandsAtTheSumOfItsDeltasAtTheMargin) {
  TrafficLines lines(480, 500000);
  // Play hands the song ahead of time as deltas from the start, between the
  // played input (which keeps its own time); a restart starts both at 0.
  const std::vector<TrafficEntry> batch = {
      {Kind::Start, {}, 0},
      {Kind::Out, {0, 0x90, 60, 90, 0}, 0},
      in(240, 0x90, 64, 80, 1),
      {Kind::Out, {960, 0x80, 60, 0, 0}, 0},
      {Kind::Out, {kit::kSendNow, 0x90, 64, 80, 0}, 0},  // the effect's answer, at once
      {Kind::Out, {480, 0x90, 62, 90, 0}, 0},
      {Kind::Start, {}, 0},
      {Kind::Out, {480, 0x90, 65, 90, 0}, 0},
  };
  std::vector<std::string> out;
  lines.format(batch, out);
  const std::vector<std::string> expected = {
      "1:1:0          0.000 s  out  ch 1  Note On C4 vel 90",
      "1:1:240        0.250 s  in   ch 1  Note On E4 vel 80",
      "1:3:0          1.000 s  out  ch 1  Note Off C4 vel 0",
      "    1:1:240        0.250 s  out  ch 1  Note On E4 vel 80",
      "1:4:0          1.500 s  out  ch 1  Note On D4 vel 90",
      "1:2:0          0.500 s  out  ch 1  Note On F4 vel 90",
  };
  EXPECT_EQ(out, expected);
}

TEST(TrafficLines, ASysexMessageIsOneLineAndTheClockStartResetsTheTime) {
  // At 96 ticks a quarter, the 10 ticks before the Program line are 10 / 96 * 0.5 s, or 0.052 s.
  TrafficLines lines(96, 500000);
  std::vector<TrafficEntry> batch = {in(96, 0x90, 60, 1, 1)};
  const std::uint8_t bytes[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  // Only the first byte carries the 96 ticks, so the message stands at tick 192, 1:3:0. Each byte
  // is an entry with a stamp of its own; the line is written once F7 ends the message.
  for (std::size_t i = 0; i < sizeof bytes; ++i)
    batch.push_back(in(i == 0 ? 96 : 0, 0xF0, bytes[i], 0, 2 + i));
  batch.push_back({Kind::Start, {}, 0});
  batch.push_back(in(0, 0xFE, 0, 0, 9));    // Active Sensing: no line
  // The record makes no line but its 10 ticks still count, which is why the Program after it, with
  // delta 0, stands at 1:1:10.
  batch.push_back(in(10, 0x01, 0, 0, 10));  // a time-only record: no line
  batch.push_back(in(0, 0xC0, 3, 0, 11));
  std::vector<std::string> out;
  lines.format(batch, out);
  const std::vector<std::string> expected = {
      "1:2:0          0.500 s  in   ch 1  Note On C4 vel 1",
      "1:3:0          1.000 s  in         SysEx F0 7E 7F 09 01 F7 (6 bytes)",
      "1:1:10         0.052 s  in   ch 1  Program 3",
  };
  EXPECT_EQ(out, expected);
}

// The tap on the live path of an application on the virtual kit: what came
// in and what went out, and a full ring that drops without touching the music.
struct TappedLive {
  // `entries` is the capacity of the tap's ring. The default script sends each input straight out,
  // so a message played makes two entries, one in and one out.
  explicit TappedLive(std::size_t entries, const char* source = "#\nLABEL MAIN\nOUTMIDI\n",
                      bool exact = false) {
    // The application owns the tap and the tap owns the kit. The raw pointers are taken before
    // each move and stay good as long as `app` lives.
    auto owned = std::make_unique<kit::VirtualMidiKit>();
    kit = owned.get();
    auto tapped = std::make_unique<TrafficTap>(std::move(owned), entries);
    tap = tapped.get();
    app = std::make_unique<shell::Application>(boxes, nullptr, std::move(tapped));
    app->openDevices(nullptr, 0, 0);
    testing::TempFile effect(source);
    EXPECT_TRUE(app->openEffect(effect.path()));
    if (exact) {
      EXPECT_TRUE(app->setExactTiming(true));
    }
    // Starting the clock posts the Start entry, so the ring already holds one entry when a test
    // begins.
    app->recordStart();
  }
  // Handles the messages after moving the clock, so that work due at a pulse is done at that
  // pulse. Calling kit->advanceTicks() directly only moves the time and leaves the messages for
  // the next play().
  void advance(std::uint32_t ticks) {
    kit->advanceTicks(ticks);
    while (auto m = app->messages().take()) app->handleKitMessage(*m);
  }
  // receive() only queues the input; the effect runs, and its output goes through the tap, while
  // the application handles the messages.
  void play(std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
    kit->receive(status, key, velocity);
    while (auto m = app->messages().take()) app->handleKitMessage(*m);
  }
  // Empties the ring into one batch, so that answers can be grouped under their inputs. The
  // formatter is new on each call and counts from tick 0, so a test should read the lines once,
  // with the Start entry still in the ring.
  std::vector<std::string> lines() {
    std::vector<TrafficEntry> batch;
    while (TrafficEntry* e = tap->ring().front()) {
      // Copied before pop(), which gives the slot back to the writer.
      batch.push_back(*e);
      tap->ring().pop();
    }
    std::vector<std::string> out;
    TrafficLines(480, 500000).format(batch, out);
    return out;
  }

  ui::RecordingMessageBoxes boxes;
  kit::VirtualMidiKit* kit = nullptr;
  TrafficTap* tap = nullptr;
  // Declared last so that it is destroyed first, while the message boxes it was given still exist.
  std::unique_ptr<shell::Application> app;
};

TEST(TrafficTap, PostsWhatCameInAndWhatWentOut) {
  TappedLive live(64);
  live.kit->advanceTicks(240);
  live.play(0x90, 60, 100);
  live.kit->advanceTicks(240);
  live.play(0x80, 60, 0);
  const std::vector<std::string> expected = {
      "1:1:240        0.250 s  in   ch 1  Note On C4 vel 100",
      "    1:1:240        0.250 s  out  ch 1  Note On C4 vel 100",
      "1:2:0          0.500 s  in   ch 1  Note Off C4 vel 0",
      "    1:2:0          0.500 s  out  ch 1  Note Off C4 vel 0",
  };
  EXPECT_EQ(live.lines(), expected);
  EXPECT_EQ(live.tap->dropped(), 0u);
}

// An echo's repeat a beat later names the note it repeats, not the input
// that came meanwhile: by default it leaves with the next input's batch (at
// 1:2:240); with exact timing at the clock's pulse on its tick (1:2:0).
TEST(TrafficTap, ARepeatCarriesItsCauseToTheMonitor) {
  // Sends the note as it came, then a copy seven semitones up and 480 ticks later: C4 (60) at tick
  // 0 gives G4 (67) due at tick 480.
  const char* echo = "#\nLABEL MAIN\nOUTMIDI\nNOTE+= 7\nTIME+= 480\nOUTMIDI\nEND\n";
  for (const bool exact : {false, true}) {
    TappedLive live(256, echo, exact);
    live.play(0x90, 60, 100);
    live.advance(240);
    live.play(0x90, 64, 90);
    // 24 pulses of 20 ticks are one beat and take the clock from 240 to 720, past the repeat's
    // tick 480. The Note Off at 720 is the next input, the one whose batch carries the repeat when
    // timing is not exact.
    for (int pulse = 0; pulse < 24; ++pulse) live.advance(20);
    live.play(0x80, 64, 0);
    std::vector<TrafficEntry> entries;
    while (TrafficEntry* e = live.tap->ring().front()) {
      entries.push_back(*e);
      live.tap->ring().pop();
    }
    // 0 means not found, as it does for a cause. The two stamps must also differ, or the check on
    // G4 below could not tell the right cause from the input that came meanwhile.
    std::uint64_t c4 = 0, e4 = 0;
    for (const TrafficEntry& e : entries) {
      if (e.kind != Kind::In || e.record.status != 0x90) continue;
      (e.record.data1 == 60 ? c4 : e4) = e.arrival;
    }
    ASSERT_NE(c4, 0u);
    ASSERT_NE(e4, 0u);
    ASSERT_NE(c4, e4);
    // Either kind will do, since the timing mode decides how the repeat leaves. Key 67 can only
    // come from C4: E4's copy is 64 + 7 = 71.
    const TrafficEntry* g4 = nullptr;
    for (const TrafficEntry& e : entries)
      if ((e.kind == Kind::Answer || e.kind == Kind::OutAt) && e.record.data1 == 67) g4 = &e;
    ASSERT_NE(g4, nullptr) << exact;
    EXPECT_EQ(g4->arrival, c4) << exact;
    EXPECT_TRUE(g4->late) << exact;

    std::vector<std::string> out;
    TrafficLines(480, 500000).format(entries, out);
    const std::string repeat = "out  ch 1  Note On G4 vel 100  \u2190 Note On C4 at 1:1:0";
    // A repeat that is not found leaves its index at 0, which cannot be greater than e4Line, so
    // the comparison below fails for it too.
    std::size_t e4Line = 0, repeatLine = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i].find("in   ch 1  Note On E4") != std::string::npos) e4Line = i;
      if (out[i].find(repeat) != std::string::npos) repeatLine = i;
    }
    EXPECT_GT(repeatLine, e4Line) << exact << "\n" << ::testing::PrintToString(out);
    // rfind() with position 0 looks at the start of the line only, so this checks the indent and
    // the time together.
    EXPECT_EQ(out[repeatLine].rfind(exact ? "    1:2:0 " : "    1:2:240 ", 0), 0u)
        << ::testing::PrintToString(out);
  }
}

TEST(TrafficTap, AFullRingDropsAndCountsButTheOutputGetsEverything) {
  TappedLive live(4);  // the clock's start and three messages
  for (int i = 0; i < 10; ++i) {
    live.play(0x90, static_cast<std::uint8_t>(60 + i), 100);
    live.kit->advanceTicks(10);
  }
  // 21 entries less the 4 kept leave 17 dropped.
  EXPECT_EQ(live.tap->dropped(), 20u + 1u - 4u);  // start + 10 in + 10 out, 4 kept
  std::size_t notes = 0;
  // The comparison adds 1 for each Note On sent. Ten show that a full ring holds back the entry
  // for the monitor, not the note itself.
  for (const kit::MidiEvent& e : live.kit->sent()) notes += e.status == 0x90;
  EXPECT_EQ(notes, 10u);
}

// The MIDI Monitor window's reader of the tap (closed: it drains all the same).
struct Monitored : TappedLive {
  // The base is built first, so `app` and `tap` exist when the monitor takes them, and the monitor
  // is destroyed before either.
  explicit Monitored(std::size_t entries)
      : TappedLive(entries), windows({}, nullptr), monitor(windows, *app, *tap) {}
  ui::headless::HeadlessWindowSystem windows;
  shell::MidiMonitor monitor;
};

TEST(MidiMonitor, SaysWhatTheFullRingDroppedAndKeepsTheLast500Lines) {
  Monitored live(16);
  // Takes the Start entry out, which makes no line but would use one of the 16 slots counted on
  // below.
  live.monitor.drain();  // the clock's start
  for (int i = 0; i < 20; ++i) live.play(0x90, static_cast<std::uint8_t>(40 + i), 100);
  live.monitor.drain();
  // 40 entries: the first 16 (8 notes, in and out) had room.
  const auto& kept = live.monitor.keptLines();
  // One line for the notice and 16 for the entries that had room. The last of these is the output
  // of the eighth note, key 47, B2.
  ASSERT_EQ(kept.size(), 17u);
  EXPECT_EQ(kept.front(), "(24 messages not shown: the list fell behind)");
  EXPECT_NE(kept.back().find("out  ch 1  Note On B2 vel 100"), std::string::npos) << kept.back();
  live.play(0x90, 70, 1);
  live.monitor.drain();
  // `kept` refers to the monitor's own list, so it shows the two new lines without being fetched
  // again.
  ASSERT_EQ(kept.size(), 19u);  // no second count
  EXPECT_NE(kept.back().find("Note On A#4 vel 1"), std::string::npos) << kept.back();

  // Draining after each note keeps the ring of 16 from filling, so no notice comes among the
  // lines. Of the 600 new lines the first 100 fall out, which are 50 notes; the next has i = 50
  // and velocity 51.
  for (int i = 0; i < 300; ++i) {
    live.play(0x90, 60, static_cast<std::uint8_t>(1 + i % 100));
    live.monitor.drain();
  }
  EXPECT_EQ(kept.size(), shell::MidiMonitor::kKeptLines);
  // 600 lines of 300 notes: the oldest kept is the 51st note's input.
  EXPECT_NE(kept.front().find("in   ch 1  Note On C4 vel 51"), std::string::npos) << kept.front();
}

TEST(MidiMonitor, ABurstIsTakenAChunkAfterEachMessage) {
  Monitored live(1024);
  for (int i = 0; i < 100; ++i) {
    live.kit->receive(0x90, 60, static_cast<std::uint8_t>(1 + i));
    live.kit->receive(0x80, 60, 0);
  }
  // One batch of input: the clock's start and 400 messages (in, out) wait.
  while (auto m = live.app->messages().take()) live.app->handleKitMessage(*m);
  const std::size_t chunk = shell::MidiMonitor::kDrainChunk;
  // 401 entries wait. The first chunk includes the Start entry, which has no line, hence one line
  // less than the chunk. The second update takes the rest, and the third finds nothing and must
  // change nothing.
  const std::size_t expected[] = {chunk - 1, 400, 400};
  for (const std::size_t lines : expected) {
    live.monitor.update();  // the window's clock stands still: only the backlog moves it
    EXPECT_EQ(live.monitor.keptLines().size(), lines);
  }
}

TEST(MidiMonitor, KeepsTheNotesPlayedInSinceTheClocksStartAsTheSongStoresThem) {
  Monitored live(256);
  live.kit->advanceTicks(100);
  live.play(0x90, 60, 100);
  live.play(0xB0, 64, 127);  // not a note
  live.kit->advanceTicks(380);
  live.play(0x80, 60, 0);
  live.monitor.drain();
  // The deltas run from one kept note to the next: 100, then 380 to reach tick 480. The controller
  // between them leaves no record.
  const std::vector<kit::MidiEvent> expected = {{100, 0x90, 60, 100, 0}, {380, 0x80, 60, 0, 0}};
  const auto input = live.monitor.inputSinceStart();
  EXPECT_EQ(std::vector<kit::MidiEvent>(input.begin(), input.end()), expected);
  // The take's notes are those times: the played copy matches, at tick 100.
  const Score played = readScore(input, 480);
  ASSERT_EQ(played.notes.size(), 1u);
  EXPECT_EQ(played.notes[0].start, 100u);
  EXPECT_EQ(played.notes[0].end, 480u);

  live.app->recordStop();
  live.app->recordStart();  // a new take starts the input again
  live.play(0x90, 62, 90);
  live.monitor.drain();
  // The new Start entry cleared the first take's two records; without that there would be three
  // here.
  ASSERT_EQ(live.monitor.inputSinceStart().size(), 1u);
  EXPECT_EQ(live.monitor.inputSinceStart()[0].data1, 62);
}

// A backend whose every call with a default answers something of its own:
// the tap must hand each one on (a call it does not override would answer
// the default instead).
class OwnAnswers final : public kit::MidiKit {
 public:
  std::string_view backendName() const override { return "own"; }
  int GETMIDIINDESCRIPTION(int, char (&)[kit::kDeviceNameSize]) override { return 0; }
  int GETMIDIOUTDESCRIPTION(int, char (&)[kit::kDeviceNameSize]) override { return 0; }
  std::string errorText(std::int32_t) const override { return {}; }
  std::int32_t OPENSYNC(kit::Handle*, ui::MessageQueue&, int, int) override { return 0; }
  void CLOSESYNC(kit::Handle*) override {}
  void STARTSYNC(kit::Handle) override {}
  void STOPSYNC(kit::Handle) override {}
  void SETTEMPO(kit::Handle, std::uint32_t) override {}
  std::uint32_t GETTEMPO(kit::Handle) const override { return 0; }
  void SETRESOLUTION(kit::Handle, std::uint16_t) override {}
  std::uint16_t GETRESOLUTION(kit::Handle) const override { return 0; }
  void SETSTARTFRAME(kit::Handle, std::uint32_t) override {}
  std::int32_t OPENMIDIIN(kit::Handle*, ui::MessageQueue&, int, kit::Handle,
                          std::uint32_t) override {
    return 0;
  }
  std::int32_t OPENMIDIOUT(kit::Handle*, ui::MessageQueue&, int, kit::Handle,
                           std::uint32_t) override {
    return 0;
  }
  void CLOSEMIDIIN(kit::Handle*) override {}
  void CLOSEMIDIOUT(kit::Handle*) override {}
  void STARTMIDIIN(kit::Handle) override {}
  void STOPMIDIIN(kit::Handle) override {}
  void RESETMIDIOUT(kit::Handle) override {}
  void SETMIDIINFILTERS(kit::Handle, std::uint32_t) override {}
  void SETMIDIOUTFILTERS(kit::Handle, std::uint32_t) override {}
  std::uint32_t GETMIDIINFILTERS(kit::Handle) const override { return 0; }
  std::uint32_t GETMIDIOUTFILTERS(kit::Handle) const override { return 0; }
  bool MIDIIN(kit::Handle, kit::MidiEvent*) override { return false; }
  // 0 means the output was taken, so the tap posts an entry for it. The answers 41 and 44 below
  // count as refusals and leave no entry.
  std::int32_t MIDIOUT(kit::Handle, const kit::MidiEvent&) override { return 0; }
  bool waitOutputSpace(kit::Handle, int) override { return false; }
  std::uint64_t droppedInput() const override { return 0; }
  // The calls with defaults.
  bool SETMIDIINPULSES(kit::Handle, bool) override { return false; }
  // The numbers from 41 to 51 are each used once, so a call handed on to the wrong method shows up
  // as well as one not handed on.
  std::int32_t MIDIOUTAT(kit::Handle, const kit::MidiEvent&, std::uint64_t,
                         std::uint64_t) override {
    return 41;
  }
  std::uint64_t MIDIINARRIVAL(kit::Handle) const override { return 42; }
  std::uint64_t MIDIINWAITED(kit::Handle) const override { return 43; }
  std::int32_t MIDIOUTANSWER(kit::Handle, const kit::MidiEvent&, std::uint64_t,
                             std::uint64_t) override {
    return 44;
  }
  std::uint64_t droppedSysex() const override { return 45; }
  std::uint64_t lateAnswers() const override { return 46; }
  std::uint64_t xruns() const override { return 47; }
  std::uint64_t skippedPulses() const override { return 49; }
  std::uint64_t skippedBeats() const override { return 50; }
  int memoryLockError() const override { return 51; }
  std::string fault() const override { return "gone"; }
  std::string deviceBack() override { return "back"; }
  // Answers only for output port 3, so the tap must pass both arguments on unchanged.
  std::string devicePortName(bool output, int index) override {
    return output && index == 3 ? "synth:in" : "";
  }
  // Keeps the pointer even when it refuses, so a test can see what the tap handed over. The result
  // depends on `input`, which shows that the handle came through.
  bool attachLive(kit::Handle input, kit::Handle, kit::CycleLive* live) override {
    attached = live;
    return input == 5;
  }
  void lendLive() override { ++lends; }
  // Gives `wait` back so that the caller can see its argument arrive, and counts the calls so that
  // a test can tell whether the tap took the state back.
  bool reclaimLive(bool wait) override {
    ++reclaims;
    return wait;
  }
  std::uint64_t lateInCycle() const override { return 48; }

  kit::CycleLive* attached = nullptr;
  int lends = 0;
  int reclaims = 0;
};

// Stands in as a live path with an address of its own. OwnAnswers stores the pointer it gets and
// never calls through it.
struct NoLive final : kit::CycleLive {
  void periodStart(const kit::CycleTurn&, std::uint32_t, std::uint32_t) override {}
  Taken record(const kit::CycleTurn&, const kit::MidiEvent&) override { return Taken::kRefused; }
  Taken beat(const kit::CycleTurn&) override { return Taken::kRefused; }
};

TEST(TrafficTap, HandsOnEveryCallThatHasADefault) {
  auto owned = std::make_unique<OwnAnswers>();
  // Stays valid for the whole test, since the tap owns the backend from here on.
  OwnAnswers& own = *owned;
  TrafficTap tap(std::move(owned));
  // Called through the interface, as the program does, so that a method the tap lacks would fall
  // back to the default in MidiKit.
  kit::MidiKit& k = tap;
  EXPECT_FALSE(k.SETMIDIINPULSES(1, false));
  EXPECT_EQ(k.MIDIOUTAT(1, {}, 0, 0), 41);
  EXPECT_EQ(k.MIDIINARRIVAL(1), 42u);
  EXPECT_EQ(k.MIDIINWAITED(1), 43u);
  EXPECT_EQ(k.MIDIOUTANSWER(1, {}, 0, 0), 44);
  EXPECT_EQ(k.droppedSysex(), 45u);
  EXPECT_EQ(k.devicePortName(true, 3), "synth:in");
  EXPECT_EQ(k.deviceBack(), "back");
  EXPECT_EQ(k.lateAnswers(), 46u);
  EXPECT_EQ(k.xruns(), 47u);
  EXPECT_EQ(k.skippedPulses(), 49u);
  EXPECT_EQ(k.skippedBeats(), 50u);
  EXPECT_EQ(k.memoryLockError(), 51);
  EXPECT_EQ(k.fault(), "gone");
  EXPECT_EQ(k.backendName(), "own");
  EXPECT_EQ(k.lateInCycle(), 48u);
  // The live state's token: the backend's cycle runs the tap's side of the
  // live path, which hands on to the one given.
  NoLive path;
  EXPECT_FALSE(k.attachLive(4, 6, &path));
  EXPECT_TRUE(k.attachLive(5, 6, &path));
  EXPECT_NE(own.attached, nullptr);
  // The backend gets an object of the tap's own in place of `path`, which is how the tap sees the
  // traffic of the live cycle.
  EXPECT_NE(own.attached, &path);
  k.lendLive();
  EXPECT_EQ(own.lends, 1);
  EXPECT_FALSE(k.reclaimLive(false));
  EXPECT_TRUE(k.reclaimLive(true));
  // Null must arrive as null: a wrapper handed over here would leave the backend attached to a
  // path that is gone. The result is false because the input handle is not 5.
  EXPECT_FALSE(k.attachLive(0, 0, nullptr));
  EXPECT_EQ(own.attached, nullptr);
  EXPECT_EQ(tap.ring().size(), 0u);  // refused output is not traffic
}

// Play's refill hands MIDIOUT's timed stream on while the live state stays
// lent: the tap takes nothing back for it, and its entries reach the
// monitor's ring once the state is the program's again, in the order given
// and before what the program posts then.
TEST(TrafficTap, ATimedMidiOutLeavesTheStateLentAndIsShownInOrder) {
  auto owned = std::make_unique<OwnAnswers>();
  OwnAnswers& own = *owned;
  TrafficTap tap(std::move(owned));
  NoLive path;
  ASSERT_TRUE(tap.attachLive(5, 6, &path));
  tap.lendLive();
  // Taken after attaching and lending, so that only calls made by the output below are counted.
  const int reclaims = own.reclaims;
  // A delta of 10 makes these timed output. They are accepted at once, but their entries wait in
  // the tap and the ring stays empty.
  for (const int key : {60, 62, 64})
    EXPECT_EQ(tap.MIDIOUT(6, {10, 0x91, static_cast<std::uint8_t>(key), 64, 0}), 0);
  EXPECT_EQ(own.reclaims, reclaims);
  EXPECT_EQ(tap.ring().size(), 0u);
  // Sent at once: the live path's output, which only the state's holder posts.
  EXPECT_EQ(tap.MIDIOUT(6, {kit::kSendNow, 0x90, 70, 100, 0}), 0);
  // Exactly one reclaim, made for the record sent at once. It also lets the three waiting entries
  // into the ring, ahead of key 70.
  EXPECT_EQ(own.reclaims, reclaims + 1);
  std::vector<int> keys;
  while (const TrafficEntry* e = tap.ring().front()) {
    EXPECT_EQ(e->kind, Kind::Out);
    keys.push_back(e->record.data1);
    tap.ring().pop();
  }
  EXPECT_EQ(keys, (std::vector<int>{60, 62, 64, 70}));
  EXPECT_EQ(tap.dropped(), 0u);
}

}  // namespace
}  // namespace quavette::view
