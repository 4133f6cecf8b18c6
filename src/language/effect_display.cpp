#include "language/effect_display.hpp"

#include <algorithm>
#include <cstdio>

#include "ui/text_fit.hpp"

namespace quavette::language {
namespace {

constexpr std::size_t kPieceRoom = 99;  // characters of one formatted piece
constexpr std::size_t kLineRoom = 399;  // characters of one key-definition line
constexpr int kPitch = 15;              // pixels from one line of text to the next
constexpr int kPad = 4;                 // pixels between a frame and its text
constexpr int kFrame = 2;               // the pen's width: the window's frame
using ui::kEllipsis;
using ui::trimmedEnd;
constexpr std::string_view kCutMark = " …";  // ends a key definition shown in part

// Appends text, cut to the piece's room, then pads with spaces to `width`.
void appendPiece(std::string& line, std::string_view text, std::size_t width) {
  const std::size_t start = line.size();
  line.append(text.substr(0, kPieceRoom));
  while (line.size() - start < width) line.push_back(' ');
}

// The characters a key definition's caption piece (the caption and at least
// one blank) and each parameter name are padded to.
struct PieceWidths {
  std::size_t caption = 20;
  std::size_t name = 10;
};
constexpr std::size_t kNotesWidth = 6;  // "C# D  "

// The key definition's line in units: the notes and the caption, then one
// unit per parameter (its name and value). The line is the units joined by
// one blank (the caption's piece ends in one already).
std::vector<std::string> keyDefUnits(const engine::Engine& engine, int i, PieceWidths widths = {},
                                     const Variables* values = nullptr) {
  const Variables& variables = values != nullptr ? *values : engine.machine.variables;
  const engine::KeyDef& def = engine.program.keyDefs[static_cast<std::size_t>(i)];
  std::vector<std::string> units;
  std::string head;
  appendPiece(head, std::string(engine::pitchClassNames[static_cast<std::size_t>(def.note1)]) + " ",
              3);
  appendPiece(head, std::string(engine::pitchClassNames[static_cast<std::size_t>(def.note2)]) + " ",
              3);
  appendPiece(head, def.text + " ", widths.caption);
  units.push_back(std::move(head));
  for (std::size_t j = 0; j < engine::kMaxParams && def.paramVariables[j] > 0; ++j) {
    std::string unit;
    appendPiece(unit, def.paramNames[j], widths.name);
    char value[64];
    std::snprintf(value, sizeof value, " =%7.3f",
                  static_cast<double>(variables[static_cast<std::size_t>(def.paramVariables[j])]));
    unit += value;
    units.push_back(std::move(unit));
  }
  return units;
}

// The compact widths: the caption padded to the effect's longest caption
// and the names to its longest name, never wider than the usual widths.
PieceWidths compactWidths(const engine::Engine& engine) {
  const PieceWidths usual;
  PieceWidths compact{1, 0};
  for (int i = 0; i < engine.program.keyDefCount; ++i) {
    const engine::KeyDef& def = engine.program.keyDefs[static_cast<std::size_t>(i)];
    compact.caption = std::max(compact.caption, std::min(def.text.size(), kPieceRoom) + 1);
    for (std::size_t j = 0; j < engine::kMaxParams && def.paramVariables[j] > 0; ++j)
      compact.name = std::max(compact.name, std::min(def.paramNames[j].size(), kPieceRoom));
  }
  return {std::min(compact.caption, usual.caption), std::min(compact.name, usual.name)};
}

void joinUnit(std::string& line, std::string_view unit) {
  if (!line.empty() && line.back() != ' ') line.push_back(' ');
  line.append(unit);
}

// Fills one line from units[next] on within `room`. A unit too wide for an
// empty line is split at its last character that fits; the rest stays.
std::string fillLine(const ui::Surface& s, std::vector<std::string>& units, std::size_t& next,
                     int room) {
  std::string line;
  while (next < units.size()) {
    std::string candidate = line;
    joinUnit(candidate, units[next]);
    if (ui::inkWidth(s, candidate, ui::Font::Fixed) <= room) {
      line = std::move(candidate);
      ++next;
      continue;
    }
    if (!line.empty()) break;
    const std::size_t cut = ui::fittingHead(s, units[next], room, ui::Font::Fixed, true);
    line = units[next].substr(0, cut);
    units[next].erase(0, cut);
    if (trimmedEnd(units[next]).empty()) ++next;
    break;
  }
  return std::string(trimmedEnd(line));
}

// One key definition's lines: the first within `firstRoom`, continuations
// within `nextRoom`, at most `maxLines` (the last then ends in kCutMark when
// something is left out).
std::vector<std::string> wrapKeyDef(const ui::Surface& s, std::vector<std::string> units,
                                    int firstRoom, int nextRoom, std::size_t maxLines) {
  std::vector<std::string> lines;
  std::size_t next = 0;
  while (next < units.size() && lines.size() < maxLines) {
    const int room = lines.empty() ? firstRoom : nextRoom;
    if (lines.size() + 1 == maxLines) {
      std::vector<std::string> tried = units;
      std::size_t triedNext = next;
      std::string line = fillLine(s, tried, triedNext, room);
      if (triedNext == tried.size()) {
        lines.push_back(std::move(line));
        break;
      }
      line = fillLine(s, units, next, room - s.textWidth(kCutMark, ui::Font::Fixed));
      line += kCutMark;
      lines.push_back(std::move(line));
      break;
    }
    lines.push_back(fillLine(s, units, next, room));
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// A frame centred on the window that holds `textWidth` pixels: its usual
// [left, right] while the text fits, else grown symmetrically up to kMargin
// from the edges.
void growToFit(int& left, int& right, int windowWidth, int textWidth) {
  if (textWidth <= right - left - 2 * kPad) return;
  const int half = (textWidth + 1) / 2 + kPad;
  left = std::max(std::min(kMargin, windowWidth / 2), windowWidth / 2 - half);
  right = std::max(left, windowWidth - left);
}

// The description box and its wrapped lines.
void layoutDescription(const ui::Surface& s, const engine::Engine& engine, int& left, int& right,
                       std::vector<std::string>* lines, int& count) {
  const int w = s.width();
  const int n = engine.program.descriptionCount;
  left = 80;
  right = w - 80;
  int widest = 0;
  for (int i = 0; i < n; ++i)
    widest = std::max(widest, ui::inkWidth(s, descriptionLine(engine, i), ui::Font::System));
  growToFit(left, right, w, widest);
  const int room = right - left - 2 * kPad;
  count = 0;
  // What a wrapped line leaves over runs on into the next line, as the
  // lines of one paragraph; an empty line or the last one ends it.
  std::string carried;
  for (int i = 0; i < n; ++i) {
    const std::string_view own = descriptionLine(engine, i);
    std::string text = carried;
    if (!carried.empty() && !own.empty()) text += ' ';
    text += own;
    // A box too narrow for a character keeps its lines whole.
    std::vector<std::string> wrapped = room >= s.textWidth("M", ui::Font::System)
                                           ? ui::wrapWords(s, text, room, ui::Font::System)
                                           : std::vector<std::string>{text};
    carried.clear();
    const bool runsOn = wrapped.size() > 1 && i + 1 < n && !descriptionLine(engine, i + 1).empty();
    if (runsOn) {
      carried = std::move(wrapped.back());
      wrapped.pop_back();
    }
    count += static_cast<int>(wrapped.size());
    if (lines != nullptr)
      for (std::string& line : wrapped) lines->push_back(std::move(line));
  }
}

EffectRows rowsBelow(int descriptionCount) {
  EffectRows rows{};
  rows.descriptionBottom = kPitch * descriptionCount + 45;
  rows.commandNotes = rows.descriptionBottom + 6;
  rows.beats = rows.commandNotes + kPitch + 3;
  rows.keyDefs = rows.beats + kPitch + 7;
  return rows;
}

}  // namespace

std::string_view descriptionLine(const engine::Engine& engine, int i) {
  return std::string_view(engine.program.descriptionLines[static_cast<std::size_t>(i)])
      .substr(0, kPieceRoom);
}

std::string keyDefLine(const engine::Engine& engine, int i, const Variables* values) {
  std::string line;
  line.reserve(kLineRoom);
  for (const std::string& unit : keyDefUnits(engine, i, {}, values)) joinUnit(line, unit);
  if (line.size() > kLineRoom) line.resize(kLineRoom);
  return line;
}

std::string cutPathToFit(const ui::Surface& s, std::string_view path, int room, ui::Font font) {
  if (s.textWidth(path, font) <= room) return std::string(path);
  if (s.textWidth(kEllipsis, font) > room) return {};
  // Folders: the first `head` and the last `tail` parts around "…".
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const auto compose = [&](std::size_t head, std::size_t tail) {
    std::string out;
    for (std::size_t i = 0; i < head; ++i) out.append(parts[i]).push_back('/');
    out.append(kEllipsis);
    for (std::size_t i = parts.size() - tail; i < parts.size(); ++i)
      out.append("/").append(parts[i]);
    return out;
  };
  if (parts.size() > 1) {
    // An absolute path keeps its leading slash.
    std::size_t head = parts.front().empty() ? 1 : 0, tail = 1;
    if (s.textWidth(compose(head, tail), font) <= room) {
      for (bool grown = true; grown;) {
        grown = false;
        if (head + tail < parts.size() - 1 && s.textWidth(compose(head + 1, tail), font) <= room) {
          ++head;
          grown = true;
        }
        if (head + tail < parts.size() - 1 && s.textWidth(compose(head, tail + 1), font) <= room) {
          ++tail;
          grown = true;
        }
      }
      return compose(head, tail);
    }
  }
  // The name alone is too wide: its middle gives way, more of its end kept.
  const std::string_view name = parts.back();
  const int left = std::max(0, room - s.textWidth(kEllipsis, font));
  const std::size_t headEnd = ui::fittingHead(s, name, left / 3, font, false);
  const std::size_t tailStart =
      ui::fittingTail(s, name.substr(headEnd), left - s.textWidth(name.substr(0, headEnd), font),
                      font) +
      headEnd;
  return std::string(name.substr(0, headEnd)) + std::string(kEllipsis) +
         std::string(name.substr(tailStart));
}

EffectRows effectRows(const ui::Surface& s, const engine::Engine& engine) {
  int left = 0, right = 0, count = 0;
  layoutDescription(s, engine, left, right, nullptr, count);
  return rowsBelow(count);
}

EffectLayout layoutEffect(const ui::Surface& s, const engine::Engine& engine,
                          std::string_view effectFileName, const Variables* values) {
  EffectLayout out;
  const int w = s.width();
  const int h = s.height();

  // The title box and the path.
  out.title = {w / 6, 5, 5 * (w / 6), 25};
  growToFit(out.title.left, out.title.right, w, s.textWidth(effectFileName, ui::Font::System));
  out.texts.push_back({w / 2, 7,
                       cutPathToFit(s, effectFileName, out.title.right - out.title.left - 2 * kPad,
                                    ui::Font::System),
                       ui::Font::System, ui::Align::CenterTop});

  // The description box and its lines.
  std::vector<std::string> lines;
  int count = 0;
  out.description.top = 35;
  layoutDescription(s, engine, out.description.left, out.description.right, &lines, count);
  out.rows = rowsBelow(count);
  out.description.bottom = out.rows.descriptionBottom;
  for (std::size_t i = 0; i < lines.size(); ++i)
    out.texts.push_back({w / 2, kPitch * static_cast<int>(i) + 37, std::move(lines[i]),
                         ui::Font::System, ui::Align::CenterTop});

  // The key definitions, as many rows as the window has below the beats.
  const int x = 10;
  const int firstRoom = w - x - kMargin;
  const int defs = engine.program.keyDefCount;
  const int lastTop = h - kFrame - kPitch;
  const int rows = lastTop >= out.rows.keyDefs ? (lastTop - out.rows.keyDefs) / kPitch + 1 : 0;
  struct Arrangement {
    std::vector<std::vector<std::string>> units, wrapped;
    int indent = 0;
    int needed = 0;
  };
  const auto arrange = [&](PieceWidths widths) {
    Arrangement a;
    a.units.resize(static_cast<std::size_t>(defs));
    a.wrapped.resize(static_cast<std::size_t>(defs));
    int widestUnit = 0;
    for (std::size_t i = 0; i < a.units.size(); ++i) {
      a.units[i] = keyDefUnits(engine, static_cast<int>(i), widths, values);
      for (std::size_t j = 1; j < a.units[i].size(); ++j)
        widestUnit = std::max(widestUnit, ui::inkWidth(s, a.units[i][j], ui::Font::Fixed));
    }
    // Continuations start under the first parameter, unless the window is
    // too narrow for a parameter there.
    const int column = s.textWidth(std::string(kNotesWidth + widths.caption, ' '), ui::Font::Fixed);
    a.indent = firstRoom - column >= widestUnit ? column : s.textWidth("  ", ui::Font::Fixed);
    for (std::size_t i = 0; i < a.units.size(); ++i) {
      a.wrapped[i] = wrapKeyDef(s, a.units[i], firstRoom, firstRoom - a.indent, kLineRoom);
      a.needed += static_cast<int>(a.wrapped[i].size());
    }
    return a;
  };
  // The usual widths while every line fits; else the compact ones when they
  // need fewer rows.
  Arrangement a = arrange({});
  if (a.needed > rows) {
    Arrangement compact = arrange(compactWidths(engine));
    if (compact.needed < a.needed) a = std::move(compact);
  }
  std::vector<std::vector<std::string>>& units = a.units;
  std::vector<std::vector<std::string>>& wrapped = a.wrapped;
  const int indent = a.indent;
  const int nextRoom = firstRoom - indent;
  const int needed = a.needed;
  int shown = defs;
  if (needed > rows) {
    // Every key definition keeps its first line while the rows last; the
    // rows left over go to continuations, in order.
    shown = defs <= rows ? defs : std::max(0, rows - 1);
    int spare = rows - shown - (shown < defs ? 1 : 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(shown); ++i) {
      const int more = std::min(spare, static_cast<int>(wrapped[i].size()) - 1);
      spare -= more;
      if (static_cast<std::size_t>(more) + 1 < wrapped[i].size())
        wrapped[i] =
            wrapKeyDef(s, units[i], firstRoom, nextRoom, static_cast<std::size_t>(more) + 1);
    }
  }
  int y = out.rows.keyDefs;
  for (std::size_t i = 0; i < static_cast<std::size_t>(shown); ++i) {
    for (std::size_t k = 0; k < wrapped[i].size(); ++k) {
      out.texts.push_back({k == 0 ? x : x + indent, y, std::move(wrapped[i][k]), ui::Font::Fixed,
                           ui::Align::LeftTop});
      y += kPitch;
    }
  }
  if (shown < defs && rows > 0) {
    const int hidden = defs - shown;
    std::string note = std::string(kEllipsis) + " " + std::to_string(hidden) + " more key " +
                       (hidden == 1 ? "definition" : "definitions");
    note.resize(ui::fittingHead(s, note, firstRoom, ui::Font::Fixed, false));
    out.texts.push_back({x, y, std::move(note), ui::Font::Fixed, ui::Align::LeftTop});
  }
  return out;
}

void drawEffect(ui::Surface& s, const engine::Engine& engine, std::string_view effectFileName,
                const Variables* values) {
  if (effectFileName.empty()) return;
  const EffectLayout layout = layoutEffect(s, engine, effectFileName, values);
  s.rectangle(0, 0, s.width(), s.height(), ui::Brush::White);
  const auto frame = [&s](const EffectLayout::Box& b) {
    s.line(b.left, b.top, b.left, b.bottom);
    s.line(b.left, b.bottom, b.right, b.bottom);
    s.line(b.right, b.bottom, b.right, b.top);
    s.line(b.right, b.top, b.left, b.top);
  };
  frame(layout.title);
  s.text(layout.texts[0].x, layout.texts[0].y, layout.texts[0].text, layout.texts[0].font,
         layout.texts[0].align);
  frame(layout.description);
  for (std::size_t i = 1; i < layout.texts.size(); ++i) {
    const EffectLayout::Text& t = layout.texts[i];
    s.text(t.x, t.y, t.text, t.font, t.align);
  }
}

void clearEffectArea(ui::Surface& s) {
  const std::string blank(65, ' ');
  for (int i = 0; i < 10; ++i)
    s.text(150, 15 * i + 10, blank, ui::Font::System, ui::Align::LeftTop);
  for (int i = 0; i < 30; ++i)
    s.text(10, 15 * i + 100, blank, ui::Font::System, ui::Align::LeftTop);
}

void drawCommandNote(ui::Surface& s, const engine::Engine& engine, int field,
                     std::string_view text) {
  s.text(kCommandNoteX[field == 0 ? 0 : 1], effectRows(s, engine).commandNotes, text,
         ui::Font::System, ui::Align::LeftTop);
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
