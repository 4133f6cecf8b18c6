/*
 * Turns effect source text into the engine's program, reading the stream twice so that an
 * instruction may name a label defined further down. runOn drives both passes: collect stores the
 * labels and counts instructions to place them, then compile fills the instruction slots and
 * resolves names against those labels. Both passes must agree on which lines are instructions, or
 * the label targets shift. Label, key definition and description counts continue from what the
 * program already holds, so they must be reset before a load.
 */
#include "language/loader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/instruction_table.hpp"
#include "engine/numeric.hpp"
#include "language/line_reader.hpp"
#include "language/operands.hpp"

namespace quavette::language {
namespace {

using engine::EffectProgram;
using engine::Engine;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading; a directory or a device is not an effect.
// O_NONBLOCK: opening a named pipe must not wait for a writer.
File openSource(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return File{};
  struct stat st {};
  // Tested on the open descriptor, not the path, so the file checked is the file read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return File{};
  }
  File f(::fdopen(fd, "rb"));
  // After a successful fdopen the stream owns the descriptor and fclose closes it; after a failed
  // one it is still ours.
  if (!f) ::close(fd);
  return f;
}

// Measures with a first vsnprintf, then writes with a second. The first uses up args, hence the
// copy. A formatting error gives an empty string.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

bool isSkipped(const std::string& w) {
  return w.empty() || w[0] == '#';
}

// Names are stored upper-cased, so callers upper-case theirs first. Of two labels with the same
// name, the earlier is found.
std::int16_t findLabel(const EffectProgram& p, const std::string& name) {
  for (int i = 0; i < p.labelCount; ++i)
    if (p.labelNames[static_cast<std::size_t>(i)] == name) return static_cast<std::int16_t>(i);
  return -1;
}

// Serves one load: pass1Instructions_ is not reset, so a second run would shift every label
// target.
class Loader {
 public:
  Loader(Engine& engine, std::string path, ui::MessageBoxes& boxes)
      : engine_(engine), program_(engine.program), path_(std::move(path)), boxes_(boxes) {}

  bool run();
  // The load from an open stream (the file, or text in memory).
  bool runOn(File file);

 private:
  bool fail(const std::string& text) {
    boxes_.show("Quavette", text, ui::Icon::Stop);
    return false;
  }
  bool collect(LineReader& reader);
  bool collectLine(const std::string& line, int number, bool firstLine);
  bool collectKeyDef(const std::string& line, int number);
  bool compile(LineReader& reader);
  bool compileLine(const std::string& line, int number);

