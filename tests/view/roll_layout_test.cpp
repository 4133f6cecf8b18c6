/*
 * Lays out small scores with layoutRoll and checks the picture it returns: boxes, texts, key
 * range, bar range and areas. The picture is plain data whose box order is the drawing order, so
 * both rectangles and stacking can be read from it. In the two-bar pictures 4.8 ticks make a
 * pixel, counted from the keyboard's right edge at x = 44. A note box's index is its place in
 * Score::notes; a bar line's is the bar number.
 */
#include "view/roll_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace quavette::view {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads stand in the types' own
// namespace; in the unnamed namespace below they would be missed.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}
void PrintTo(const Colour& c, std::ostream* os) {
  *os << "rgb(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

namespace {

// Two bars of 480-tick quarters over 800 pixels: 1920 ticks a bar are 400 px,
// a quarter 100 px, from x = 44.
constexpr RollOptions kTwoBars{.width = kKeyboardWidth + 800, .keyHeight = 10};

Note note(std::uint32_t start, std::uint32_t end, std::uint8_t key, std::uint8_t velocity,
          NoteOrigin origin = NoteOrigin::Song, bool open = false) {
  return {.start = start,
          .end = end,
          .channel = 0,
          .key = key,
          .velocity = velocity,
          .open = open,
          .origin = origin};
}

// Copies the boxes in drawing order, so a test may sort its copy without disturbing the picture
// and may read the back as the topmost.
std::vector<Box> boxesOf(const RollPicture& p, Role role) {
  std::vector<Box> out;
  std::copy_if(p.boxes.begin(), p.boxes.end(), std::back_inserter(out),
               [role](const Box& b) { return b.role == role; });
  return out;
}

// Gives boxes.size() when the role is absent, so comparing two results says something only once
// both roles are known to be there.
std::size_t firstIndexOf(const RollPicture& p, Role role) {
  const auto it =
      std::find_if(p.boxes.begin(), p.boxes.end(), [role](const Box& b) { return b.role == role; });
  return static_cast<std::size_t>(it - p.boxes.begin());
}

TEST(RollLayout, EachNoteGetsItsRectangleAndItsOriginsColour) {
  Score s;
  s.resolution = 480;
  s.notes = {note(0, 480, 60, 127, NoteOrigin::Played),      // a quarter from the start
             note(480, 960, 64, 1, NoteOrigin::Effect),      // the next quarter, softest
             note(1920, 3840, 71, 127, NoteOrigin::Effect),  // the whole second bar
             note(960, 1000, 67, 64)};                       // of unknown origin, short
  s.endTick = 3840;
  const RollPicture p = layoutRoll(s, nullptr, kTwoBars);

  EXPECT_EQ(p.lowKey, 60);  // whole octave C4..B4
  EXPECT_EQ(p.highKey, 71);
  EXPECT_EQ(p.firstBar, 1u);
  EXPECT_EQ(p.lastBar, 2u);
  EXPECT_EQ(p.notesArea, (Rect{44, kRulerHeight, 800, 12 * 10}));
  EXPECT_EQ(p.height, kRulerHeight + 120 + kLaneGap + kLaneHeight);
  const int top = kRulerHeight;  // B4's row; C4's is the twelfth
  std::vector<Box> notes = boxesOf(p, Role::Note);
  ASSERT_EQ(notes.size(), 4u);
  // The played note is drawn last, on top of the answer.
  EXPECT_EQ(notes.back().index, 0);
  // Back to score order for the checks below; the check of what is drawn last has to come before
  // this sort.
  std::sort(notes.begin(), notes.end(),
            [](const Box& a, const Box& b) { return a.index < b.index; });
  // The quarter spans 480 / 4.8 = 100 px and the row 10 px; a box leaves one pixel free each way,
  // hence 99 by 9. Its top is (71 - 60) * 10 = 110 below the first row.
  EXPECT_EQ(notes[0].rect, (Rect{44, top + 110, 99, 9}));
  EXPECT_EQ(notes[0].colour, palette::kPlayed);
  EXPECT_EQ(notes[1].rect, (Rect{144, top + 70, 99, 9}));
  EXPECT_EQ(notes[1].colour, palette::kEffectSoft);
  EXPECT_EQ(notes[2].rect, (Rect{444, top, 399, 9}));
  EXPECT_EQ(notes[2].colour, palette::kEffect);
  EXPECT_EQ(notes[3].rect, (Rect{244, top + 40, 7, 9}));  // 8 px less the gap
  // Velocity 64 lies between the soft and the full shade, so the colour must differ from both; a
  // layout that ignored velocity would fail here.
  const Colour mid = noteColour(NoteOrigin::Song, 64);
  EXPECT_NE(mid, palette::kSong);
  EXPECT_NE(mid, palette::kSongSoft);
  EXPECT_EQ(notes[3].colour, mid);
  EXPECT_EQ(notes[3].index, 3);
  EXPECT_TRUE(boxesOf(p, Role::OpenMark).empty());
}

TEST(RollLayout, APlayedNoteThatTheAnswerDoublesTakesTheUpperHalfOfItsRow) {
  Score s;
  s.notes = {note(0, 480, 60, 100, NoteOrigin::Played), note(0, 480, 60, 100, NoteOrigin::Effect),
             note(480, 960, 62, 100, NoteOrigin::Played),   // alone: full height
             note(960, 1440, 64, 100, NoteOrigin::Played),  // the answer on E4 comes after it
             note(1440, 1920, 64, 100, NoteOrigin::Effect)};
  s.endTick = 3840;
  const RollPicture p = layoutRoll(s, nullptr, kTwoBars);
  std::vector<Box> notes = boxesOf(p, Role::Note);
  ASSERT_EQ(notes.size(), 5u);
  std::vector<std::int32_t> order;
  for (const Box& b : notes) order.push_back(b.index);
  // The Effect notes 1 and 4 are drawn first, then the Played ones, each group in score order. So
  // notes[2] below is score note 0.
  EXPECT_EQ(order, (std::vector<std::int32_t>{1, 4, 0, 2, 3}));
  EXPECT_EQ(notes[0].rect, (Rect{44, p.rowTop(60), 99, 9}));
  // Note 0 shares key and time with note 1, so it takes 5 of the 10 pixels and leaves the answer
  // visible beneath. Note 3 ends at 1440, just where note 4 starts on the same key; touching does
  // not count as doubling, so it keeps its full height.
  EXPECT_EQ(notes[2].rect, (Rect{44, p.rowTop(60), 99, 5}));
  EXPECT_EQ(notes[3].rect.h, 9);
  EXPECT_EQ(notes[4].rect.h, 9);
}

TEST(RollLayout, BarAndBeatLinesAndTheirNumbers) {
  Score s;
  s.endTick = 3000;  // inside bar 2
  const RollPicture p = layoutRoll(s, nullptr, kTwoBars);
  const std::vector<Box> bars = boxesOf(p, Role::BarLine);
  // The picture runs to the end of the bar, tick 3840 and not 3000, which keeps a bar 400 px wide.
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].rect, (Rect{44, 0, 1, p.height}));
  EXPECT_EQ(bars[0].index, 1);
  EXPECT_EQ(bars[1].rect.x, 444);
  EXPECT_EQ(bars[1].index, 2);
  std::vector<int> beats;
  for (const Box& b : boxesOf(p, Role::BeatLine)) beats.push_back(b.rect.x);
  EXPECT_EQ(beats, (std::vector<int>{144, 244, 344, 544, 644, 744}));
  std::vector<std::string> numbers;
  for (const Text& t : p.texts)
    if (t.role == TextRole::BarNumber) numbers.push_back(t.text);
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2"}));
  // Without notes the rows are C4..B4, C4 named on the keyboard.
  EXPECT_EQ(p.lowKey, 60);
  const auto named = std::find_if(p.texts.begin(), p.texts.end(),
                                  [](const Text& t) { return t.role == TextRole::NoteName; });
  ASSERT_NE(named, p.texts.end());
  EXPECT_EQ(named->text, "C4");
}

