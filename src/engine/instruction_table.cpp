/*
 * Builds at compile time the table that ties each instruction's one or two spellings to its
 * operand kinds and opcode, and decodes instructions into the form the dispatch loop runs.
 * Register names are assembled from an entry's form and operator, kept in one static store and
 * viewed by the table rows; the special instructions follow them. Row number and opcode must
 * agree, which static assertions enforce. Decoding is a separate step: it needs the opcode and
 * operands set and, for GOTO, the program's label targets filled in.
 */
#include "engine/instruction_table.hpp"

#include "engine/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quavette::engine {
namespace {

// ---- names -----------------------------------------------------------------

constexpr std::string_view kOperatorText[kOperatorCount] = {
    "=", "+=", "-=", "*=", "/=", "==", "!=", "<", ">", "<=", ">="};

// A side as the name spells it: nothing for a constant (it is an operand),
// V or VV for a variable, the register's first or second name.
constexpr std::string_view sideText(Side side, bool second) {
  switch (side) {
    case Side::Const1:
    case Side::Const2:
      return "";
    case Side::Var1:
    case Side::Var2:
      return "V";
    case Side::Ind1:
    case Side::Ind2:
      return "VV";
    case Side::Time:
      return "TIME";
    case Side::Status:
      return second ? "STATUS" : "CHAN";
    case Side::Data1:
      return second ? "DATA1" : "NOTE";
    case Side::Data2:
      return second ? "DATA2" : "VEL";
    case Side::Data3:
      return second ? "DATA3" : "DATA";
  }
  return "";
}

constexpr int kNameRoom = 12;  // "V>=STATUS" and the like, with room to spare

// The lengths are kept because the names are read as string views, not up to a terminator.
struct NameStore {
  char text[kRegisterInstructionCount][2][kNameRoom] = {};
  int length[kRegisterInstructionCount][2] = {};
};

// Entry 113 shows the assembly: spelling 0 joins NOTE, == and V into "NOTE==V" (length 7),
// spelling 1 gives "DATA1==V" (length 8). A name longer than kNameRoom would write out of bounds,
// which constant evaluation rejects, so it cannot compile.
constexpr NameStore makeNames() {
  NameStore store;
  for (int entry = 0; entry < kRegisterInstructionCount; ++entry) {
    for (int s = 0; s < 2; ++s) {
      const Form form = formOf(entry);
      const std::string_view parts[] = {sideText(form.left, s == 1),
                                        kOperatorText[static_cast<int>(operatorOf(entry))],
                                        sideText(form.right, s == 1)};
      int n = 0;
      for (std::string_view part : parts)
        for (char c : part) store.text[entry][s][n++] = c;
      store.length[entry][s] = n;
    }
  }
  return store;
}

// Needs static storage: the names in kTable point into it.
constexpr NameStore kNames = makeNames();

constexpr std::string_view registerName(int entry, int s) {
  return {kNames.text[entry][s], static_cast<std::size_t>(kNames.length[entry][s])};
}

using K = OperandKind;
constexpr std::array<K, 3> kNone = {K::None, K::None, K::None};

// Both spellings are the same name, and entry -1 marks a row that is no register instruction.
constexpr InstructionInfo special(std::string_view name, std::array<K, 3> kinds, Opcode op) {
  return {name, name, kinds, op, -1};
}

template <std::size_t... I>
constexpr auto makeTable(std::index_sequence<I...>) {
  return std::array<InstructionInfo, kOpcodeCount>{
      InstructionInfo{registerName(I, 0),
                      registerName(I, 1),
                      {K::Number, K::Number, K::None},
                      static_cast<Opcode>(I),
                      static_cast<std::int16_t>(I)}...,
      special("GOTO", {K::Label, K::None, K::None}, Opcode::Goto),
      special("GOSUB", {K::Label, K::None, K::None}, Opcode::Gosub),
      special("END", kNone, Opcode::End),
      special("SAVEIN", kNone, Opcode::SaveIn),
      special("UNSAVEIN", kNone, Opcode::UnsaveIn),
      special("OUTMIDI", kNone, Opcode::OutMidi),
      special("CALCHARM", {K::Integer, K::None, K::None}, Opcode::CalcHarm),
      special("OLDHARM", {K::Integer, K::None, K::None}, Opcode::OldHarm),
      special("INITHARM", {K::Integer, K::None, K::None}, Opcode::InitHarm),
      special("GETHARM", {K::Integer, K::Integer, K::Integer}, Opcode::GetHarm),
      special("BEAT=", {K::Number, K::None, K::None}, Opcode::BeatSet),
      special("BEAT=V", {K::Integer, K::None, K::None}, Opcode::BeatFromVariable),
      special("V=BEAT", {K::Integer, K::None, K::None}, Opcode::VariableFromBeat),
      special("RESCREEN", kNone, Opcode::Rescreen),
  };
}

constexpr auto kTable = makeTable(std::make_index_sequence<kRegisterInstructionCount>{});

// The table's shape is part of the language: checked when it is compiled.
constexpr bool entriesInOrder() {
  for (int i = 0; i < kRegisterInstructionCount; ++i)
    if (kTable[static_cast<std::size_t>(i)].entry != i) return false;
  return true;
}
static_assert(entriesInOrder());
constexpr bool specialOpcodesInOrder() {
  for (int i = kRegisterInstructionCount; i < kOpcodeCount; ++i)
    if (static_cast<int>(kTable[static_cast<std::size_t>(i)].opcode) != i) return false;
  return kTable.size() == static_cast<std::size_t>(kOpcodeCount);
}
static_assert(specialOpcodesInOrder(), "row i of the table carries opcode i");
// Pins a few names to their entries, so a renumbering of forms or operators that moves one of them
// does not compile.
static_assert(kTable[0].name == "V=" && kTable[219].altName == "DATA3>=V");
static_assert(kTable[8].altName == "STATUS=" && kTable[113].name == "NOTE==V");

// Sorting brings equal names together for unique; a row whose two spellings are equal counts once.
constexpr int countDistinctNames() {
  std::array<std::string_view, kTable.size() * 2> names{};
  std::size_t n = 0;
  for (const InstructionInfo& row : kTable) {
    names[n++] = row.name;
    names[n++] = row.altName;
  }
  std::sort(names.begin(), names.end());
  return static_cast<int>(std::unique(names.begin(), names.end()) - names.begin());
}
static_assert(countDistinctNames() ==
                  kRegisterInstructionNames + kOpcodeCount - kRegisterInstructionCount,
              "352 register/variable names and 14 special names, all distinct");

}  // namespace

