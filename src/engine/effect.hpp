#pragma once
// The compiled effect (EffectProgram) and the interpreter's state
// (EffectMachine). One of each lives in the Engine for the program's life; they
// are reset, never re-created, before each load. All tables have fixed sizes.
//
// Invariants between runs:
//   - eventCount <= kEventCapacity - 2: the last slot stays free for BEATS output;
//   - every label index stored in an Instruction or a KeyDef is below labelCount,
//     and every labelTargets entry (and GOTO target) is at most instructionCount;
//   - every instruction was decoded (decodeInstruction): a direct variable
//     index that an operation reads without a check is valid;
//   - instructions[instructionCount] is a terminator (opcode End).
#include <array>
#include <cstdint>
#include <string>

#include "engine/event_slot.hpp"

namespace quavette::engine {

inline constexpr int kMaxInstructions = 800;
inline constexpr int kInstructionSlots = 820;
inline constexpr int kLabelSlots = 1000;
inline constexpr int kMaxKeyDefs = 99;
inline constexpr int kKeyDefSlots = 100;
inline constexpr int kMaxDescriptions = 9;
inline constexpr int kDescriptionSlots = 10;
inline constexpr int kMaxParams = 10;
inline constexpr int kVariableCount = 5000;
inline constexpr int kEventCapacity = 2048;
inline constexpr int kTicksPerBeat = 480;  // the BEATS entry's TIME scale, whatever the clock

// The operation of an instruction: Entry0..Entry219 are the register and
// variable instructions (20 x operator + form, see instruction_table.hpp), the
// rest the special instructions. End is the terminator: END, and the slot
// after the last instruction of the program. Every opcode is an enumerator,
// so a switch over Opcode can be checked for completeness (-Wswitch-enum).
#define QV_ENTRIES_10(d)                                                                     \
  Entry##d##0, Entry##d##1, Entry##d##2, Entry##d##3, Entry##d##4, Entry##d##5, Entry##d##6, \
      Entry##d##7, Entry##d##8, Entry##d##9
enum class Opcode : std::uint16_t {
  QV_ENTRIES_10(),
  QV_ENTRIES_10(1),
  QV_ENTRIES_10(2),
  QV_ENTRIES_10(3),
  QV_ENTRIES_10(4),
  QV_ENTRIES_10(5),
  QV_ENTRIES_10(6),
  QV_ENTRIES_10(7),
  QV_ENTRIES_10(8),
  QV_ENTRIES_10(9),
  QV_ENTRIES_10(10),
  QV_ENTRIES_10(11),
  QV_ENTRIES_10(12),
  QV_ENTRIES_10(13),
  QV_ENTRIES_10(14),
  QV_ENTRIES_10(15),
  QV_ENTRIES_10(16),
  QV_ENTRIES_10(17),
  QV_ENTRIES_10(18),
  QV_ENTRIES_10(19),
  QV_ENTRIES_10(20),
  QV_ENTRIES_10(21),
  Goto,  // 220
  Gosub,
  End,
  SaveIn,
  UnsaveIn,
  OutMidi,
  CalcHarm,
  OldHarm,
  InitHarm,
  GetHarm,
  BeatSet,
  BeatFromVariable,
  VariableFromBeat,
  Rescreen,
  // Not a row of the instruction table: what an instruction that can only
  // do nothing is compiled to (a direct variable index outside 0..4999).
  Nothing,
};
#undef QV_ENTRIES_10
static_assert(static_cast<int>(Opcode::Entry219) == 219 && static_cast<int>(Opcode::Goto) == 220);
// The opcodes of the instruction table's rows.
inline constexpr int kOpcodeCount = static_cast<int>(Opcode::Rescreen) + 1;

// 32 bytes, a power of two: the dispatch loop finds an instruction by a shift
// rather than by a multiplication by its 28 bytes of fields.
struct alignas(32) Instruction {
  Opcode opcode = Opcode::End;
  // What follows the operands is decoded once at load (decodeInstruction)
  // from what never changes at run time.
  bool constantIsIntegral = false;  // operand1 is integral and within 32 bits
  float operand1 = 0.0f;
  float operand2 = 0.0f;
  float operand3 = 0.0f;
  // The operands truncated as every operation that takes an index would
  // truncate them (low 16 bits, toward zero). A register or variable
  // instruction's direct variable indices are valid (0..4999); indirect ones
  // are checked when they are read.
  std::int16_t index1 = 0;
  std::int16_t index2 = 0;
  std::int16_t index3 = 0;
  std::int16_t target = 0;    // GOTO: the position its label names
  std::int32_t constant = 0;  // operand1 as an integer, when constantIsIntegral

  bool isTerminator() const { return opcode == Opcode::End; }
};

struct KeyDef {
  std::int16_t note1 = 0;  // pitch class 0..11
  std::int16_t note2 = 0;  // pitch class 0..11, never equal to note1
  std::string text;        // caption
  std::int16_t label = 0;  // label run when the pair is played
  // Variable of each parameter (1..4999); the entry after the last is -1 when
  // there are fewer than kMaxParams.
  std::array<std::int16_t, kMaxParams> paramVariables{};
  std::array<std::string, kMaxParams> paramNames;
};

struct EffectProgram {
  std::array<Instruction, kInstructionSlots> instructions{};
  std::int16_t instructionCount = 0;
  std::array<std::string, kLabelSlots> labelNames;
  std::array<std::int16_t, kLabelSlots> labelTargets{};
  std::int16_t labelCount = 0;
  std::array<KeyDef, kKeyDefSlots> keyDefs;
  std::int16_t keyDefCount = 0;
  std::array<std::string, kDescriptionSlots> descriptionLines;
  std::int16_t descriptionCount = 0;
  std::int16_t mainLabel = -1;
  std::int16_t initLabel = -1;
  std::int16_t beatsLabel = -1;
  std::int16_t mapperLabel = -1;
};

// `current` names the instruction being executed: a position in
// instructions, or kEntryInstruction for the GOSUB outside the program that the
// entry points execute.
inline constexpr int kEntryInstruction = -1;

struct EffectMachine {
  EventSlot registers;
  std::array<float, kVariableCount> variables{};
  std::array<EventSlot, kEventCapacity> eventTable{};
  std::int16_t eventCount = 0;
  std::int16_t rangeFirst = 0;
  std::int16_t rangeLast = 0;  // -1: through eventCount
  int current = 0;
  Instruction entryInstruction;
  std::int16_t beatMode = 0;
  std::int16_t beat = 0;  // the BEAT register
  std::array<float, 12> harmonyWeights{};
  std::int16_t commandChannel = 3;  // 1..16
  std::int16_t saveInput = 0;
  std::int16_t notLoaded = 1;
  std::int16_t cmdNoteState = 0;
  std::array<std::int16_t, 2> cmdNotes{};
};

// Names of the twelve pitch classes, C = 0 .. B = 11.
inline constexpr std::array<const char*, 12> pitchClassNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                                "F#", "G",  "G#", "A",  "A#", "B"};

}  // namespace quavette::engine