TEST(RollLayout, ManyBarsThinTheirLinesAndLabelsButKeepTheFirst) {
  Score s;
  s.endTick = 1920 * 400;  // 400 bars over 800 px: 2 px a bar
  const RollPicture p = layoutRoll(s, nullptr, kTwoBars);
  EXPECT_EQ(p.lastBar, 400u);
  EXPECT_TRUE(boxesOf(p, Role::BeatLine).empty());
  const std::vector<Box> bars = boxesOf(p, Role::BarLine);
  EXPECT_EQ(bars.size(), 200u);  // every other bar
  EXPECT_EQ(bars.front().index, 1);
  std::size_t labels = 0;
  for (const Text& t : p.texts) labels += t.role == TextRole::BarNumber;
  // Each label needs at least five glyph widths, which caps their number; the lower bound catches
  // a layout that thins nearly all of them away.
  EXPECT_LE(labels, 800u / (5 * kGlyphWidth));
  EXPECT_GE(labels, 10u);
}

TEST(RollLayout, OpenNotesEndInAMarkAndTheInputLiesFaintlyBehind) {
  Score s;
  s.notes = {note(0, 1920, 62, 100, NoteOrigin::Effect, /*open=*/true)};
  s.endTick = 1920;
  Score behind;
  behind.notes = {note(0, 480, 48, 100)};  // C3: widens the range down an octave
  const RollPicture p = layoutRoll(s, &behind, kTwoBars);
  // The score behind counts for the key range too: its key 48 pulls the low end down, while the
  // open note's octave holds the top at 71.
  EXPECT_EQ(p.lowKey, 48);
  EXPECT_EQ(p.highKey, 71);
  const std::vector<Box> marks = boxesOf(p, Role::OpenMark);
  ASSERT_EQ(marks.size(), 1u);
  const Box noteBox = boxesOf(p, Role::Note).at(0);
  EXPECT_EQ(marks[0].rect.x + marks[0].rect.w, noteBox.rect.x + noteBox.rect.w);
  EXPECT_EQ(marks[0].colour, palette::kOpenMark);
  const std::vector<Box> ghosts = boxesOf(p, Role::BehindNote);
  ASSERT_EQ(ghosts.size(), 1u);
  EXPECT_EQ(ghosts[0].colour, palette::kBehind);
  EXPECT_EQ(ghosts[0].rect.y, p.rowTop(48));
  EXPECT_LT(firstIndexOf(p, Role::BehindNote), firstIndexOf(p, Role::Note));
}

