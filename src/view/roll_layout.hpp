#pragma once
// The piano roll's layout: from a Score to a list of coloured rectangles and
// texts, the same for every way of showing it (a PNG file, a window). Nothing
// here draws; a renderer paints the boxes in order, then the texts.
//
//   +----------+-------------------------------------------+
//   |          | ruler: bar numbers, tempo changes (bpm)    |
//   | keyboard +-------------------------------------------+
//   | strip,   | one row per semitone, pitch up; bar lines,|
//   | C names  | beat lines; each note a box from its Note |
//   |          | On to its Note Off, shaded by velocity    |
//   +----------+-------------------------------------------+
//   | CC PB    | lane: controllers (grey, height = value),  |
//   |          | pitch bend (purple, from the centre line)  |
//   +----------+-------------------------------------------+
//
// Time runs across linearly in ticks from the first shown bar's start to the
// last shown bar's end; bars have four beats of `resolution` ticks. Colours by
// origin: played notes blue, the effect's answer orange, notes of unknown
// origin green, each lighter the softer it was played. Played notes lie on
// top; one that the answer doubles (the same key at an overlapping time)
// fills the upper half of its row, the answer shows in the lower. The notes behind (the
// input of a run whose result left it out) faint grey under everything; a
// note without a Note Off ends in a red mark. The pitch range is whole
// octaves around the notes (C4..B4 when there are none).
#include <cstdint>
#include <string>
#include <vector>

#include "view/score.hpp"

namespace quavette::view {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// The palette, one place for every colour of the roll.
namespace palette {
inline constexpr Colour kBackground{255, 255, 255};
inline constexpr Colour kBlackKeyRow{238, 240, 245};
inline constexpr Colour kWhiteKey{255, 255, 255};
inline constexpr Colour kBlackKey{50, 50, 55};
inline constexpr Colour kKeyEdge{190, 190, 200};
inline constexpr Colour kOctaveLine{195, 198, 210};
inline constexpr Colour kBarLine{130, 130, 145};
inline constexpr Colour kBeatLine{218, 220, 228};
inline constexpr Colour kRuler{232, 234, 240};
inline constexpr Colour kText{20, 20, 25};
// Each origin at full velocity and at velocity 1.
inline constexpr Colour kPlayed{25, 85, 205}, kPlayedSoft{175, 198, 245};
inline constexpr Colour kEffect{235, 105, 10}, kEffectSoft{252, 212, 170};
inline constexpr Colour kSong{30, 145, 65}, kSongSoft{180, 228, 190};
inline constexpr Colour kBehind{208, 210, 216};
inline constexpr Colour kOpenMark{215, 0, 0};
inline constexpr Colour kTempoMark{150, 30, 30};
inline constexpr Colour kLane{247, 247, 249};
inline constexpr Colour kController{110, 110, 120};
inline constexpr Colour kPitchBend{140, 55, 175};
}  // namespace palette

// The note's colour: its origin's, from soft to full by velocity.
Colour noteColour(NoteOrigin origin, std::uint8_t velocity);

struct RollOptions {
  int width = 1200;           // of the whole picture, keyboard included; at least kMinWidth
  int keyHeight = 8;          // pixels per semitone, 2..40
  std::uint32_t fromBar = 0;  // first bar shown, from 1; 0: bar 1
  std::uint32_t toBar = 0;    // last bar shown, inclusive; 0: the song's last bar
};

inline constexpr int kMinWidth = 200;
inline constexpr int kKeyboardWidth = 44;
inline constexpr int kRulerHeight = 24;
inline constexpr int kLaneHeight = 40;
inline constexpr int kLaneGap = 2;
// The texts' cell: renderers draw them at this size (a 5x7 glyph and a gap).
inline constexpr int kGlyphWidth = 6;
inline constexpr int kGlyphHeight = 7;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class Role : std::uint8_t {
  Background,
  RowShade,    // a black key's row across the notes
  OctaveLine,  // under each C row
  WhiteKey,
  BlackKey,
  Ruler,
  Lane,
  BarLine,  // index: the bar that starts there (from 1)
  BeatLine,
  BehindNote,  // index: the note in the behind score
  Note,        // index: the note in the score
  OpenMark,    // index: the open note it ends
  TempoMark,   // index: the tempo change
  Control,     // index: the control in the score
  LaneCentre,
};

struct Box {
  Rect rect;
  Colour colour;
  Role role = Role::Background;
  std::int32_t index = -1;
};

enum class TextRole : std::uint8_t { BarNumber, NoteName, Tempo, LaneLabel };

struct Text {
  int x = 0, y = 0;  // top left of the first glyph
  std::string text;
  Colour colour;
  TextRole role = TextRole::BarNumber;
};

struct RollPicture {
  int width = 0, height = 0;
  std::uint32_t fromTick = 0, toTick = 0;  // the time shown, [from, to)
  std::uint32_t firstBar = 1, lastBar = 1;
  int lowKey = 60, highKey = 71;  // the rows shown, bottom and top
  Rect notesArea, lane;
  std::vector<Box> boxes;   // painted in this order
  std::vector<Text> texts;  // painted after the boxes

  // x of a tick inside [fromTick, toTick]; y of the top of a key's row.
  int xOf(std::uint32_t tick) const;
  int rowTop(int key) const;
};

// `behind` (may be null): notes drawn faintly under the score's.
RollPicture layoutRoll(const Score& score, const Score* behind, const RollOptions& options);

}  // namespace quavette::view
