#include "engine/engine.hpp"

#include "engine/operations.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quavette::engine {

void Engine::resetEngine() {
  machine.variables.fill(0.0f);
  machine.harmonyWeights.fill(0.0f);
  program.instructionCount = 0;
  program.labelCount = 0;
  machine.eventCount = 0;
  program.keyDefCount = 0;
  program.descriptionCount = 0;
  machine.beatMode = 0;
  program.beatsLabel = -1;
  program.initLabel = -1;
  program.mapperLabel = -1;
  program.mainLabel = -1;
  stopReported_ = false;
}

void Engine::clearHarmony() {
  machine.harmonyWeights.fill(0.0f);
}

const Instruction& Engine::currentInstruction() const {
  return machine.current == kEntryInstruction
             ? machine.entryInstruction
             : program.instructions[static_cast<std::size_t>(machine.current)];
}

// The hot loop: one switch over the opcode with every operation inlined, the
// position and the instruction budget in locals. An instruction that does not
// jump leaves the switch to move on by one; a jump sets p and continues. A
// jump to the jumping instruction itself is no jump. Only a GOSUB, which runs
// a nested dispatch, shares the budget through budget_.
//
// The switch names every Opcode and has no default: with -Wswitch-enum a new
// opcode without its case does not compile.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch-enum"
void Engine::dispatch(int start) {
  using namespace operations;
  const Instruction* const code = program.instructions.data();
  const int count = program.instructionCount;
  std::int64_t budget = budget_;
  int p = start;
  while (static_cast<unsigned>(p) <= static_cast<unsigned>(count)) {
    const Instruction& in = code[p];
    if (in.opcode == Opcode::End) break;
    if (--budget < 0) {  // also reached at once after any stop
      stopped_ = true;
      budget = 0;
      break;
    }
    switch (in.opcode) {
// clang-format off
#define QV_CASE(name)                                                                         \
  case Opcode::name:                                                                          \
    if (__builtin_expect(!registerInstruction<static_cast<int>(Opcode::name)>(*this, in), 0)) { \
      p = std::min(p + 2, count); /* a failed comparison skips one */                          \
      continue;                                                                                \
    }                                                                                          \
    break;
#define QV_CASE10(d) QV_CASE(Entry##d##0) QV_CASE(Entry##d##1) QV_CASE(Entry##d##2) \
  QV_CASE(Entry##d##3) QV_CASE(Entry##d##4) QV_CASE(Entry##d##5) QV_CASE(Entry##d##6) \
  QV_CASE(Entry##d##7) QV_CASE(Entry##d##8) QV_CASE(Entry##d##9)
      QV_CASE10() QV_CASE10(1) QV_CASE10(2) QV_CASE10(3) QV_CASE10(4) QV_CASE10(5) QV_CASE10(6)
      QV_CASE10(7) QV_CASE10(8) QV_CASE10(9) QV_CASE10(10) QV_CASE10(11) QV_CASE10(12)
      QV_CASE10(13) QV_CASE10(14) QV_CASE10(15) QV_CASE10(16) QV_CASE10(17) QV_CASE10(18)
      QV_CASE10(19) QV_CASE10(20) QV_CASE10(21)
#undef QV_CASE10
#undef QV_CASE
          // clang-format on
          case Opcode::Goto : {
        const int target = gotoInstruction(*this, in);
        if (target == p) break;
        p = target;
        continue;
      }
      case Opcode::Gosub:
        budget_ = budget;
        machine.current = p;
        runLabel();
        budget = budget_;
        break;
      case Opcode::End:  // left the loop above
        break;
      case Opcode::SaveIn:
        saveInInstruction(*this, in);
        break;
      case Opcode::UnsaveIn:
        unsaveInInstruction(*this, in);
        break;
      case Opcode::OutMidi:
        outMidiInstruction(*this, in);
        break;
      case Opcode::CalcHarm:
        if ((budget -= kCalcHarmWork - 1) < 0) {  // does not run: out of budget
          stopped_ = true;
          budget = 0;
          p = count + 1;
          continue;
        }
        calcHarmInstruction(*this, in);
        break;
      case Opcode::OldHarm:
        oldHarmInstruction(*this, in);
        break;
      case Opcode::InitHarm:
        initHarmInstruction(*this, in);
        break;
      case Opcode::GetHarm:
        if ((budget -= kGetHarmWork - 1) < 0) {
          stopped_ = true;
          budget = 0;
          p = count + 1;
          continue;
        }
        getHarmInstruction(*this, in);
        break;
      case Opcode::BeatSet:
        beatSetInstruction(*this, in);
        break;
      case Opcode::BeatFromVariable:
        beatFromVariableInstruction(*this, in);
        break;
      case Opcode::VariableFromBeat:
        variableFromBeatInstruction(*this, in);
        break;
      case Opcode::Rescreen:
        rescreenInstruction(*this, in);
        break;
      case Opcode::Nothing:
        break;
    }
    ++p;
  }
  budget_ = budget;
}
#pragma GCC diagnostic pop

void Engine::runLabel() {
  EffectMachine& m = machine;
  const int saved = m.current;
  const int label = currentInstruction().index1;
  const int target = program.labelTargets[static_cast<std::size_t>(label)];
  // The frame address, not a local's: sanitizers may keep locals elsewhere.
  // The base is the frame of the run's first GOSUB, so deeper frames are
  // always below it, whoever calls runLabel.
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (depth_ == 0) stackBase_ = frame;
  if (depth_ >= kMaxGosubDepth || stackBase_ - frame > kMaxRunStackBytes) {
    if (!stopped_) depthExceeded_ = true;
    stopped_ = true;
    budget_ = 0;
    return;
  }
  ++depth_;
  if (m.beatMode != 0) {
    if (chargeLabelRun()) dispatch(target);
  } else {
    const int first = m.rangeFirst;
    if (m.rangeLast == -1) m.rangeLast = m.eventCount;
    const int last = std::max<int>(m.rangeLast, first);
    const std::int16_t savedFirst = m.rangeFirst;
    const EventSlot savedRegisters = m.registers;
    for (int i = first; i <= last && chargeLabelRun(); ++i) {
      m.registers = m.eventTable[static_cast<std::size_t>(i)];
      m.rangeFirst = static_cast<std::int16_t>(i);
      m.rangeLast = static_cast<std::int16_t>(i);
      dispatch(target);
    }
    m.registers = savedRegisters;
    m.rangeFirst = savedFirst;
    m.rangeLast = -1;
  }
  --depth_;
  m.current = saved;
}

// Every label run costs at least one instruction of the budget, even when it
// executes none: a GOSUB over a full event table runs its label 2047 times,
// and nested GOSUBs multiply that, so counting only executed instructions
// would leave such a run unbounded in time.
bool Engine::chargeLabelRun() {
  if (stopped_) return false;
  if (--budget_ < 0) {
    stopped_ = true;
    budget_ = 0;
    return false;
  }
  return true;
}

void Engine::flushEvents() {
  for (int i = 1; i <= machine.eventCount; ++i)
    host_->queueEvent(machine.eventTable[static_cast<std::size_t>(i)]);
  machine.eventCount = 0;
}

void Engine::startRun(std::int16_t label) {
  runLimit_ = capBinds() ? allowance_ : maxRunInstructions_;
  budget_ = runLimit_;
  cutShort_ = false;
  depth_ = 0;
  stopped_ = false;
  depthExceeded_ = false;
  machine.entryInstruction.operand1 = label;
  machine.entryInstruction.index1 = label;
  machine.current = kEntryInstruction;
}

bool Engine::cutByCap() {
  lastRun_ = runLimit_ - budget_;
  executed_ += lastRun_;
  cutShort_ = stopped_ && !depthExceeded_ && runLimit_ < maxRunInstructions_;
  return cutShort_;
}

void Engine::finishRun(std::int16_t label) {
  if (!stopped_ || stopReported_) return;
  stopReported_ = true;
  const std::string& name = program.labelNames[static_cast<std::size_t>(label)];
  char text[160];
  if (depthExceeded_) {
    std::snprintf(text, sizeof text, "The run of label %.80s was stopped: GOSUBs nested too deeply",
                  name.c_str());
  } else {
    std::snprintf(text, sizeof text, "The run of label %.80s was stopped after %lld instructions",
                  name.c_str(), static_cast<long long>(maxRunInstructions_));
  }
  host_->runStopped(text);
}

void Engine::enter(std::int16_t label, const EventSlot& event) {
  startRun(label);
  machine.eventTable[0] = event;
  machine.registers = machine.eventTable[0];
  machine.rangeFirst = 0;
  machine.rangeLast = 0;
  runLabel();
  if (cutByCap()) return;
  flushEvents();
  finishRun(label);
}

void Engine::noteEntry(const EventSlot& event) {
  if (machine.notLoaded != 0) return;
  if (event.status == 0x8F + machine.commandChannel && event.data2 > 0) {
    commandNote(event.data1);
    return;
  }
  enter(program.mainLabel, event);
}

void Engine::commandNote(std::int16_t note) {
  if (machine.notLoaded != 0) return;
  EffectMachine& m = machine;
  int pc = note % 12;
  if (pc < 0) pc += 12;
  m.cmdNotes[static_cast<std::size_t>(m.cmdNoteState & 1)] = static_cast<std::int16_t>(pc);

  char text[48];
  std::snprintf(text, sizeof text, "Cmd Note 1 = %s ",
                pitchClassNames[static_cast<std::size_t>(m.cmdNotes[0])]);
  host_->drawCommandNote(0, text);
  if (m.cmdNoteState == 1) {
    std::snprintf(text, sizeof text, "Cmd Note 2 = %s ",
                  pitchClassNames[static_cast<std::size_t>(m.cmdNotes[1])]);
  } else {
    std::snprintf(text, sizeof text, "%32s", "");
  }
  host_->drawCommandNote(1, text);

  if (++m.cmdNoteState < 2) return;
  m.cmdNoteState = 0;
  if (m.cmdNotes[0] == m.cmdNotes[1]) return;
  for (int k = 0; k < program.keyDefCount; ++k) {
    const KeyDef& def = program.keyDefs[static_cast<std::size_t>(k)];
    if (def.note1 != m.cmdNotes[0] || def.note2 != m.cmdNotes[1]) continue;
    // Runs over the range the previous run left, with no flush: its outputs
    // leave with the next note, INIT or MAPPER run.
    const int saved = m.current;
    startRun(def.label);
    runLabel();
    m.current = saved;
    if (cutByCap()) return;
    finishRun(def.label);
    host_->keyDefSelected(k);
    host_->drawEffect();
    return;
  }
}

void Engine::initEntry() {
  if (machine.notLoaded != 0 || program.initLabel == -1) return;
  enter(program.initLabel, EventSlot{});
}

void Engine::mapperEntry(const EventSlot& event) {
  if (machine.notLoaded != 0 || program.mapperLabel == -1) return;
  enter(program.mapperLabel, event);
}

void Engine::beatsEntry(std::int16_t beatCount) {
  if (machine.notLoaded != 0 || program.beatsLabel == -1) return;
  const EventSlot savedRegisters = machine.registers;
  machine.registers.time = static_cast<std::int32_t>(beatCount) * kTicksPerBeat;
  const int saved = machine.current;
  startRun(program.beatsLabel);
  machine.beatMode = 1;
  runLabel();
  machine.beatMode = 0;
  machine.current = saved;
  machine.registers = savedRegisters;
  if (cutByCap()) return;
  finishRun(program.beatsLabel);
}

}  // namespace quavette::engine
