#include "language/effect_display.hpp"

#include <cstdio>

namespace quavette::language {
namespace {

constexpr std::size_t kPieceRoom = 99;  // characters of one formatted piece
constexpr std::size_t kLineRoom = 399;  // characters of one key-definition line

// Appends text, cut to the piece's room, then pads with spaces to `width`.
void appendPiece(std::string& line, std::string_view text, std::size_t width) {
  const std::size_t start = line.size();
  line.append(text.substr(0, kPieceRoom));
  while (line.size() - start < width) line.push_back(' ');
}

}  // namespace

std::string_view descriptionLine(const engine::Engine& engine, int i) {
  return std::string_view(engine.program.descriptionLines[static_cast<std::size_t>(i)])
      .substr(0, kPieceRoom);
}

std::string keyDefLine(const engine::Engine& engine, int i) {
  const engine::KeyDef& def = engine.program.keyDefs[static_cast<std::size_t>(i)];
  std::string line;
  line.reserve(kLineRoom);
  appendPiece(line, std::string(engine::pitchClassNames[static_cast<std::size_t>(def.note1)]) + " ",
              3);
  appendPiece(line, std::string(engine::pitchClassNames[static_cast<std::size_t>(def.note2)]) + " ",
              3);
  appendPiece(line, def.text + " ", 20);
  for (std::size_t j = 0; j < engine::kMaxParams && def.paramVariables[j] > 0; ++j) {
    appendPiece(line, def.paramNames[j], 10);
    char value[64];
    std::snprintf(value, sizeof value, " =%7.3f",
                  static_cast<double>(
                      engine.machine.variables[static_cast<std::size_t>(def.paramVariables[j])]));
    appendPiece(line, value, 0);
  }
  if (line.size() > kLineRoom) line.resize(kLineRoom);
  return line;
}

void drawEffect(ui::Surface& s, const engine::Engine& engine, std::string_view effectFileName) {
  if (effectFileName.empty()) return;
  const engine::EffectProgram& p = engine.program;
  const int w = s.width();
  const int h = s.height();
  s.rectangle(0, 0, w, h, ui::Brush::White);

  const int x1 = w / 6;
  const int x2 = 5 * x1;
  s.line(x1, 5, x1, 25);
  s.line(x1, 25, x2, 25);
  s.line(x2, 25, x2, 5);
  s.line(x2, 5, x1, 5);
  s.text(w / 2, 7, effectFileName, ui::Font::System, ui::Align::CenterTop);

  const int n = p.descriptionCount;
  const int bottom = 15 * n + 45;
  s.line(80, 35, 80, bottom);
  s.line(80, bottom, w - 80, bottom);
  s.line(w - 80, bottom, w - 80, 35);
  s.line(w - 80, 35, 80, 35);
  for (int i = 0; i < n; ++i)
    s.text(w / 2, 15 * i + 37, descriptionLine(engine, i), ui::Font::System, ui::Align::CenterTop);

  for (int i = 0; i < p.keyDefCount; ++i)
    s.text(10, 15 * i + 185, keyDefLine(engine, i), ui::Font::Fixed, ui::Align::LeftTop);
}

void clearEffectArea(ui::Surface& s) {
  const std::string blank(65, ' ');
  for (int i = 0; i < 10; ++i)
    s.text(150, 15 * i + 10, blank, ui::Font::System, ui::Align::LeftTop);
  for (int i = 0; i < 30; ++i)
    s.text(10, 15 * i + 100, blank, ui::Font::System, ui::Align::LeftTop);
}

void drawCommandNote(ui::Surface& s, int field, std::string_view text) {
  const TextPosition at = kCommandNoteFields[field == 0 ? 0 : 1];
  s.text(at.x, at.y, text, ui::Font::System, ui::Align::LeftTop);
}

std::vector<std::string> effectDisplayLines(const engine::Engine& engine,
                                            std::string_view effectFileName) {
  const engine::EffectProgram& p = engine.program;
  std::vector<std::string> lines;
  lines.emplace_back(effectFileName);
  for (int i = 0; i < p.descriptionCount; ++i) lines.emplace_back(descriptionLine(engine, i));
  for (int i = 0; i < p.keyDefCount; ++i) lines.push_back(keyDefLine(engine, i));
  return lines;
}

std::string effectDisplayText(const engine::Engine& engine, std::string_view effectFileName) {
  std::string out;
  for (const std::string& line : effectDisplayLines(engine, effectFileName)) {
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace quavette::language
