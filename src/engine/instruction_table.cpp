#include "engine/instruction_table.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/engine.hpp"
#include "engine/harmony.hpp"
#include "engine/numeric.hpp"

namespace quavette::engine {
namespace {

// ---- register and variable instructions -----------------------------------

enum Op : int { kAssign, kAdd, kSub, kMul, kDiv, kEq, kNe, kLt, kGt, kLe, kGe };
enum class Side { Const1, Const2, Var1, Var2, Ind1, Ind2, Time, Status, Data1, Data2, Data3 };

struct FormShape {
  Side left;
  Side right;
};

constexpr FormShape formShape(int form) {
  constexpr Side regs[] = {Side::Time, Side::Status, Side::Data1, Side::Data2, Side::Data3};
  switch (form) {
    case 0:
      return {Side::Var1, Side::Const2};
    case 1:
      return {Side::Var1, Side::Var2};
    case 2:
      return {Side::Var1, Side::Ind2};
    case 3:
      return {Side::Ind1, Side::Var2};
    case 4:
      return {Side::Ind1, Side::Ind2};
    default:
      break;
  }
  const Side reg = regs[(form - 5) / 3];
  switch ((form - 5) % 3) {
    case 0:
      return {reg, Side::Const1};
    case 1:
      return {Side::Var1, reg};
    default:
      return {reg, Side::Var1};
  }
}

constexpr bool isRegister(Side s) {
  return s >= Side::Time;
}
constexpr bool isVariable(Side s) {
  return s >= Side::Var1 && s <= Side::Ind2;
}

constexpr double kTolerance = 1e-7;

// Resolves a variable side to its index; false when an index is out of range.
template <Side S>
inline bool variableIndex(const EffectMachine& m, const Instruction& in, int& index) {
  const int direct = (S == Side::Var1 || S == Side::Ind1) ? in.index1 : in.index2;
  if (!isVariableIndex(direct)) return false;
  if constexpr (S == Side::Var1 || S == Side::Var2) {
    index = direct;
    return true;
  } else {
    const int indirect =
        truncToInt16(static_cast<double>(m.variables[static_cast<std::size_t>(direct)]));
    if (!isVariableIndex(indirect)) return false;
    index = indirect;
    return true;
  }
}

template <Side S>
inline double readRegister(const EventSlot& r) {
  if constexpr (S == Side::Time) return r.time;
  if constexpr (S == Side::Status) return r.status;
  if constexpr (S == Side::Data1) return r.data1;
  if constexpr (S == Side::Data2) return r.data2;
  if constexpr (S == Side::Data3) return r.data3;
}

template <Side S>
inline void writeRegister(EventSlot& r, double value) {
  if constexpr (S == Side::Time) r.time = truncToInt32(value);
  if constexpr (S == Side::Status) r.status = truncToInt16(value);
  if constexpr (S == Side::Data1) r.data1 = truncToInt16(value);
  if constexpr (S == Side::Data2) r.data2 = truncToInt16(value);
  if constexpr (S == Side::Data3) r.data3 = truncToInt16(value);
}

template <int op>
inline bool plainCompare(double l, double r) {
  if constexpr (op == kEq) return std::fabs(l - r) < kTolerance;
  if constexpr (op == kNe) return std::fabs(l - r) > kTolerance;
  if constexpr (op == kLt) return l < r;
  if constexpr (op == kGt) return l > r;
  if constexpr (op == kLe) return l <= r;
  if constexpr (op == kGe) return l >= r;
}

// The new value of L, or false when the operation leaves L unchanged.
template <int op>
inline bool plainApply(double l, double r, double& out) {
  if constexpr (op == kAssign) out = r;
  if constexpr (op == kAdd) out = l + r;
  if constexpr (op == kSub) out = l - r;
  if constexpr (op == kMul) out = l * r;
  if constexpr (op == kDiv) {
    if (!(std::fabs(r) > kTolerance)) return false;
    out = l / r;
  }
  return true;
}

// STATUS on the left: s is the status byte, r the value on the right.
template <int op>
inline bool statusLeftApply(double s, double r, double& out) {
  const double c = s - 143.0;
  if constexpr (op == kAssign) out = r > 100.0 ? std::trunc(r) : std::trunc(r + 143.0);
  if constexpr (op == kAdd) out = s + r;
  if constexpr (op == kSub) out = s - r;
  if constexpr (op == kMul) out = c * r + 143.0;
  if constexpr (op == kDiv) {
    if (!(std::fabs(r) > kTolerance)) return false;
    out = std::trunc(c / r) + 143.0;
  }
  return true;
}

// A comparison with the status byte s on one side and the value x on the
// other; x is R when STATUS is on the left, V[a] when it is on the right.
template <int op, bool statusLeft>
inline bool statusCompare(double s, double x) {
  const double c = s - 143.0;
  if constexpr (op == kEq) return std::fabs(x - s) < kTolerance || std::fabs(x - c) < kTolerance;
  if constexpr (op == kNe) return std::fabs(x - s) > kTolerance && std::fabs(x - c) > kTolerance;
  if constexpr (op >= kLt) {
    if (x <= 100.0) return true;
    if constexpr (statusLeft) return plainCompare<op>(s, x) && plainCompare<op>(c, x);
    if constexpr (!statusLeft) return plainCompare<op>(x, s) && plainCompare<op>(x, c);
  }
  return false;
}

inline void comparisonResult(Engine& e, bool holds) {
  const int next = e.machine.current + (holds ? 1 : 2);
  e.machine.current = std::min<int>(next, e.program.instructionCount);
}

template <int entry>
void registerInstruction(Engine& e, const Instruction& in) {
  constexpr int op = entry / 20;
  constexpr FormShape shape = formShape(entry % 20);
  constexpr bool comparison = op >= kEq;
  EffectMachine& m = e.machine;

  int li = 0;
  int ri = 0;
  if constexpr (isVariable(shape.left)) {
    if (!variableIndex<shape.left>(m, in, li)) {
      if constexpr (comparison) comparisonResult(e, true);
      return;
    }
  }
  if constexpr (isVariable(shape.right)) {
    if (!variableIndex<shape.right>(m, in, ri)) {
      if constexpr (comparison) comparisonResult(e, true);
      return;
    }
  }

  double l = 0.0;
  double r = 0.0;
  if constexpr (isVariable(shape.left))
    l = static_cast<double>(m.variables[static_cast<std::size_t>(li)]);
  if constexpr (isRegister(shape.left)) l = readRegister<shape.left>(m.registers);
  if constexpr (isVariable(shape.right))
    r = static_cast<double>(m.variables[static_cast<std::size_t>(ri)]);
  if constexpr (isRegister(shape.right)) r = readRegister<shape.right>(m.registers);
  if constexpr (shape.right == Side::Const1) r = static_cast<double>(in.operand1);
  if constexpr (shape.right == Side::Const2) r = static_cast<double>(in.operand2);

  constexpr bool statusLeft = shape.left == Side::Status;
  constexpr bool statusRight = shape.right == Side::Status;

  if constexpr (comparison) {
    bool holds;
    if constexpr (statusLeft) {
      holds = statusCompare<op, true>(l, r);
    } else if constexpr (statusRight) {
      holds = statusCompare<op, false>(r, l);
    } else {
      holds = plainCompare<op>(l, r);
    }
    comparisonResult(e, holds);
  } else {
    double out = 0.0;
    bool changed;
    if constexpr (statusLeft) {
      changed = statusLeftApply<op>(l, r, out);
    } else if constexpr (statusRight) {
      changed = plainApply<op>(l, r - 143.0, out);  // the channel value of STATUS
    } else {
      changed = plainApply<op>(l, r, out);
    }
    if (!changed) return;
    if constexpr (isVariable(shape.left)) m.variables[static_cast<std::size_t>(li)] = toFloat(out);
    if constexpr (isRegister(shape.left)) writeRegister<shape.left>(m.registers, out);
  }
}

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

// ---- special instructions ----------------------------------------------------

void gotoInstruction(Engine& e, const Instruction& in) {
  e.machine.current = e.program.labelTargets[static_cast<std::size_t>(in.index1)];
}
void gosubInstruction(Engine& e, const Instruction&) {
  e.runLabel();
}
void saveInInstruction(Engine& e, const Instruction&) {
  e.machine.saveInput = 1;
}
void unsaveInInstruction(Engine& e, const Instruction&) {
  e.machine.saveInput = 0;
}

void outMidiInstruction(Engine& e, const Instruction&) {
  EffectMachine& m = e.machine;
  if (m.beatMode != 0) {
    EventSlot& scratch = m.eventTable[kEventCapacity - 1];
    scratch = m.registers;
    e.host().queueEvent(scratch);
    return;
  }
  if (m.eventCount < kEventCapacity - 2) {
    ++m.eventCount;
    m.eventTable[static_cast<std::size_t>(m.eventCount)] = m.registers;
    if (m.rangeFirst == m.rangeLast) m.rangeFirst = m.eventCount;
  }
}

void calcHarmInstruction(Engine& e, const Instruction& in) {
  calcHarm(e.machine, in.index1);
}
void oldHarmInstruction(Engine& e, const Instruction& in) {
  oldHarm(e.machine, in.index1);
}
void initHarmInstruction(Engine& e, const Instruction& in) {
  initHarm(e.machine, in.index1);
}
void getHarmInstruction(Engine& e, const Instruction& in) {
  getHarm(e.machine, in.index1, in.index2, in.index3);
}

void beatSetInstruction(Engine& e, const Instruction& in) {
  e.machine.beat = truncToInt16(static_cast<double>(in.operand1));
}
void beatFromVariableInstruction(Engine& e, const Instruction& in) {
  if (!isVariableIndex(in.index1)) return;
  e.machine.beat =
      truncToInt16(static_cast<double>(e.machine.variables[static_cast<std::size_t>(in.index1)]));
}
void variableFromBeatInstruction(Engine& e, const Instruction& in) {
  if (!isVariableIndex(in.index1)) return;
  e.machine.variables[static_cast<std::size_t>(in.index1)] = e.machine.beat;
}
void rescreenInstruction(Engine& e, const Instruction&) {
  e.host().drawEffect();
}

using K = OperandKind;
constexpr std::array<K, 3> kNone = {K::None, K::None, K::None};

constexpr InstructionInfo special(std::string_view name, std::array<K, 3> kinds, Handler h) {
  return {name, name, kinds, h, -1};
}

template <std::size_t... I>
constexpr auto makeTable(std::index_sequence<I...>) {
  return std::array<InstructionInfo, kRegisterInstructionCount + 14>{
      InstructionInfo{registerName(I, 0),
                      registerName(I, 1),
                      {K::Number, K::Number, K::None},
                      &registerInstruction<static_cast<int>(I)>,
                      static_cast<std::int16_t>(I)}...,
      special("GOTO", {K::Label, K::None, K::None}, &gotoInstruction),
      special("GOSUB", {K::Label, K::None, K::None}, &gosubInstruction),
      special("END", kNone, nullptr),
      special("SAVEIN", kNone, &saveInInstruction),
      special("UNSAVEIN", kNone, &unsaveInInstruction),
      special("OUTMIDI", kNone, &outMidiInstruction),
      special("CALCHARM", {K::Integer, K::None, K::None}, &calcHarmInstruction),
      special("OLDHARM", {K::Integer, K::None, K::None}, &oldHarmInstruction),
      special("INITHARM", {K::Integer, K::None, K::None}, &initHarmInstruction),
      special("GETHARM", {K::Integer, K::Integer, K::Integer}, &getHarmInstruction),
      special("BEAT=", {K::Number, K::None, K::None}, &beatSetInstruction),
      special("BEAT=V", {K::Integer, K::None, K::None}, &beatFromVariableInstruction),
      special("V=BEAT", {K::Integer, K::None, K::None}, &variableFromBeatInstruction),
      special("RESCREEN", kNone, &rescreenInstruction),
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
static_assert(kTable[0].name == "V=" && kTable[219].altName == "DATA3>=V");
static_assert(kTable[8].altName == "STATUS=" && kTable[113].name == "NOTE==V");

constexpr int countDistinctNames() {
  std::string_view names[kTable.size() * 2] = {};
  int count = 0;
  for (const InstructionInfo& row : kTable) {
    for (std::string_view n : {row.name, row.altName}) {
      bool seen = false;
      for (int i = 0; i < count; ++i) seen = seen || names[i] == n;
      if (!seen) names[count++] = n;
    }
  }
  return count;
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