  Engine& engine_;
  EffectProgram& program_;
  std::string path_;
  ui::MessageBoxes& boxes_;
  int pass1Instructions_ = 0;
};

bool Loader::run() {
  return runOn(openSource(path_));
}

bool Loader::runOn(File file) {
  program_.instructionCount = 0;
  program_.beatsLabel = program_.initLabel = program_.mapperLabel = -1;
  // Set before anything can fail, so each early return leaves the effect marked as not loaded.
  engine_.machine.notLoaded = 1;
  if (!file) return fail(format("Cannot read %s", path_.c_str()));
  {
    LineReader reader(file.get());
    if (!collect(reader)) return false;
    if (reader.failed()) return fail(format("Cannot read %s", path_.c_str()));
  }
  if (program_.mainLabel == -1) return fail("Your effect definition file must have a label MAIN");
  engine_.host().drawEffect();

  // The second pass needs a fresh reader as well as the rewind, since the first one holds used-up
  // buffer state.
  std::rewind(file.get());
  {
    LineReader reader(file.get());
    if (!compile(reader)) return false;
    if (reader.failed()) return fail(format("Cannot read %s", path_.c_str()));
  }
  // A blank instruction follows the last one, and a label at the end of the file targets it. A
  // full program puts it at index kMaxInstructions.
  program_.instructions[static_cast<std::size_t>(program_.instructionCount)] =
      engine::Instruction{};
  // Both passes read the same file; should it have changed in between, no
  // label may point past the compiled program.
  for (int i = 0; i < program_.labelCount; ++i) {
    auto& target = program_.labelTargets[static_cast<std::size_t>(i)];
    if (target > program_.instructionCount) target = program_.instructionCount;
  }
  for (int i = 0; i < program_.instructionCount; ++i)
    engine::decodeInstruction(program_.instructions[static_cast<std::size_t>(i)], program_);
  engine_.machine.notLoaded = 0;
  return true;
}

bool Loader::collect(LineReader& reader) {
  std::string line;
  int number = 0;
  while (reader.next(line)) {
    ++number;
    // A first line that starts with a nonzero number is skipped whole; "LABEL MAIN" parses as 0
    // and is collected like any other line.
    if (number == 1 && parseInteger(lineField(line, 1)) != 0) continue;
    if (!collectLine(line, number, number == 1)) return false;
  }
  return true;
}

bool Loader::collectLine(const std::string& line, int number, bool firstLine) {
  const std::string w = toUpper(lineField(line, 1));
  if (isSkipped(w)) return true;
  if (w == "LABEL") {
    const auto index = static_cast<std::size_t>(program_.labelCount);
    std::string name = toUpper(lineField(line, 2));
    const auto self = static_cast<std::int16_t>(program_.labelCount);
    if (name == "MAIN") program_.mainLabel = self;
    if (name == "BEATS") program_.beatsLabel = self;
    if (name == "INIT") program_.initLabel = self;
    if (name == "MAPPER") program_.mapperLabel = self;
    program_.labelNames[index] = std::move(name);
    // The target is the index of the next instruction: after two counted instructions it is 2.
    program_.labelTargets[index] = static_cast<std::int16_t>(pass1Instructions_);
    // Filling the last slot is already the error, so a load that goes on has a free slot for the
    // next label.
    if (++program_.labelCount == engine::kLabelSlots) return fail("Too many label");
    return true;
  }
  if (w == "KEYDEF") return collectKeyDef(line, number);
  if (w == "DESCRIPT") {
    // The first field is not empty here, so both searches find a character. The 9 covers the
    // keyword and one separator: "DESCRIPT Soft pad" stores "Soft pad".
    const std::size_t first = line.find_first_not_of(" \t\n");
    const std::size_t last = line.find_last_not_of(" \t\n");
    const std::string_view trimmed = std::string_view(line).substr(first, last - first + 1);
    program_.descriptionLines[static_cast<std::size_t>(program_.descriptionCount)] =
        trimmed.size() > 9 ? std::string(trimmed.substr(9)) : std::string();
    // At the maximum the count stays, and further lines overwrite the one slot past the counted
    // ones.
    if (program_.descriptionCount < engine::kMaxDescriptions) ++program_.descriptionCount;
    return true;
  }
  if (!firstLine) ++pass1Instructions_;
  return true;
}

// Fields 2 to 5 are two notes, a label and a one-word text; then come triples of name, variable
// and start value, at fields 6, 7, 8, then 9, 10, 11. "KEYDEF C E MAIN Pad Speed 5 1.5" sets
// variable 5 to 1.5. An unknown or missing note counts as C, so it clashes with a real C.
bool Loader::collectKeyDef(const std::string& line, int number) {
  engine::KeyDef& def = program_.keyDefs[static_cast<std::size_t>(program_.keyDefCount)];
  def.note1 = pitchClassOf(lineField(line, 2));
  def.note2 = pitchClassOf(lineField(line, 3));
  if (def.note1 == def.note2)
    return fail(
        format("You Cannot use two time the same key\n%s\nline : %d\n", line.c_str(), number));
  const std::string name = toUpper(lineField(line, 4));
  // Only labels collected so far are known, so a label must stand above the key definitions that
  // use it.
  def.label = findLabel(program_, name);
  if (def.label == -1)
    return fail(
        format("unknown label >%s< in line %d \n:%s\n", name.c_str(), number, line.c_str()));
  def.text = lineField(line, 5);
  int k = 0;
  for (; k < engine::kMaxParams; ++k) {
    const int v = parseInteger(lineField(line, 3 * k + 7));
    // A missing field parses as 0, so the list ends at the first absent or out-of-range variable.
    // Start values go straight into the machine; a later definition using the same variable
    // overwrites them.
    if (v < 1 || v >= engine::kVariableCount) break;
    def.paramNames[static_cast<std::size_t>(k)] = lineField(line, 3 * k + 6);
    def.paramVariables[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(v);
    engine_.machine.variables[static_cast<std::size_t>(v)] =
        parseNumber(lineField(line, 3 * k + 8));
  }
  // -1 marks the end of a list shorter than kMaxParams; a full list has no marker.
  if (k < engine::kMaxParams) def.paramVariables[static_cast<std::size_t>(k)] = -1;
  if (program_.keyDefCount < engine::kMaxKeyDefs) ++program_.keyDefCount;
  return true;
}

bool Loader::compile(LineReader& reader) {
  std::string line;
  if (!reader.next(line)) return true;  // line 1 is never compiled
  int number = 1;
  while (reader.next(line)) {
    ++number;
    if (!compileLine(line, number)) return false;
  }
  return true;
}

// Compiles one line into the next free slot. Lines that collect handled are passed over, and the
// slot counts only once all its operands are read.
bool Loader::compileLine(const std::string& line, int number) {
  const std::string w = toUpper(lineField(line, 1));
  if (isSkipped(w) || w == "LABEL" || w == "KEYDEF" || w == "DESCRIPT") return true;
  const engine::InstructionInfo* info = engine::findInstruction(w);
  if (info == nullptr)
    return fail(format("Syntax error in line %d\n-> %s <-\n", number, line.c_str()));

  engine::Instruction& in =
      program_.instructions[static_cast<std::size_t>(program_.instructionCount)];
  in.opcode = info->opcode;
  // Operand i comes from field i + 2. All kinds are stored as float, which holds each 16-bit
  // integer exactly.
  float* operands[3] = {&in.operand1, &in.operand2, &in.operand3};
  for (int i = 0; i < 3; ++i) {
    const std::string_view field = lineField(line, i + 2);
    float& operand = *operands[i];
    switch (info->operands[static_cast<std::size_t>(i)]) {
      case engine::OperandKind::None:
        break;
      case engine::OperandKind::Label: {
        const std::string name = toUpper(field);
        const std::int16_t label = findLabel(program_, name);
        if (label == -1)
          return fail(
              format("unknown label >%s< in line %d \n:%s\n", name.c_str(), number, line.c_str()));
        // Stores the label's index, not its target, so the later clamp of the targets still takes
        // effect.
        operand = label;
        break;
      }
      case engine::OperandKind::Integer:
        operand = parseInteger(field);
        break;
      case engine::OperandKind::Number:
        operand = parseNumber(field);
        break;
    }
  }
  // Tested after the slot is written: exactly kMaxInstructions fit, and one more uses the slot
  // meant for the closing blank before the load fails.
  if (++program_.instructionCount > engine::kMaxInstructions)
    return fail(
        format("Too many instructions in this mpl file (%d max)", engine::kMaxInstructions));
  return true;
}

}  // namespace

bool loadEffect(Engine& engine, std::string_view path, ui::MessageBoxes& boxes) {
  return Loader(engine, std::string(path), boxes).run();
}

bool loadEffectText(Engine& engine, std::string_view name, std::string_view text,
                    ui::MessageBoxes& boxes) {
  // fmemopen refuses an empty buffer; an empty line reads the same (nothing).
  std::string copy = text.empty() ? std::string("\n") : std::string(text);
  // The stream reads from copy itself, so copy must outlive it; runOn takes the stream over and it
  // is closed before this function returns.
  File file(::fmemopen(copy.data(), copy.size(), "rb"));
  return Loader(engine, std::string(name), boxes).runOn(std::move(file));
}

}  // namespace quavette::language
