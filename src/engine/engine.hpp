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

  // The runs that follow may use at most `allowance` instructions (a share
  // of an audio period), until capRuns(-1). A run that would need more than
  // that, below its own bound, is cut short: it queues nothing and tells the
  // host nothing after the cut is known (OUTMIDI in beat mode has already
  // queued; the caller takes those back), and what it changed in the machine
  // is the caller's to restore from a copy taken before the entry point, so
  // that the whole run can be made again without the cap. A run that ends
  // within the cap is exactly the run it would be without one.
  void capRuns(std::int64_t allowance) {
    allowance_ = allowance;
    cutShort_ = false;
  }
  // The last run was cut short by the cap.
  bool cutShort() const { return cutShort_; }
  // Whether a run now could be cut short (the cap is below the bound).
  bool capBinds() const { return allowance_ >= 0 && allowance_ < maxRunInstructions_; }
  // Instructions the last run used, counted as the bound counts them.
  std::int64_t lastRunInstructions() const { return lastRun_; }

  // The host of the runs that follow (the audio cycle's while the live state
  // is its own).
  void setHost(EngineHost& host) { host_ = &host; }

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
  // After runLabel: counts the run's work; true when it stopped at the cap,
  // not its bound.
  bool cutByCap();

  EngineHost* host_;
  std::int64_t maxRunInstructions_;
  std::int64_t budget_ = 0;      // instructions left in the current run
  std::int64_t allowance_ = -1;  // capRuns; -1: none
  std::int64_t runLimit_ = 0;    // the current run's budget at its start
  std::int64_t lastRun_ = 0;
  bool cutShort_ = false;
  std::int64_t executed_ = 0;
  int depth_ = 0;                 // GOSUB nesting of the current run
  std::uintptr_t stackBase_ = 0;  // frame address of the current run's first GOSUB
  bool stopped_ = false;          // the current run hit a bound and is unwinding
  bool depthExceeded_ = false;
  bool stopReported_ = false;  // the user was told for the loaded effect
};

}  // namespace quavette::engine
