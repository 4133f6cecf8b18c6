#pragma once
// The effect display: the loaded effect's file path, description lines and one
// line per key definition with the current parameter values, painted anew on
// every call. Nothing is drawn while the effect file name is empty.
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "ui/drawing.hpp"

namespace quavette::language {

void drawEffect(ui::Surface& surface, const engine::Engine& engine,
                std::string_view effectFileName);
void clearEffectArea(ui::Surface& surface);

// The two command-note fields: top left corners of the first and second
// note's text on the main window.
struct TextPosition {
  int x;
  int y;
};
inline constexpr TextPosition kCommandNoteFields[2] = {{80, 115}, {360, 115}};
void drawCommandNote(ui::Surface& surface, int field, std::string_view text);

// The text of key definition i as the display draws it.
std::string keyDefLine(const engine::Engine& engine, int i);

// Description line i as the display draws it: cut to the 99 characters of its
// room, like a caption or a parameter name.
std::string_view descriptionLine(const engine::Engine& engine, int i);

// The whole view as plain text (quavette check): path, description lines, key
// definition lines, one per line.
std::vector<std::string> effectDisplayLines(const engine::Engine& engine,
                                            std::string_view effectFileName);
std::string effectDisplayText(const engine::Engine& engine, std::string_view effectFileName);

}  // namespace quavette::language
