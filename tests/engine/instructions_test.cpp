// The register and variable instructions, run as small effects: each case is a
// MAIN label ending in OUTMIDI, run on one note; its probe reads a variable or
// a register of the output event.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "engine/instruction_table.hpp"
#include "support/effect_fixture.hpp"

namespace quavette::engine {
namespace {

using testing::EffectFixture;

struct Probe {
  enum Kind { Var, Time, Status, Data1, Data2, Data3, Outputs } kind;
  int index = 0;  // variable index
};

struct Case {
  const char* snippet;
  int status;  // of the incoming note (time 1000, note 60, velocity 100)
  Probe probe;
  double expected;
};

double read(EffectFixture& f, const Probe& probe) {
  if (probe.kind == Probe::Var) return static_cast<double>(f.var(probe.index));
  if (probe.kind == Probe::Outputs) return static_cast<double>(f.host.queued.size());
  // Calling back() on an empty queue is undefined, so a run without output yields a number that no
  // row expects and the comparison fails.
  if (f.host.queued.empty()) return -99999.0;
  const EventSlot& e = f.host.queued.back();
  switch (probe.kind) {
    case Probe::Time:
      return e.time;
    case Probe::Status:
      return e.status;
    case Probe::Data1:
      return e.data1;
    case Probe::Data2:
      return e.data2;
    case Probe::Data3:
      return e.data3;
    default:
      return 0;
  }
}

void runCases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    // A new engine for each row: the rows count on variables they never set being 0, such as V[1]
    // after a skipped assignment.
    EffectFixture f;
    // ASSERT_TRUE returns from this function, so a snippet that fails to load ends the table,
    // while a wrong value is reported and the next row still runs.
    ASSERT_TRUE(f.load(std::string("# case\nLABEL MAIN\n") + c->snippet + "\nOUTMIDI\n"))
        << c->snippet << ": " << f.message();
    f.engine->noteEntry(testing::note(1000, c->status, 60, 100));
    EXPECT_DOUBLE_EQ(read(f, c->probe), c->expected) << c->snippet;
  }
}

constexpr Probe V(int i) {
  return {Probe::Var, i};
}
constexpr Probe kTime{Probe::Time}, kStatus{Probe::Status}, kNote{Probe::Data1}, kVel{Probe::Data2},
    kData{Probe::Data3};

TEST(Instructions, AssignmentAndArithmetic) {
  // Registers store truncated integers: NOTE+= -0.5 gives 59.5, kept as 59. Data fields wrap at 16
  // bits, 70000 - 65536 = 4464, and the time at 32 bits, 3000000000 - 4294967296 = -1294967296.
  // Division by 0 or by 0.00000005 leaves the target as it was, while 0.5 divides normally. A
  // doubled V takes its index from another variable: with V[5]=8, V[6]=9 and V[9]=2, VV=VV 5 6
  // sets V[8] to 2.
  const Case cases[] = {
      {"V= 5 1.5", 0x90, V(5), 1.5},
      {"V= 6 2.5\nV=V 5 6", 0x90, V(5), 2.5},
      {"V= 5 7\nV= 6 3\nVV=V 5 6", 0x90, V(7), 3},
      {"V= 6 9\nV= 9 4\nV=VV 5 6", 0x90, V(5), 4},
      {"V= 5 8\nV= 6 9\nV= 9 2\nVV=VV 5 6", 0x90, V(8), 2},
      {"V= 4999.9 3", 0x90, V(4999), 3},
      {"V= 0 3", 0x90, V(0), 3},
      {"V= 5 4\nV/= 5 0", 0x90, V(5), 4},
      {"V= 5 4\nV/= 5 0.00000005", 0x90, V(5), 4},
      {"V= 5 4\nV/= 5 0.5", 0x90, V(5), 8},
      {"V= 5 4\nV*= 5 -2.5\nV-= 5 1\nV+= 5 0.5", 0x90, V(5), -10.5},
      {"NOTE+= -0.5", 0x90, kNote, 59},
      {"NOTE= 300", 0x90, kNote, 300},
      {"NOTE= 70000", 0x90, kNote, 4464},
      {"VEL/= 3", 0x90, kVel, 33},
      {"DATA= -5", 0x90, kData, -5},
      {"DATA3+= 2\nDATA*= 4", 0x90, kData, 8},
      {"TIME+= 240", 0x90, kTime, 1240},
      {"TIME= 3000000000", 0x90, kTime, -1294967296.0},
      {"V= 3 2\nTIME*=V 3", 0x90, kTime, 2000},
      {"V=TIME 3", 0x90, V(3), 1000},
      {"V=NOTE 3\nV+=VEL 3\nV-=DATA1 3", 0x90, V(3), 100},
      {"V= 3 0.5\nDATA2-=V 3", 0x90, kVel, 99},
      // Out-of-range indices change nothing, 1e10 truncating to -7168 among them.
      {"V= 5000 1\nV= -1 1\nV= 1e10 1\nV= 0 2", 0x90, V(0), 2},
      {"V= 5 6000\nVV=V 5 5", 0x90, V(5), 6000},
      {"V= 5 -3\nV=VV 4 5", 0x90, V(4), 0},
  };
  runCases(std::begin(cases), std::end(cases));
}

