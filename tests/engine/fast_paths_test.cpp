// The operations take shortcuts: exact integer arithmetic for a register
// against an integral constant, float arithmetic among variables and
// constants. Every one of the 220 entries must give what the general double
// path gives, over operands at the edges of 16 and 32 bits, negatives and
// fractions; the one allowed difference is a register product beyond double's
// 53 bits, where the shortcut keeps the exact product's low bits ("double
// precision or wider").
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "engine/operations.hpp"
#include "support/effect_fixture.hpp"

namespace quavette::engine {
namespace {

constexpr float kValues[] = {
    0.0f,     1.0f,        -1.0f,         0.5f,          -0.5f,          1.5f,     -2.5f,
    0.1f,     1e-8f,       1e-45f,        100.0f,        100.5f,         143.0f,   -143.0f,
    255.0f,   32767.0f,    32768.0f,      -32768.0f,     -32769.0f,      65535.0f, 65536.0f,
    70000.5f, 16777217.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f, 3e9f,     -3e9f,
    1e10f,    1e20f,       3e38f,         -3e38f,
};

constexpr EventSlot kSlots[] = {
    {0, 0, 0, 0, 0},
    {1000, 0x90, 60, 100, 0},
    {-1, 0x80, -1, -1, -1},
    {2147483647, 32767, 32767, 32767, 32767},
    {-2147483647 - 1, -32768, -32768, -32768, -32768},
    {65536, 0x8F, 143, 144, 101},
    {123456789, 0x9F, 1, 2, 3},
};

// Variables: V[5] is the left variable, V[6] the right one; V[9] and V[10]
// point at them for the indirect sides.
constexpr int kLeft = 5, kRight = 6, kLeftPointer = 9, kRightPointer = 10;

struct Machine {
  testing::RecordingHost host;
  std::unique_ptr<Engine> engine = std::make_unique<Engine>(host);

  void set(const EventSlot& slot, float left, float right) {
    EffectMachine& m = engine->machine;
    m.registers = slot;
    m.variables[kLeft] = left;
    m.variables[kRight] = right;
    m.variables[kLeftPointer] = kLeft;
    m.variables[kRightPointer] = kRight;
  }
};

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// x is the left variable or the constant of a register form, y the right
// variable or the constant of form 0.
template <int entry>
Instruction instructionFor(float x, float y) {
  constexpr Form form = formOf(entry);
  Instruction in;
  in.opcode = static_cast<Opcode>(entry);
  in.operand1 = form.left == Side::Ind1 ? kLeftPointer : kLeft;
  if (form.right == Side::Const1) in.operand1 = x;
  in.operand2 = form.right == Side::Ind2 ? kRightPointer : kRight;
  if (form.right == Side::Const2) in.operand2 = y;
  static const EffectProgram kProgram;  // no labels: none of these jumps
  decodeInstruction(in, kProgram);
  return in;
}

template <int entry>
void checkEntry() {
  constexpr Form form = formOf(entry);
  constexpr bool usesY =
      form.right == Side::Var2 || form.right == Side::Ind2 || form.right == Side::Const2;
  constexpr bool exactProduct =
      operatorOf(entry) == Operator::Mul && isRegister(form.left) && form.right == Side::Const1;
  int agreed = 0;
  static Machine fast, general;  // set anew for every case: cheaper than new engines
  for (const EventSlot& slot : kSlots) {
    for (const float x : kValues) {
      for (const float y : kValues) {
        const Instruction in = instructionFor<entry>(x, y);
        fast.set(slot, x, y);
        general.set(slot, x, y);
        const bool fastHolds = operations::registerInstruction<entry, true>(*fast.engine, in);
        const bool generalHolds =
            operations::registerInstruction<entry, false>(*general.engine, in);
        const EffectMachine& f = fast.engine->machine;
        const EffectMachine& g = general.engine->machine;
        const std::string where = std::string(instructionTable()[entry].name) +
                                  " x=" + std::to_string(x) + " y=" + std::to_string(y) + " slot " +
                                  std::to_string(&slot - kSlots);
        ASSERT_EQ(fastHolds, generalHolds) << where;
        ASSERT_TRUE(sameBits(f.variables[kLeft], g.variables[kLeft])) << where;
        ASSERT_TRUE(sameBits(f.variables[kRight], g.variables[kRight])) << where;
        if (f.registers == g.registers) {
          ++agreed;
        } else if constexpr (exactProduct) {
          // Beyond 53 bits only: there the shortcut keeps the exact low bits.
          EventSlot exact = slot;
          const std::int64_t l = operations::readRegisterInt<form.left>(exact);
          ASSERT_GT(std::fabs(static_cast<double>(l) * static_cast<double>(in.constant)),
                    9007199254740992.0)
              << where;
          operations::writeRegisterInt<form.left>(
              exact, static_cast<std::int64_t>(static_cast<std::uint64_t>(l) *
                                               static_cast<std::uint64_t>(in.constant)));
          ASSERT_EQ(f.registers, exact) << where;
        } else {
          FAIL() << where;
        }
        if (!usesY) break;
      }
    }
  }
  EXPECT_GT(agreed, 0);
}

template <std::size_t... I>
void checkAll(std::index_sequence<I...>) {
  (checkEntry<static_cast<int>(I)>(), ...);
}

TEST(FastPaths, EveryEntryAgreesWithTheGeneralPath) {
  checkAll(std::make_index_sequence<kRegisterInstructionCount>{});
}

}  // namespace
}  // namespace quavette::engine
