#include "engine/instruction_table.hpp"

#include <algorithm>
#include <utility>

namespace quavette::engine {
namespace {

enum Op : int { kAssign, kAdd, kSub, kMul, kDiv, kEq, kNe, kLt, kGt, kLe, kGe };

// ---- names -----------------------------------------------------------------

constexpr std::string_view kOperatorText[] = {
    "=", "+=", "-=", "*=", "/=", "==", "!=", "<", ">", "<=", ">="};

struct Spelling {
  std::string_view left;
  std::string_view right;
};

constexpr Spelling spelling(int form, bool second) {
  constexpr std::string_view first[] = {"CHAN", "NOTE", "VEL", "DATA"};
  constexpr std::string_view other[] = {"STATUS", "DATA1", "DATA2", "DATA3"};
  switch (form) {
    case 0:
      return {"V", ""};
    case 1:
      return {"V", "V"};
    case 2:
      return {"V", "VV"};
    case 3:
      return {"VV", "V"};
    case 4:
      return {"VV", "VV"};
    case 5:
      return {"TIME", ""};
    case 6:
      return {"V", "TIME"};
    case 7:
      return {"TIME", "V"};
    default:
      break;
  }
  const std::string_view reg = second ? other[(form - 8) / 3] : first[(form - 8) / 3];
  switch ((form - 8) % 3) {
    case 0:
      return {reg, ""};
    case 1:
      return {"V", reg};
    default:
      return {reg, "V"};
  }
}

constexpr int kNameRoom = 12;  // "V>=STATUS" and the like, with room to spare

struct NameStore {
  char text[kRegisterInstructionCount][2][kNameRoom] = {};
  int length[kRegisterInstructionCount][2] = {};
};

constexpr NameStore makeNames() {
  NameStore store;
  for (int entry = 0; entry < kRegisterInstructionCount; ++entry) {
    for (int s = 0; s < 2; ++s) {
      const Spelling sp = spelling(entry % 20, s == 1);
      const std::string_view parts[] = {sp.left, kOperatorText[entry / 20], sp.right};
      int n = 0;
      for (std::string_view part : parts)
        for (char c : part) store.text[entry][s][n++] = c;
      store.length[entry][s] = n;
    }
  }
  return store;
}

constexpr NameStore kNames = makeNames();

constexpr std::string_view registerName(int entry, int s) {
  return {kNames.text[entry][s], static_cast<std::size_t>(kNames.length[entry][s])};
}

using K = OperandKind;
constexpr std::array<K, 3> kNone = {K::None, K::None, K::None};

constexpr InstructionInfo special(std::string_view name, std::array<K, 3> kinds, Opcode op) {
  return {name, name, kinds, op, -1};
}

template <std::size_t... I>
constexpr auto makeTable(std::index_sequence<I...>) {
  return std::array<InstructionInfo, kRegisterInstructionCount + 14>{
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
static_assert(kTable[0].name == "V=" && kTable[219].altName == "DATA3>=V");
static_assert(kTable[8].altName == "STATUS=" && kTable[113].name == "NOTE==V");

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
static_assert(countDistinctNames() == kRegisterInstructionNames + 14,
              "352 register/variable names and 14 special names, all distinct");

}  // namespace

const std::array<InstructionInfo, kRegisterInstructionCount + 14>& instructionTable() {
  return kTable;
}

const InstructionInfo* findInstruction(std::string_view upperName) {
  for (const InstructionInfo& row : kTable)
    if (row.name == upperName || row.altName == upperName) return &row;
  return nullptr;
}

}  // namespace quavette::engine
