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
//   form  first / second spelling   operand1  operand2   L          R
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

inline constexpr int kRegisterInstructionCount = 220;
inline constexpr int kRegisterInstructionNames = 352;

// All rows, register/variable rows first in entry order.
const std::array<InstructionInfo, kRegisterInstructionCount + 14>& instructionTable();

// The row whose first or second spelling equals `upperName` exactly.
const InstructionInfo* findInstruction(std::string_view upperName);

}  // namespace quavette::engine
