// The effect file: header comment, description, variable table, INIT, then
// the compiled units; and the loader's limits checked on the result.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "engine/effect.hpp"
#include "engine/instruction_table.hpp"
#include "xpl/compiler.hpp"

namespace quavette::xpl::detail {
namespace {

// Control bytes and DEL become '?', so a line break inside a name cannot end the comment line it
// is put into. The cut at 200 counts bytes.
std::string shownName(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  if (out.size() > 200) out.resize(200);
  return out;
}

// Keeps what follows the last slash: "songs/a.xpl" gives "a.xpl", and a path without a slash is
// kept whole.
std::string baseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return shownName(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The names of the instruction table, for the check of every instruction made.
bool knownInstruction(const std::string& name) {
  // Built on the first call and kept. The set holds views, so the names in the table must outlive
  // it. Both spellings of a row, name and altName, count as known.
  static const std::unordered_set<std::string_view> names = [] {
    std::unordered_set<std::string_view> all;
    for (const engine::InstructionInfo& row : engine::instructionTable()) {
      all.insert(row.name);
      all.insert(row.altName);
    }
    return all;
  }();
  return names.count(name) != 0;
}

// A string longer than the width comes back uncut. The longest range written below, such as
// V4900..V4999, is exactly 12 characters, so the texts after it line up.
std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

// Whole numbers below 1e15 are written without point or exponent. Others get the fewest digits
// that read back as the same float: 1.5 fails with one digit ("2") and passes with two. Nine
// digits are enough for any finite float.
std::string numberText(float f) {
  const double d = static_cast<double>(f);
  char buffer[64];
  if (std::floor(d) == d && std::fabs(d) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", d);
    return buffer;
  }
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, d);
    if (std::strtof(buffer, nullptr) == f) break;
  }
  return buffer;
}

// Collects the lines in `all`, checks them, and joins them only if no error came up. It moves the
// lines out of body_, so it can run once per Compiler.
std::string Compiler::assemble() {
  Code all;
  auto add = [&all](Line::K k, std::string text, int source = 0) {
    Line l;
    l.k = k;
    l.text = std::move(text);
    l.source = source;
    all.push_back(std::move(l));
  };
  add(Line::K::Comment, std::string("# ") + baseName(targetName_) + " - compiled by xpc from " +
                            baseName(sourceName_) + "; edit the source, not this file.");
  for (const std::string& d : descriptions_)
    add(Line::K::Other, d.empty() ? "DESCRIPT" : std::string("DESCRIPT ") + d, descriptionLine_);
  add(Line::K::Comment, "#");
  add(Line::K::Comment, "# Variables:");
  // Sorted by variable number, since the notes need not come in that order. A note with first 10
  // and count 8 is shown as V10..V17.
  std::vector<VarNote> notes = varNotes_;
  std::sort(notes.begin(), notes.end(),
            [](const VarNote& a, const VarNote& b) { return a.first < b.first; });
  for (const VarNote& n : notes) {
    std::string where = std::string("V") + std::to_string(n.first);
    if (n.count > 1) where += std::string("..V") + std::to_string(n.first + n.count - 1);
    add(Line::K::Comment, std::string("#   ") + padded(where, 12) + " " + shownName(n.text));
  }
  // Temporaries take the top of the variable range: with tempsMax_ at 3 the line says
  // V4997..V4999.
  if (tempsMax_ > 0) {
    std::string where = std::string("V") + std::to_string(5000 - tempsMax_);
    if (tempsMax_ > 1) where += "..V4999";
    add(Line::K::Comment, std::string("#   ") + padded(where, 12) + " intermediate results");
  }
  add(Line::K::Comment, "");

  // INIT is needed even without an 'on init' handler as soon as a variable has a first value or a
  // preset names a setting. The order matters: first values, then preset copies, then the
  // handler's own code, so a preset's value replaces a setting's first value and the handler sees
  // the result.
  if (!initValues_.empty() || !initCopies_.empty() || hasInitHandler_) {
    if (hasInitHandler_)
      add(Line::K::Comment, "# " + std::to_string(handlerLine_[1]) + ": on init", handlerLine_[1]);
    add(Line::K::Label, "LABEL INIT", handlerLine_[1]);
    if (!initValues_.empty()) add(Line::K::Comment, "# first values of the variables");
    for (const auto& [var, value] : initValues_)
      add(Line::K::Instruction, std::string("V= ") + std::to_string(var) + " " + numberText(value));
    if (!initCopies_.empty())
      add(Line::K::Comment, "# each setting from the first preset naming it");
    for (const auto& [setting, preset] : initCopies_)
      add(Line::K::Instruction,
          std::string("V=V ") + std::to_string(setting) + " " + std::to_string(preset));
    all.insert(all.end(), init_.begin(), init_.end());
    // With an empty handler and nothing to set, the last line that counts is the label, so END is
    // still added.
    if (!endsUnconditionally(all)) add(Line::K::Instruction, "END");
  }
  for (Line& l : body_) all.push_back(std::move(l));

  // The loader's limits, on what it will read.
  int instructions = 0;
  int labels = 0;
  for (const Line& l : all) {
    if (l.k == Line::K::Instruction) {
      // The name is the text up to the first space; an instruction without operands, such as
      // OUTMIDI, has none and is taken whole.
      const std::string name = l.text.substr(0, l.text.find(' '));
      if (!knownInstruction(name))
        errorAt(l.source, 1,
                std::string("internal error: the compiler made an unknown instruction ") + name);
      // Comparing for equality reports the overflow once, at the first line past the limit, and
      // not again for the lines after it.
      if (++instructions == engine::kMaxInstructions + 1)
        errorAt(l.source, 1,
                std::string("the effect needs more than ") +
                    std::to_string(engine::kMaxInstructions) +
                    " instructions, the most an effect file holds; this line goes past it");
    } else if (l.k == Line::K::Label) {
      // One label fewer than kLabelSlots is allowed, so reaching the slot count is already an
      // error.
      if (++labels == engine::kLabelSlots)
        errorAt(l.source, 1,
                std::string("the effect needs more than ") +
                    std::to_string(engine::kLabelSlots - 1) +
                    " labels, the most an effect file holds; this line goes past it");
    }
    // A comment that is too long is cut when written below. Cutting another kind of line would
    // change what it says, so that is an error.
    if (l.text.size() > 998) {
      if (l.k == Line::K::Comment) {
        continue;
      }
      errorAt(l.source, 1, "this makes a line of the effect file longer than 998 characters");
    }
  }
  if (!diags_.empty()) return {};
  std::string text;
  text.reserve(all.size() * 24);
  for (const Line& l : all) {
    if (l.k == Line::K::Comment && l.text.size() > 998) {
      text.append(l.text, 0, 998);
    } else {
      text += l.text;
    }
    text += '\n';
  }
  return text;
}

}  // namespace quavette::xpl::detail

namespace quavette::xpl {

// run moves the body and the diagnostics out of its Compiler, so each call makes a fresh one.
CompileResult compile(std::string_view source, std::string_view sourceName,
                      std::string_view targetName) {
  return detail::Compiler(source, sourceName, targetName).run();
}

std::string formatDiagnostic(std::string_view sourceName, const Diagnostic& d) {
  return std::string(sourceName) + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) +
         std::string(": ") + d.message;
}

// Setting bit 0x20 folds the case of the three letters, so ".XPL" passes too. The size test keeps
// substr within the path.
bool isXplPath(std::string_view path) {
  if (path.size() < 4) return false;
  const std::string_view tail = path.substr(path.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'x' && (tail[2] | 0x20) == 'p' &&
         (tail[3] | 0x20) == 'l';
}

}  // namespace quavette::xpl