const std::array<InstructionInfo, kOpcodeCount>& instructionTable() {
  return kTable;
}

// Matches exactly, so the caller supplies upper case; "CHAN=" and "STATUS=" both give row 8. Null
// means no such name, and a found row stays valid for the whole program.
const InstructionInfo* findInstruction(std::string_view upperName) {
  for (const InstructionInfo& row : kTable)
    if (row.name == upperName || row.altName == upperName) return &row;
  return nullptr;
}

namespace {

// The direct variable index a side needs, if any: 1 for index1, 2 for index2.
constexpr int directOperand(Side side) {
  if (side == Side::Var1 || side == Side::Ind1) return 1;
  if (side == Side::Var2 || side == Side::Ind2) return 2;
  return 0;
}

// Reads index1 and index2, so they must be decoded first. For the Ind sides this covers only the
// index written in the instruction, not what that variable holds during a run.
bool directIndicesValid(const Instruction& in) {
  const auto entry = static_cast<int>(in.opcode);
  if (entry < kRegisterInstructionCount) {
    const Form form = formOf(entry);
    for (const Side side : {form.left, form.right}) {
      const int operand = directOperand(side);
      if (operand == 1 && !isVariableIndex(in.index1)) return false;
      if (operand == 2 && !isVariableIndex(in.index2)) return false;
    }
    return true;
  }
  if (in.opcode == Opcode::BeatFromVariable || in.opcode == Opcode::VariableFromBeat)
    return isVariableIndex(in.index1);
  // The harmony instructions pass even with a bad index: they test it themselves and then do
  // nothing, but keep their opcode and so their higher charge against the budget.
  return true;
}

}  // namespace

void decodeInstruction(Instruction& in, const EffectProgram& program) {
  in.index1 = truncToInt16(static_cast<double>(in.operand1));
  in.index2 = truncToInt16(static_cast<double>(in.operand2));
  in.index3 = truncToInt16(static_cast<double>(in.operand3));
  const double k = static_cast<double>(in.operand1);
  // The bound keeps the cast below within int32 and also rules out infinities; NaN fails the first
  // test. So -3.0 gives true and -3, while 2.5 gives false and 0.
  in.constantIsIntegral = std::trunc(k) == k && std::fabs(k) < 2147483648.0;
  in.constant = in.constantIsIntegral ? static_cast<std::int32_t>(k) : 0;
  // GOTO gets its target here, so labelTargets must be final by now. GOSUB looks its label up on
  // each run instead.
  if (in.opcode == Opcode::Goto)
    in.target = program.labelTargets[static_cast<std::size_t>(in.index1)];
  // Comes last because it needs the indices and replaces the opcode. A comparison turned into
  // Nothing no longer skips: the instruction after it runs each time.
  if (!directIndicesValid(in)) in.opcode = Opcode::Nothing;
}

}  // namespace quavette::engine