TEST(RollLayout, FromAndToBarsClipTheNotesAndTheControls) {
  Score s;
  s.notes = {note(0, 480, 60, 100),       // bar 1 only: not shown
             note(1800, 2400, 60, 100),   // starts in bar 1, ends in bar 2: clipped
             note(5760, 6000, 60, 100)};  // bar 4: not shown
  s.controls = {{100, ControlKind::Controller, 0, 7, 127},
                {2000, ControlKind::Controller, 0, 7, 127},
                {2100, ControlKind::PitchBend, 0, 0, 8191},
                {2200, ControlKind::PitchBend, 0, 0, -8192}};
  s.tempos = {{1920, 1000000}};
  s.endTick = 6000;
  RollOptions o = kTwoBars;
  o.fromBar = 2;
  o.toBar = 3;
  const RollPicture p = layoutRoll(s, nullptr, o);
  // Bars 2 and 3 are again 3840 ticks over 800 px, so a quarter stays 100 px; tick 1920 now lies
  // at x = 44.
  EXPECT_EQ(p.fromTick, 1920u);
  EXPECT_EQ(p.toTick, 5760u);
  const std::vector<Box> notes = boxesOf(p, Role::Note);
  ASSERT_EQ(notes.size(), 1u);
  // The index still points into s.notes: leaving out note 0 does not renumber the one that is
  // shown.
  EXPECT_EQ(notes[0].index, 1);
  EXPECT_EQ(notes[0].rect.x, 44);
  EXPECT_EQ(notes[0].rect.w, 99);  // 1920..2400 is a quarter
  const std::vector<Box> controls = boxesOf(p, Role::Control);
  // The controller at tick 100 lies before 1920 and is dropped; the other three keep their score
  // order.
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[0].rect.y + controls[0].rect.h, p.lane.y + p.lane.h - 2);
  EXPECT_EQ(controls[0].rect.h, kLaneHeight - 4);  // full value: the lane's height
  const int centre = p.lane.y + p.lane.h / 2;
  EXPECT_EQ(controls[1].rect.y + controls[1].rect.h, centre);  // bend up: above the centre
  EXPECT_EQ(controls[2].rect.y, centre);                       // bend down: below it
  EXPECT_EQ(controls[1].colour, palette::kPitchBend);
  EXPECT_EQ(boxesOf(p, Role::LaneCentre).size(), 1u);
  ASSERT_EQ(boxesOf(p, Role::TempoMark).size(), 1u);
  const auto tempo = std::find_if(p.texts.begin(), p.texts.end(),
                                  [](const Text& t) { return t.role == TextRole::Tempo; });
  ASSERT_NE(tempo, p.texts.end());
  // A tempo is held in microseconds a quarter: 60,000,000 / 1,000,000 = 60.
  EXPECT_EQ(tempo->text, "60bpm");
}

TEST(RollLayout, AWidthBelowTheLeastAndRangesPastTheSongStayDrawable) {
  Score s;
  s.notes = {note(0, 480, 127, 100), note(0, 480, 0, 100)};
  s.endTick = 480;
  // Both sizes are out of range: width 10 is raised to kMinWidth, and key height 100 is cut to 40,
  // hence 128 * 40 below.
  RollOptions o{.width = 10, .keyHeight = 100, .fromBar = 5, .toBar = 2};
  const RollPicture p = layoutRoll(s, nullptr, o);
  EXPECT_EQ(p.width, kMinWidth);
  // The key range comes from the whole score, although bar 5 shows neither note.
  EXPECT_EQ(p.lowKey, 0);
  EXPECT_EQ(p.highKey, 127);
  EXPECT_EQ(p.notesArea.h, 128 * 40);
  EXPECT_EQ(p.firstBar, 5u);
  EXPECT_EQ(p.lastBar, 5u);  // a "to" before "from" shows the one bar
  EXPECT_TRUE(boxesOf(p, Role::Note).empty());
  for (const Box& b : p.boxes) {
    EXPECT_GE(b.rect.x, 0);
    EXPECT_LE(b.rect.x + b.rect.w, p.width);
    EXPECT_GE(b.rect.y, 0);
    EXPECT_LE(b.rect.y + b.rect.h, p.height);
  }
}

}  // namespace
}  // namespace quavette::view
