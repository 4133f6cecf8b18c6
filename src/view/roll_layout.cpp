/*
 * Turns a score, and optionally a second one behind it, into a flat list of coloured boxes and
 * texts with pixel positions; nothing is drawn here. layoutRoll first settles the key range, the
 * bar range and the areas, because xOf and rowTop compute from those fields. It then appends the
 * ground, the grid, the tempo marks, the notes and the controller lane in that order, which is
 * also the stacking order: a later box lies over an earlier one.
 */
#include "view/roll_layout.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "view/song_time.hpp"

namespace quavette::view {

namespace {

std::uint8_t mix(std::uint8_t soft, std::uint8_t full, int velocity) {
  // Velocity 1 gives the soft colour and 127 the full one, over 126 steps. From 200 to 80,
  // velocity 64 gives 200 - 120 * 63 / 126 = 140. The arithmetic is in int, so a full value below
  // the soft one works.
  return static_cast<std::uint8_t>(soft + (full - soft) * (velocity - 1) / 126);
}

Colour mix(Colour soft, Colour full, int velocity) {
  return {mix(soft.r, full.r, velocity), mix(soft.g, full.g, velocity),
          mix(soft.b, full.b, velocity)};
}

// Whole octaves around the notes of both scores.
std::pair<int, int> keyRange(const Score& score, const Score* behind) {
  // The bounds start crossed, so a high still at -1 means that neither score has a note; one
  // middle octave is shown then.
  int low = 128, high = -1;
  auto take = [&](const Score& s) {
    for (const Note& n : s.notes) {
      low = std::min<int>(low, n.key);
      high = std::max<int>(high, n.key);
    }
  };
  take(score);
  if (behind != nullptr) take(*behind);
  if (high < 0) return {60, 71};
  // Keys 61 to 72 widen to 60..83. The top octave is cut at 127, the last MIDI key.
  return {low - low % 12, std::min(127, high - high % 12 + 11)};
}

// A note may end after the score's own end tick, so both are considered.
std::uint32_t lastTick(const Score& score) {
  std::uint32_t t = score.endTick;
  for (const Note& n : score.notes) t = std::max(t, n.end);
  return t;
}

}  // namespace

Colour noteColour(NoteOrigin origin, std::uint8_t velocity) {
  // Velocity 0 would fall below the soft end of the mix, so it is raised to 1.
  const int v = std::clamp<int>(velocity, 1, 127);
  switch (origin) {
    case NoteOrigin::Played:
      return mix(palette::kPlayedSoft, palette::kPlayed, v);
    case NoteOrigin::Effect:
      return mix(palette::kEffectSoft, palette::kEffect, v);
    case NoteOrigin::Song:
      break;
  }
  return mix(palette::kSongSoft, palette::kSong, v);
}

int RollPicture::xOf(std::uint32_t tick) const {
  // Ticks outside the picture land on its edges, which clips notes that cross them. The product is
  // taken in 64 bits since ticks times pixels can pass 32. toTick must be above fromTick, or the
  // division is by zero; layoutRoll sees to that.
  const std::uint32_t t = std::clamp(tick, fromTick, toTick);
  const auto offset = static_cast<std::uint64_t>(t - fromTick) *
                      static_cast<std::uint64_t>(notesArea.w) / (toTick - fromTick);
  return notesArea.x + static_cast<int>(offset);
}

int RollPicture::rowTop(int key) const {
  // Gets the row height back from the area; this is exact because layoutRoll makes the area a
  // whole number of rows high. The highest key is at the top.
  const int keyHeight = notesArea.h / (highKey - lowKey + 1);
  return notesArea.y + (highKey - key) * keyHeight;
}

RollPicture layoutRoll(const Score& score, const Score* behind, const RollOptions& options) {
  RollPicture p;
  const int keyHeight = std::clamp(options.keyHeight, 2, 40);
  p.width = std::max(options.width, kMinWidth);
  std::tie(p.lowKey, p.highKey) = keyRange(score, behind);
  const int rows = p.highKey - p.lowKey + 1;

  const std::uint32_t bar = ticksPerBar(score.resolution);
  std::uint32_t end = lastTick(score);
  if (behind != nullptr) end = std::max(end, lastTick(*behind));
  // Rounds up to whole bars: with 1920 ticks a bar, an end at 1920 is one bar and 1921 is two. An
  // empty score still shows one.
  const std::uint32_t songBars = std::max<std::uint32_t>(1, (end + bar - 1) / bar);
  // The last bar whose end tick still fits 32 bits.
  const std::uint32_t maxBar = UINT32_MAX / bar;
  // The first bar is settled before the last, which may not lie below it: from 9 to 5 shows bar 9
  // alone, so the range is never empty.
  p.firstBar = std::clamp<std::uint32_t>(options.fromBar, 1, maxBar);
  p.lastBar =
      std::clamp<std::uint32_t>(options.toBar == 0 ? songBars : options.toBar, p.firstBar, maxBar);
  p.fromTick = (p.firstBar - 1) * bar;
  p.toTick = p.lastBar * bar;

  p.notesArea = {kKeyboardWidth, kRulerHeight, p.width - kKeyboardWidth, rows * keyHeight};
  p.lane = {kKeyboardWidth, p.notesArea.y + p.notesArea.h + kLaneGap, p.notesArea.w, kLaneHeight};
  p.height = p.lane.y + p.lane.h;
  // What index means depends on the role: a key, a bar number, or a position in the score's notes,
  // controls or tempos; for BehindNote, in the notes of the score behind. -1 stands for none.
  auto box = [&p](Rect r, Colour c, Role role, std::int32_t index = -1) {
    p.boxes.push_back({r, c, role, index});
  };
  auto text = [&p](int x, int y, std::string s, Colour c, TextRole role) {
    p.texts.push_back({x, y, std::move(s), c, role});
  };

  // Ground: the rows, the keyboard, the ruler and the lane.
  box({0, 0, p.width, p.height}, palette::kBackground, Role::Background);
  box({kKeyboardWidth, 0, p.notesArea.w, kRulerHeight}, palette::kRuler, Role::Ruler);
  box(p.lane, palette::kLane, Role::Lane);
  for (int key = p.lowKey; key <= p.highKey; ++key) {
    const int y = p.rowTop(key);
    if (isBlackKey(key)) {
      box({p.notesArea.x, y, p.notesArea.w, keyHeight}, palette::kBlackKeyRow, Role::RowShade, key);
      box({0, y, kKeyboardWidth * 3 / 5, keyHeight}, palette::kBlackKey, Role::BlackKey, key);
    } else {
      box({0, y, kKeyboardWidth, keyHeight}, palette::kWhiteKey, Role::WhiteKey, key);
    }
    // Key numbers divisible by 12 are the Cs. The line takes the bottom pixel of the row, below
    // which the next lower octave begins.
    if (key % 12 == 0) {
      box({0, y + keyHeight - 1, p.width, 1}, palette::kOctaveLine, Role::OctaveLine, key);
      if (keyHeight >= kGlyphHeight - 1) {
        text(kKeyboardWidth * 3 / 5 + 1, y + std::max(0, (keyHeight - kGlyphHeight) / 2),
             noteName(key), palette::kText, TextRole::NoteName);
      }
    }
  }
  box({kKeyboardWidth - 1, kRulerHeight, 1, p.notesArea.h}, palette::kKeyEdge, Role::WhiteKey);

  // Beat and bar lines; bar numbers far enough apart to be read.
  const std::uint32_t quarter = bar / kBeatsPerBar;
  const std::uint32_t shownBars = p.lastBar - p.firstBar + 1;
  const double barWidth = static_cast<double>(p.notesArea.w) / shownBars;
  // Beat lines less than 4 pixels apart would run together, so they are left out.
  if (barWidth / kBeatsPerBar >= 4) {
    for (std::uint32_t t = p.fromTick; t < p.toTick; t += quarter) {
      // This beat starts a bar, which gets its own line below.
      if ((t / quarter) % kBeatsPerBar == 0) continue;
      box({p.xOf(t), p.notesArea.y, 1, p.notesArea.h}, palette::kBeatLine, Role::BeatLine);
    }
  }
  std::uint32_t labelEvery = 1;
  while (barWidth * labelEvery < 5 * kGlyphWidth + 4) labelEvery *= 2;
  // Both steps are powers of two and the label's needs more room, so a numbered bar always has a
  // line. At 1 pixel a bar, lines come every fourth bar: 1, 5, 9. Counting from bar 1, not from
  // the first one shown, keeps the same bars marked when the range moves.
  std::uint32_t lineEvery = 1;
  while (barWidth * lineEvery < 3) lineEvery *= 2;
  for (std::uint32_t b = p.firstBar; b <= p.lastBar; ++b) {
    if ((b - 1) % lineEvery != 0) continue;
    const int x = p.xOf((b - 1) * bar);
    box({x, 0, 1, p.height}, palette::kBarLine, Role::BarLine, static_cast<std::int32_t>(b));
    if ((b - 1) % labelEvery == 0) {
      text(x + 3, 3, std::to_string(b), palette::kText, TextRole::BarNumber);
    }
  }

  // Tempo changes shown in the ruler's lower half.
  for (std::size_t i = 0; i < score.tempos.size(); ++i) {
    const TempoChange& t = score.tempos[i];
    // The end tick belongs to the bar after the picture.
    if (t.tick < p.fromTick || t.tick >= p.toTick) continue;
    const int x = p.xOf(t.tick);
    box({x, kRulerHeight / 2, 2, kRulerHeight / 2}, palette::kTempoMark, Role::TempoMark,
        static_cast<std::int32_t>(i));
    const long bpm = std::lround(60e6 / t.microsPerQuarter);
    text(x + 4, kRulerHeight / 2 + 3, std::to_string(bpm) + "bpm", palette::kTempoMark,
         TextRole::Tempo);
  }

  // Notes: those behind first, then the effect's (and those of unknown
  // origin), then the played ones on top. A played note that the effect's
  // answer doubles takes the upper half of its row, so the copy shows below.
  auto noteBox = [&](const Note& n, Role role, Colour colour, std::int32_t index, bool upperHalf) {
    if (n.end <= p.fromTick || n.start >= p.toTick) return;
    // A note from x 100 to 110 becomes 9 pixels wide, one from 100 to 103 keeps its 3, and one
    // that starts and ends on the same pixel still shows as 1.
    const int x1 = p.xOf(n.start);
    const int x2 = p.xOf(n.end);
    // A gap of a pixel before the next note of the same key, where there is room.
    const int w = std::max(1, x2 - x1 - (x2 - x1 > 3 ? 1 : 0));
    const int y = p.rowTop(n.key);
    // Leaves a pixel between neighbouring rows unless the row has only two. A row of 10 gives 9,
    // and 5 for the upper half.
    const int full = keyHeight > 2 ? keyHeight - 1 : keyHeight;
    const int h = upperHalf ? (full + 1) / 2 : full;
    box({x1, y, w, h}, colour, role, index);
    // Marks the right end of an open note, but only when that end lies in the picture; at a
    // clipped edge the mark would show an end that is not there.
    if (role == Role::Note && n.open && n.end <= p.toTick) {
      const int mark = std::min(3, w);
      box({x1 + w - mark, y, mark, h}, palette::kOpenMark, Role::OpenMark, index);
    }
  };
  if (behind != nullptr) {
    for (std::size_t i = 0; i < behind->notes.size(); ++i) {
      noteBox(behind->notes[i], Role::BehindNote, palette::kBehind, static_cast<std::int32_t>(i),
              false);
    }
  }
  // Indexed by key, so every note's key must be below 128.
  std::vector<std::vector<std::size_t>> answersByKey(128);
  for (std::size_t i = 0; i < score.notes.size(); ++i) {
    const Note& n = score.notes[i];
    if (n.origin == NoteOrigin::Played) continue;
    noteBox(n, Role::Note, noteColour(n.origin, n.velocity), static_cast<std::int32_t>(i), false);
    answersByKey[n.key].push_back(i);
  }
  // A second pass, since the doubling test needs every answer of the key collected first.
  for (std::size_t i = 0; i < score.notes.size(); ++i) {
    const Note& n = score.notes[i];
    if (n.origin != NoteOrigin::Played) continue;
    const auto& answers = answersByKey[n.key];
    // Both ends are strict: an answer that starts on the tick where the played note ends does not
    // double it.
    const bool doubled = std::any_of(answers.begin(), answers.end(), [&](std::size_t k) {
      return score.notes[k].start < n.end && n.start < score.notes[k].end;
    });
    noteBox(n, Role::Note, noteColour(n.origin, n.velocity), static_cast<std::int32_t>(i), doubled);
  }

  // The lane: controllers and pressure from the bottom, pitch bend from the centre.
  const int laneBottom = p.lane.y + p.lane.h - 2;
  // Leaves 2 pixels free at the top and the bottom of the lane.
  const int laneSpan = p.lane.h - 4;
  const int centre = p.lane.y + p.lane.h / 2;
  bool bends = false;
  for (std::size_t i = 0; i < score.controls.size(); ++i) {
    const Control& c = score.controls[i];
    if (c.tick < p.fromTick || c.tick >= p.toTick) continue;
    const int x = p.xOf(c.tick);
    if (c.kind == ControlKind::PitchBend) {
      bends = true;
      // Half the span stands for 8192: with a span of 40, a bend of 4096 reaches 10 pixels. y
      // grows downward, so an upward bend starts above the centre and a downward one at it. A bend
      // of 0 still shows one pixel.
      const int dy = c.value * (laneSpan / 2) / 8192;
      box({x, dy >= 0 ? centre - dy : centre, 2, std::max(1, dy >= 0 ? dy : -dy)},
          palette::kPitchBend, Role::Control, static_cast<std::int32_t>(i));
    } else {
      // A value of 0 keeps one pixel, so the event stays visible.
      const int h = std::max(1, c.value * laneSpan / 127);
      box({x, laneBottom - h, 2, h}, palette::kController, Role::Control,
          static_cast<std::int32_t>(i));
    }
  }
  // Added only if a bend lies in the shown range, and after the bars, so the line crosses over
  // them.
  if (bends) box({p.lane.x, centre, p.lane.w, 1}, palette::kKeyEdge, Role::LaneCentre);
  text(3, p.lane.y + 4, "CC", palette::kController, TextRole::LaneLabel);
  text(3, p.lane.y + 4 + kGlyphHeight + 3, "PB", palette::kPitchBend, TextRole::LaneLabel);
  return p;
}

}  // namespace quavette::view