TEST(Instructions, ChannelRules) {
  // The channel value is the status minus 143, so 0x90 reads as 1 and 0x80 as -15. Arithmetic
  // works on that value and adds 143 back before truncating: 0x80 times 0.5 is -7.5, then 135.5,
  // stored as 135. In an assignment, an operand up to 100 counts as a channel number, so 100
  // becomes 243, while 100.5 is taken as a raw status and cut to 100.
  const Case cases[] = {
      {"CHAN= 1", 0x80, kStatus, 0x90},
      {"STATUS= 0xB0", 0x90, kStatus, 0xB0},
      {"CHAN= 100", 0x90, kStatus, 243},
      {"CHAN= 100.5", 0x90, kStatus, 100},
      {"V=STATUS 3", 0x90, V(3), 1},
      {"V=CHAN 3", 0x80, V(3), -15},
      {"CHAN*= 2", 0x91, kStatus, 0x93},
      {"CHAN+= 2", 0x91, kStatus, 0x93},
      {"CHAN*= 0.5", 0x80, kStatus, 135},
      {"CHAN/= 2", 0x93, kStatus, 145},  // channel 4 / 2 = 2
      {"CHAN/= 0", 0x93, kStatus, 0x93},
      {"CHAN-= 1", 0x91, kStatus, 0x90},
      {"V= 3 2\nCHAN=V 3", 0x80, kStatus, 0x91},
      {"V= 3 10\nV+=CHAN 3", 0x93, V(3), 14},
      {"V= 3 10\nV/=STATUS 3", 0x8F, V(3), 10},  // channel value 0: unchanged
      {"V= 3 10\nV*=CHAN 3", 0x80, V(3), -150},
  };
  runCases(std::begin(cases), std::end(cases));
}

