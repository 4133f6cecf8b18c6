#pragma once
// The effect display: the loaded effect's file path, description lines and one
// line per key definition with the current parameter values, painted anew on
// every call. Nothing is drawn while the effect file name is empty.
//
// The layout is measured with the surface's own fonts (ui::Surface::textWidth)
// so that every text stays inside its frame at any window size:
//   - the title box and the description box keep their places (W/6 to 5W/6,
//     80 to W - 80) while their text fits, and grow symmetrically up to
//     kMargin from the window's edges when it does not;
//   - a path still too wide is cut in the middle at its folders
//     ("/home/…/effects/echo.mpl"), so that the file's own name stays;
//   - a description line still too wide is wrapped at its blanks, and what
//     it leaves over runs on into the next line (an empty line or the last
//     ends the paragraph);
//   - the command-note line and the beat counter sit below the description
//     box (effectRows), never over it, and the key definitions below those;
//   - a key-definition line is wrapped before a parameter that does not fit,
//     onto continuation lines indented to the parameters' column; one blank
//     separates a value from the next name;
//   - when the rows below the beats do not hold every line, the captions
//     and parameter names are padded only to the effect's longest (never
//     wider than usual: 19 and 10 characters), so that more parameters
//     share a line; the usual widths stay whenever every line fits, and
//     keyDefLine always keeps them;
//   - when the window is too short for every line, each key definition keeps
//     its first line while the rows last (a line whose continuation is not
//     shown ends in " …"), and a last row tells how many key definitions
//     are not shown at all.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "ui/drawing.hpp"

namespace quavette::language {

// The parameter values shown: `values` when given (what the machine's owner
// published, while the audio cycle owns the machine), else the machine's.
using Variables = std::array<float, engine::kVariableCount>;
void drawEffect(ui::Surface& surface, const engine::Engine& engine, std::string_view effectFileName,
                const Variables* values = nullptr);
void clearEffectArea(ui::Surface& surface);

// Pixels kept free between a grown frame, or a key-definition line, and the
// window's edge.
inline constexpr int kMargin = 10;

// The rows below the description box: tops of the command-note line, of the
// beat counter and of the first key-definition line. They depend on the
// description (its wrapped line count) and the surface's width only.
struct EffectRows {
  int descriptionBottom;
  int commandNotes;
  int beats;
  int keyDefs;
};
EffectRows effectRows(const ui::Surface& surface, const engine::Engine& engine);

// The left edges of the two command-note fields; their top is
// effectRows().commandNotes.
inline constexpr int kCommandNoteX[2] = {80, 360};
void drawCommandNote(ui::Surface& surface, const engine::Engine& engine, int field,
                     std::string_view text);

// The whole measured view, as drawEffect draws it.
struct EffectLayout {
  struct Box {
    int left, top, right, bottom;
  };
  struct Text {
    int x, y;
    std::string text;
    ui::Font font;
    ui::Align align;
  };
  Box title{};
  Box description{};
  std::vector<Text> texts;  // the path, the description lines, the key-definition lines
  EffectRows rows{};
};
EffectLayout layoutEffect(const ui::Surface& surface, const engine::Engine& engine,
                          std::string_view effectFileName, const Variables* values = nullptr);

// `path` cut in the middle to fit `room` pixels in `font`: whole folders
// give way to "…" first, then the name's middle; empty when not even "…"
// fits.
std::string cutPathToFit(const ui::Surface& surface, std::string_view path, int room,
                         ui::Font font);

// The text of key definition i as the display draws it, on one line.
std::string keyDefLine(const engine::Engine& engine, int i, const Variables* values = nullptr);

// Description line i: cut to the 99 characters of its room, like a caption
// or a parameter name.
std::string_view descriptionLine(const engine::Engine& engine, int i);

// The whole view as plain text (quavette check): path, description lines, key
// definition lines, one per line.
std::vector<std::string> effectDisplayLines(const engine::Engine& engine,
                                            std::string_view effectFileName);
std::string effectDisplayText(const engine::Engine& engine, std::string_view effectFileName);

}  // namespace quavette::language
