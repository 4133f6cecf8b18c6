#pragma once
// The effect engine: one compiled effect, the machine that runs it, and the five
// entry points through which the rest of the program starts runs.
//
// The engine reaches the rest of the program only through its EngineHost. A run
// allocates nothing and never yields; runs never overlap (one program thread).
//
// A run can neither hang nor crash the program: it ends cleanly after its
// instruction bound (kMaxRunInstructions unless built with another), at GOSUB
// depth kMaxGosubDepth or after kMaxRunStackBytes of nesting, and the host is
// told once per loaded effect (runStopped).
//
// The bound bounds time: every label run of a GOSUB counts as one instruction
// (a GOSUB over a full event table runs its label 2047 times), and the two
// harmony instructions that cost as much as many others count as
// kCalcHarmWork and kGetHarmWork. So one run stays within about one period
// of a live audio cycle (128 frames at 48 kHz) however the effect is written:
// at most about 2.5 ms here in a release build, about 60 ms in the sanitizer
// build (bench_engine's Bound/*). The shipped effects run a few hundred instructions at
// most per note (the harmonizer about 110 on average), about 1,300 per beat.
#include <cstdint>
#include <string_view>

#include "engine/effect.hpp"
#include "engine/event_slot.hpp"

namespace quavette::engine {

inline constexpr std::int64_t kMaxRunInstructions = 1'000'000;
inline constexpr int kCalcHarmWork = 20;
inline constexpr int kGetHarmWork = 5;
inline constexpr int kMaxGosubDepth = 2'000;
// Stack a run may take for its GOSUB nesting. Optimised builds reach
// kMaxGosubDepth first (about 160 bytes a level); debug and sanitizer builds,
// whose frames are far larger, stop here instead of overflowing the stack.
inline constexpr std::uintptr_t kMaxRunStackBytes = 1u << 20;

class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // The output queue's queueEvent: copies the event before it returns.
  virtual void queueEvent(const EventSlot& event) = 0;
  // Repaints the effect display (after a selection, on RESCREEN).
  virtual void drawEffect() = 0;
  // One of the two command-note fields (0: the first note, 1: the second)
  // shows `text`; the display decides where.
  virtual void drawCommandNote(int field, std::string_view text) = 0;
  // A run hit one of its bounds; `message` names the label. Told once per load.
  virtual void runStopped(std::string_view message) = 0;
  // A pair of command notes selected key definition `keyDef` and its label
  // has run. Only the command line reports it.
  virtual void keyDefSelected(int /*keyDef*/) {}
};

class Engine {
 public:
  // maxRunInstructions: the instruction bound of one run; tools that run
  // many effects (the fuzzer) choose a smaller one.
  explicit Engine(EngineHost& host, std::int64_t maxRunInstructions = kMaxRunInstructions)
      : host_(&host), maxRunInstructions_(maxRunInstructions) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Prepares for a new effect: variables, harmony weights and counts zeroed,
  // special labels -1. Leaves registers, the event table's contents, the range,
  // notLoaded, the command-note state and BEAT as they are.
  void resetEngine();

  // Entry points; each returns at once while machine.notLoaded is nonzero.
  void noteEntry(const EventSlot& event);  // a command note goes to commandNote
  void commandNote(std::int16_t note);
  void initEntry();
  void mapperEntry(const EventSlot& event);
  void beatsEntry(std::int16_t beatCount);

  // Every harmony weight := 0 (Record start, offline run).
  void clearHarmony();

  // Work of all runs so far, counted as the bound counts it, for measurements.
  std::int64_t executedInstructions() const { return executed_; }

  EffectProgram program;
  EffectMachine machine;

  // The host, for the instructions that reach it (OUTMIDI in beat mode, RESCREEN).
  EngineHost& host() { return *host_; }

 private:
  void runLabel();  // GOSUB of the instruction at machine.current
  void dispatch(int start);
  void flushEvents();
  const Instruction& currentInstruction() const;
  void enter(std::int16_t label, const EventSlot& event);
  void startRun(std::int16_t label);
  void finishRun(std::int16_t label);
  bool chargeLabelRun();  // false when the run is out of budget or stopped

  EngineHost* host_;
  std::int64_t maxRunInstructions_;
  std::int64_t budget_ = 0;  // instructions left in the current run
  std::int64_t executed_ = 0;
  int depth_ = 0;                 // GOSUB nesting of the current run
  std::uintptr_t stackBase_ = 0;  // frame address of the current run's first GOSUB
  bool stopped_ = false;          // the current run hit a bound and is unwinding
  bool depthExceeded_ = false;
  bool stopReported_ = false;  // the user was told for the loaded effect
};

}  // namespace quavette::engine
