#pragma once
// The operations of the instructions, for the dispatch loop only; they are
// inlined into it and allocate nothing. A register or variable instruction
// returns false when the instruction after it is to be skipped (a comparison
// that fails), true otherwise. The special instructions other than GOTO and
// GOSUB never jump.
#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"
#include "engine/harmony.hpp"
#include "engine/instruction_table.hpp"
#include "engine/numeric.hpp"

// Forced inlining only in optimised builds: in a debug build every inlined
// operation would keep stack slots of its own in the dispatch frame, and
// nested GOSUBs multiply that frame.
#if defined(__OPTIMIZE__)
#define QV_HOT [[gnu::always_inline]] inline
#else
#define QV_HOT inline
#endif

namespace quavette::engine::operations {

// ---- register and variable instructions -----------------------------------

using Op = Operator;

constexpr double kTolerance = 1e-7;
// The channel rules: S - kChannelOffset is the channel value of the status
// byte S (0x90..0x9F are channels 1..16), and a value of
// kLargestChannelNumber or less stands for a channel, a larger one for a
// status byte.
constexpr double kChannelOffset = 143.0;
constexpr double kLargestChannelNumber = 100.0;

// Resolves a variable side to its index; false when an indirect index is out
// of range. Direct indices are valid: decodeInstruction made the instructions
// with others Nothing.
template <Side S>
inline bool variableIndex(const EffectMachine& m, const Instruction& in, int& index) {
  const int direct = (S == Side::Var1 || S == Side::Ind1) ? in.index1 : in.index2;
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

// The field of a register side: TIME is 32 bits, the others 16.
template <Side S>
inline auto& registerField(EventSlot& r) {
  if constexpr (S == Side::Time) return r.time;
  if constexpr (S == Side::Status) return r.status;
  if constexpr (S == Side::Data1) return r.data1;
  if constexpr (S == Side::Data2) return r.data2;
  if constexpr (S == Side::Data3) return r.data3;
}

template <Side S>
inline std::int64_t readRegisterInt(EventSlot& r) {
  return registerField<S>(r);
}

template <Side S>
inline double readRegister(EventSlot& r) {
  return static_cast<double>(registerField<S>(r));
}

template <Side S>
inline void writeRegister(EventSlot& r, double value) {
  if constexpr (S == Side::Time) {
    r.time = truncToInt32(value);
  } else {
    registerField<S>(r) = truncToInt16(value);
  }
}

// The low bits of an exact integer result.
template <Side S>
inline void writeRegisterInt(EventSlot& r, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  if constexpr (S == Side::Time) {
    r.time = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  } else {
    registerField<S>(r) = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
  }
}

// Integers closer than the tolerance are equal.
template <Op op>
inline bool integerCompare(std::int64_t l, std::int64_t r) {
  if constexpr (op == Op::Eq) return l == r;
  if constexpr (op == Op::Ne) return l != r;
  if constexpr (op == Op::Lt) return l < r;
  if constexpr (op == Op::Gt) return l > r;
  if constexpr (op == Op::Le) return l <= r;
  if constexpr (op == Op::Ge) return l >= r;
}

template <Op op>
inline bool plainCompare(double l, double r) {
  if constexpr (op == Op::Eq) return std::fabs(l - r) < kTolerance;
  if constexpr (op == Op::Ne) return std::fabs(l - r) > kTolerance;
  if constexpr (op == Op::Lt) return l < r;
  if constexpr (op == Op::Gt) return l > r;
  if constexpr (op == Op::Le) return l <= r;
  if constexpr (op == Op::Ge) return l >= r;
}

// The new value of L, or false when the operation leaves L unchanged.
template <Op op>
inline bool plainApply(double l, double r, double& out) {
  if constexpr (op == Op::Assign) out = r;
  if constexpr (op == Op::Add) out = l + r;
  if constexpr (op == Op::Sub) out = l - r;
  if constexpr (op == Op::Mul) out = l * r;
  if constexpr (op == Op::Div) {
    if (!(std::fabs(r) > kTolerance)) return false;
    out = l / r;
  }
  return true;
}

// STATUS on the left: s is the status byte, r the value on the right.
template <Op op>
inline bool statusLeftApply(double s, double r, double& out) {
  const double c = s - kChannelOffset;
  if constexpr (op == Op::Assign)
    out = r > kLargestChannelNumber ? std::trunc(r) : std::trunc(r + kChannelOffset);
  if constexpr (op == Op::Add) out = s + r;
  if constexpr (op == Op::Sub) out = s - r;
  if constexpr (op == Op::Mul) out = c * r + kChannelOffset;
  if constexpr (op == Op::Div) {
    if (!(std::fabs(r) > kTolerance)) return false;
    out = std::trunc(c / r) + kChannelOffset;
  }
  return true;
}

// A comparison with the status byte s on one side and the value x on the
// other; x is R when STATUS is on the left, V[a] when it is on the right.
template <Op op, bool statusLeft>
inline bool statusCompare(double s, double x) {
  const double c = s - kChannelOffset;
  if constexpr (op == Op::Eq) return std::fabs(x - s) < kTolerance || std::fabs(x - c) < kTolerance;
  if constexpr (op == Op::Ne) return std::fabs(x - s) > kTolerance && std::fabs(x - c) > kTolerance;
  if constexpr (op >= Op::Lt) {
    if (x <= kLargestChannelNumber) return true;
    if constexpr (statusLeft) return plainCompare<op>(s, x) && plainCompare<op>(c, x);
    if constexpr (!statusLeft) return plainCompare<op>(x, s) && plainCompare<op>(x, c);
  }
  return false;
}

// fastPaths false takes the general double path for every entry: the tests
// compare the two.
template <int entry, bool fastPaths = true>
QV_HOT bool registerInstruction(Engine& e, const Instruction& in) {
  constexpr Op op = operatorOf(entry);
  constexpr Form shape = formOf(entry);
  constexpr bool comparison = isComparison(op);
  EffectMachine& m = e.machine;

  // A register against an integral constant: exact integer arithmetic, the
  // same result as the double path gives (or the exact one where a product
  // would leave double's precision), without the conversions.
  if constexpr (fastPaths && isRegister(shape.left) && shape.left != Side::Status &&
                shape.right == Side::Const1 && op != Op::Div) {
    if (in.constantIsIntegral) {
      const std::int64_t l = readRegisterInt<shape.left>(m.registers);
      const std::int64_t k = in.constant;
      if constexpr (comparison) return integerCompare<op>(l, k);
      if constexpr (op == Op::Assign) writeRegisterInt<shape.left>(m.registers, k);
      if constexpr (op == Op::Add) writeRegisterInt<shape.left>(m.registers, l + k);
      if constexpr (op == Op::Sub) writeRegisterInt<shape.left>(m.registers, l - k);
      if constexpr (op == Op::Mul) writeRegisterInt<shape.left>(m.registers, l * k);
      return true;
    }
  }

  // STATUS against an integral constant: the channel rules in integers. An
  // integer is within the tolerance of another only when they are equal, and
  // (S - 143) x k stays far inside 53 bits, so this is the double path's
  // result exactly.
  if constexpr (fastPaths && shape.left == Side::Status && shape.right == Side::Const1 &&
                op != Op::Div) {
    if (in.constantIsIntegral) {
      constexpr auto offset = static_cast<std::int64_t>(kChannelOffset);
      constexpr auto largestChannel = static_cast<std::int64_t>(kLargestChannelNumber);
      const std::int64_t s = m.registers.status;
      const std::int64_t c = s - offset;
      const std::int64_t k = in.constant;
      if constexpr (op == Op::Eq) return k == s || k == c;
      if constexpr (op == Op::Ne) return k != s && k != c;
      if constexpr (comparison && op >= Op::Lt)
        return k <= largestChannel || (integerCompare<op>(s, k) && integerCompare<op>(c, k));
      if constexpr (op == Op::Assign)
        writeRegisterInt<Side::Status>(m.registers, k > largestChannel ? k : k + offset);
      if constexpr (op == Op::Add) writeRegisterInt<Side::Status>(m.registers, s + k);
      if constexpr (op == Op::Sub) writeRegisterInt<Side::Status>(m.registers, s - k);
      if constexpr (op == Op::Mul) writeRegisterInt<Side::Status>(m.registers, c * k + offset);
      return true;
    }
  }

  int li = 0;
  int ri = 0;
  if constexpr (isVariable(shape.left)) {
    if (!variableIndex<shape.left>(m, in, li)) {
      return true;
    }
  }
  if constexpr (isVariable(shape.right)) {
    if (!variableIndex<shape.right>(m, in, ri)) {
      return true;
    }
  }

  // Variables and constants among themselves: float arithmetic. Double's 53
  // bits are more than twice float's 24 plus 2, so rounding the exact result
  // through double to float gives the same float as rounding it once; the
  // conversions would only add latency.
  if constexpr (fastPaths && !comparison && isVariable(shape.left) &&
                (isVariable(shape.right) || shape.right == Side::Const2)) {
    float& l = m.variables[static_cast<std::size_t>(li)];
    float r;
    if constexpr (isVariable(shape.right))
      r = m.variables[static_cast<std::size_t>(ri)];
    else
      r = in.operand2;
    if constexpr (op == Op::Assign) l = r;
    if constexpr (op == Op::Add) l = l + r;
    if constexpr (op == Op::Sub) l = l - r;
    if constexpr (op == Op::Mul) l = l * r;
    if constexpr (op == Op::Div) {
      if (std::fabs(static_cast<double>(r)) > kTolerance) l = l / r;
    }
    return true;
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
    return holds;
  } else {
    double out = 0.0;
    bool changed;
    if constexpr (statusLeft) {
      changed = statusLeftApply<op>(l, r, out);
    } else if constexpr (statusRight) {
      changed = plainApply<op>(l, r - kChannelOffset, out);  // the channel value of STATUS
    } else {
      changed = plainApply<op>(l, r, out);
    }
    if (!changed) return true;
    if constexpr (isVariable(shape.left)) m.variables[static_cast<std::size_t>(li)] = toFloat(out);
    if constexpr (isRegister(shape.left)) writeRegister<shape.left>(m.registers, out);
    return true;
  }
}

// ---- special instructions ----------------------------------------------------

QV_HOT int gotoInstruction(const Engine&, const Instruction& in) {
  return in.target;
}
inline void saveInInstruction(Engine& e, const Instruction&) {
  e.machine.saveInput = 1;
}
inline void unsaveInInstruction(Engine& e, const Instruction&) {
  e.machine.saveInput = 0;
}

inline void outMidiInstruction(Engine& e, const Instruction&) {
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

inline void calcHarmInstruction(Engine& e, const Instruction& in) {
  calcHarm(e.machine, in.index1);
}
inline void oldHarmInstruction(Engine& e, const Instruction& in) {
  oldHarm(e.machine, in.index1);
}
inline void initHarmInstruction(Engine& e, const Instruction& in) {
  initHarm(e.machine, in.index1);
}
inline void getHarmInstruction(Engine& e, const Instruction& in) {
  getHarm(e.machine, in.index1, in.index2, in.index3);
}

inline void beatSetInstruction(Engine& e, const Instruction& in) {
  e.machine.beat = truncToInt16(static_cast<double>(in.operand1));
}
// index1 is valid, as for the register and variable instructions.
inline void beatFromVariableInstruction(Engine& e, const Instruction& in) {
  e.machine.beat =
      truncToInt16(static_cast<double>(e.machine.variables[static_cast<std::size_t>(in.index1)]));
}
inline void variableFromBeatInstruction(Engine& e, const Instruction& in) {
  e.machine.variables[static_cast<std::size_t>(in.index1)] = e.machine.beat;
}
inline void rescreenInstruction(Engine& e, const Instruction&) {
  e.host().drawEffect();
}

}  // namespace quavette::engine::operations
