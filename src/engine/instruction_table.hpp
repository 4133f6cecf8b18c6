#pragma once
// The instruction table: every instruction of the effect language, defined once.
// The loader looks names up here, compiles operands by the row's operand kinds
// and stores the row's opcode, which the dispatch loop executes; the tests read
// the same rows.
//
// Rows 0..219 are the register and variable instructions: entry = 20 x operator
// + form, each with two spellings (the same text for forms 0..7):
//
//   operator  0 =   1 +=   2 -=   3 *=   4 /=              (assignment, arithmetic)
//             5 ==  6 !=   7 <    8 >    9 <=   10 >=      (comparisons: skip rule)
//
//   form  first / second spelling   operand1  operand2   L          R      (kForms)
//    0    V op                      a         k          V[a]       k
//    1    V op V                    a         b          V[a]       V[b]
//    2    V op VV                   a         b          V[a]       V[V[b]]
//    3    VV op V                   a         b          V[V[a]]    V[b]
//    4    VV op VV                  a         b          V[V[a]]    V[V[b]]
//    5    TIME op                   k                    TIME       k
//    6    V op TIME                 a                    V[a]       TIME
//    7    TIME op V                 a                    TIME       V[a]
//    8    CHAN op / STATUS op       k                    STATUS*    k
//    9    V op CHAN / V op STATUS   a                    V[a]       STATUS*
//   10    CHAN op V / STATUS op V   a                    STATUS*    V[a]
//   11-13 NOTE / DATA1   14-16 VEL / DATA2   17-19 DATA / DATA3, as forms 5-7
//   (* the channel rules: S - 143 is the channel value)
//
// The rows after them are the special instructions (GOTO, GOSUB, END, SAVEIN,
// UNSAVEIN, OUTMIDI, the harmony and beat instructions, RESCREEN).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/effect.hpp"

namespace quavette::engine {

// The operator of a register or variable instruction: entry / kFormCount.
enum class Operator : std::uint8_t { Assign, Add, Sub, Mul, Div, Eq, Ne, Lt, Gt, Le, Ge };

// One side of a register or variable instruction: a constant operand, a
// variable named by an operand (V[a]), a variable named by a variable
// (V[V[a]]), or a register. The digit names the operand it takes.
enum class Side : std::uint8_t {
  Const1,
  Const2,
  Var1,
  Var2,
  Ind1,
  Ind2,
  Time,
  Status,
  Data1,
  Data2,
  Data3,
};

struct Form {
  Side left;   // L, which assignments change
  Side right;  // R
};

inline constexpr int kFormCount = 20;
inline constexpr int kOperatorCount = 11;
inline constexpr int kRegisterInstructionCount = kFormCount * kOperatorCount;  // 220
inline constexpr int kRegisterInstructionNames = 352;
static_assert(kRegisterInstructionCount == static_cast<int>(Opcode::Goto));

// The twenty forms of the table above, read by the names and the operations.
inline constexpr std::array<Form, kFormCount> kForms = {{
    {Side::Var1, Side::Const2},  // 0  V op
    {Side::Var1, Side::Var2},    // 1  V op V
    {Side::Var1, Side::Ind2},    // 2  V op VV
    {Side::Ind1, Side::Var2},    // 3  VV op V
    {Side::Ind1, Side::Ind2},    // 4  VV op VV
    {Side::Time, Side::Const1},  // 5  TIME op
    {Side::Var1, Side::Time},    // 6  V op TIME
    {Side::Time, Side::Var1},    // 7  TIME op V
    {Side::Status, Side::Const1}, {Side::Var1, Side::Status}, {Side::Status, Side::Var1},
    {Side::Data1, Side::Const1},  {Side::Var1, Side::Data1},  {Side::Data1, Side::Var1},
    {Side::Data2, Side::Const1},  {Side::Var1, Side::Data2},  {Side::Data2, Side::Var1},
    {Side::Data3, Side::Const1},  {Side::Var1, Side::Data3},  {Side::Data3, Side::Var1},
}};

constexpr Operator operatorOf(int entry) {
  return static_cast<Operator>(entry / kFormCount);
}
constexpr Form formOf(int entry) {
  return kForms[static_cast<std::size_t>(entry % kFormCount)];
}
constexpr bool isComparison(Operator op) {
  return op >= Operator::Eq;
}
constexpr bool isRegister(Side s) {
  return s >= Side::Time;
}
constexpr bool isVariable(Side s) {
  return s >= Side::Var1 && s <= Side::Ind2;
}

enum class OperandKind : std::uint8_t {
  None,
  Label,    // a label name, stored as its label index
  Integer,  // the integer rule (a variable index)
  Number,   // the number rule (a 32-bit float)
};

struct InstructionInfo {
  std::string_view name;                // first spelling
  std::string_view altName;             // second spelling; equal to name when there is one
  std::array<OperandKind, 3> operands;  // fields 2, 3, 4
  Opcode opcode;                        // End: END, a terminator
  std::int16_t entry;                   // 0..219 for register/variable rows, -1 for special rows
};

// All rows, register/variable rows first in entry order; row i carries opcode i.
const std::array<InstructionInfo, kOpcodeCount>& instructionTable();

// The row whose first or second spelling equals `upperName` exactly.
const InstructionInfo* findInstruction(std::string_view upperName);

// Fills what the operations read besides the opcode and the float operands,
// once at load, after the labels are resolved: the operands truncated to
// indices, operand1 as an integer where it is integral, a GOTO's target; an
// instruction whose direct variable index is out of range becomes Nothing,
// which is what it would do at run time.
void decodeInstruction(Instruction& in, const EffectProgram& program);

}  // namespace quavette::engine