// A comparison followed by the one instruction it guards: V[1] = 1 when it holds.
TEST(Instructions, Comparisons) {
  // A comparison that fails skips one instruction, so OUTMIDI still runs and V[1] keeps its
  // initial 0. With the variable on the left, the two V>=STATUS rows lie either side of the raw
  // status 144: 150 holds and 140 does not. The 0.1 rows need the stored variable and the literal
  // rounded alike, since 0.1 has no exact binary form.
  const Case cases[] = {
      {"CHAN== 1\nV= 1 1", 0x90, V(1), 1},
      {"STATUS== 0x90\nV= 1 1", 0x90, V(1), 1},
      {"CHAN!= 1\nV= 1 1", 0x90, V(1), 0},
      {"CHAN< 5\nV= 1 1", 0x90, V(1), 1},  // 5 is a channel number: holds unexamined
      {"CHAN> 5\nV= 1 1", 0x90, V(1), 1},
      {"STATUS< 0xA0\nV= 1 1", 0x90, V(1), 1},
      {"STATUS> 0x80\nV= 1 1", 0x90, V(1), 0},  // 0x90 - 143 is not above 128
      {"V= 2 150\nV>=STATUS 2\nV= 1 1", 0x90, V(1), 1},
      {"V= 2 140\nV>=STATUS 2\nV= 1 1", 0x90, V(1), 0},
      {"V= 2 50\nV<CHAN 2\nV= 1 1", 0x90, V(1), 1},  // 100 or less: holds
      {"V= 5 3\nV>= 5 3\nV= 1 1", 0x90, V(1), 1},
      {"V= 5 3\nV<= 5 3\nV= 1 1", 0x90, V(1), 1},
      {"V= 5 3\nV> 5 3\nV= 1 1", 0x90, V(1), 0},
      {"V= 5 3\nV< 5 3\nV= 1 1", 0x90, V(1), 0},
      {"V= 5 0.1\nV== 5 0.1\nV= 1 1", 0x90, V(1), 1},
      {"V= 5 0.1\nV!= 5 0.1\nV= 1 1", 0x90, V(1), 0},
      {"NOTE== 60\nV= 1 1", 0x90, V(1), 1},
      {"V= 4 100\nVEL==V 4\nV= 1 1", 0x90, V(1), 1},
      {"TIME> 999\nV= 1 1", 0x90, V(1), 1},
      {"V= 4 61\nV>NOTE 4\nV= 1 1", 0x90, V(1), 1},
      {"V= 4 6\nV= 6 2\nV= 7 2\nVV==VV 4 6\nV= 1 1", 0x90, V(1), 0},  // V[6]=2 vs V[2]=0
      {"V= 4 7\nV= 6 7\nVV==VV 4 6\nV= 1 1", 0x90, V(1), 1},
      // An out-of-range index never skips.
      {"V> 5000 3\nV= 1 1", 0x90, V(1), 1},
      {"V= 5 9000\nVV<V 5 6\nV= 1 1", 0x90, V(1), 1},
  };
  runCases(std::begin(cases), std::end(cases));
}

TEST(Instructions, BeatRegister) {
  // BEAT holds an integer cut toward zero, so -2.5 reads back as -2 and not -3. In the last row
  // both uses of index 5000 are ignored, leaving BEAT at 5.
  const Case cases[] = {
      {"BEAT= 3.9\nV=BEAT 0", 0x90, V(0), 3},
      {"BEAT= -2.5\nV=BEAT 4", 0x90, V(4), -2},
      {"V= 7 12.7\nBEAT=V 7\nV=BEAT 8", 0x90, V(8), 12},
      {"BEAT= 5\nBEAT=V 5000\nV=BEAT 5000\nV=BEAT 8", 0x90, V(8), 5},
  };
  runCases(std::begin(cases), std::end(cases));
}

// Every spelling of every row, written in an effect line with operands of
// its kinds, loads as that row's opcode, in either case of letters.
TEST(InstructionTable, EveryNameLoadsAsItsRow) {
  for (const InstructionInfo& row : instructionTable()) {
    for (std::string name : {std::string(row.name), std::string(row.altName)}) {
      // Comparing addresses, not contents, also catches a spelling shared by two rows, because the
      // lookup returns a single row for it.
      EXPECT_EQ(findInstruction(name), &row) << name;
      std::string line = name;
      for (const OperandKind kind : row.operands) {
        if (kind == OperandKind::Label) line += " main";
        if (kind == OperandKind::Integer || kind == OperandKind::Number) line += " 1";
      }
      for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EffectFixture f;
      ASSERT_TRUE(f.load("#\nLABEL MAIN\n" + line + "\n")) << line << ": " << f.message();
      // LABEL adds no instruction of its own, so index 0 below is the line under test.
      ASSERT_EQ(f.p().instructionCount, 1) << line;
      EXPECT_EQ(f.p().instructions[0].opcode, row.opcode) << line;
    }
  }
  EXPECT_EQ(findInstruction("V=10"), nullptr);  // name and operand run together
  EXPECT_EQ(findInstruction("v="), nullptr);    // lookups take upper-cased names
  // DATA1 and NOTE name the same register, so both spellings must lead to the same entry.
  EXPECT_EQ(findInstruction("DATA1+=V")->entry, findInstruction("NOTE+=V")->entry);
  EXPECT_EQ(findInstruction("V>=STATUS")->entry, 209);
}

}  // namespace
}  // namespace quavette::engine
