#pragma once
// CyclePath: the live path as a kit's audio cycle runs it (kit/cycle_live.hpp
// states who owns what when). For each input record the cycle hands it, it
// does what drainInput does for one record on the program thread (steps 1 to
// 4 of input_dispatch.hpp, the same functions), then the flush, whose
// answers the cycle writes at the record's own frame; for each beat, what the
// beat message does. The effect sees the messages in the same order and with
// the same content as on the program's path; only the batches differ (each
// record is one), as in the offline run.
//
// Ownership. While the cycle owns the live state, the engine's machine, the
// output queue, the song's append side and the running values are touched by
// the cycle's calls here only; the program thread learns what changed from
// the news (takeNews, after kLiveNewsMessage) and from what the cycle
// publishes after each record and beat (the chosen key definition's values,
// every key definition's values for the display, and, through the song's
// append side, the song's length), and takes the state back
// (MidiKit::reclaimLive) before it does anything else with it, then calls
// takeGivenBack and finishes what the cycle gave back, first. What only
// shows the state (a paint, a status line, a piano roll) reads what was
// published and never takes the state back. The engine's host is this
// object during a run in the cycle, the program's otherwise.
//
// The budget. A period's runs share a budget of instructions: half the
// period at the engine's speed (the build's figure, or slower when the runs
// long enough to time were slower: a loaded machine). A run is capped at what is left (Engine::
// capRuns); one that needs more is undone (the machine restored from a copy
// taken before it, and nothing it queued kept) and given back with its
// record: the program makes the whole run again, and answers one period
// later. A record is also given back, before it begins, when the song could
// fill during it (the program saves or rolls the take over).
//
// Nothing here allocates, locks, logs or waits after construction.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/engine.hpp"
#include "engine/parameter_snapshot.hpp"
#include "kit/cycle_live.hpp"
#include "kit/detail/spsc_ring.hpp"
#include "live/input_dispatch.hpp"

namespace quavette::live {

// What changed for the program to show, from one record or beat.
struct LiveNews {
  bool drawEffect = false;
  std::int16_t keyDef = -1;       // selected by command notes, its label run
  std::uint8_t commandNotes = 0;  // bit per field whose text is new
  char commandNote[2][48] = {};
  bool stopped = false;  // a run hit its bound
  char stopText[160] = {};
  std::int16_t beat = -1;  // the BEAT register after a beat
  bool any() const {
    return drawEffect || keyDef >= 0 || commandNotes != 0 || stopped || beat >= 0;
  }
};

// What the cycle gave back unfinished, for the program to finish first.
struct GivenBack {
  enum Kind : std::uint8_t { kNothing, kEntry, kBeat };
  Kind kind = kNothing;
  FirstEntry entry;  // kEntry: the record's engine entry and its stamp
};

class CyclePath final : public kit::CycleLive, private engine::EngineHost {
 public:
  // parts.output is set per call; programHost is the engine's host outside
  // the cycle's runs.
  CyclePath(const InputParts& parts, engine::EngineHost& programHost);
  CyclePath(const CyclePath&) = delete;
  CyclePath& operator=(const CyclePath&) = delete;

  // ---- the cycle (with its turn) ----
  void periodStart(const kit::CycleTurn& turn, std::uint32_t frames, std::uint32_t rate) override;
  Taken record(const kit::CycleTurn& turn, const kit::MidiEvent& record) override;
  Taken beat(const kit::CycleTurn& turn) override;

  // ---- the program thread ----
  // What the cycle gave back, once; kNothing when all was done.
  GivenBack takeGivenBack();
  // The next news, oldest first; false when none waits.
  bool takeNews(LiveNews* news);
  // Whether a song that fills needs the program (it saves or rolls the take
  // over, or shows it): then a record that could fill it is given back.
  void watchSongRoom(bool watch) { watchSongRoom_ = watch; }
  // From now on each record and beat the cycle handles ends with a publish
  // of the chosen key definition's values into `snapshot` (null: none), the
  // cycle being the machine's owner then. Before the live state is lent.
  void publishParameters(engine::ParameterSnapshot* snapshot) { parameters_ = snapshot; }
  // The same for every key definition's values (what the effect display
  // shows), into `values` (null: none).
  void publishDisplay(engine::KeyDefValues* values) { display_ = values; }
  // Records of MIDI messages handled in the cycle, since construction.
  std::uint64_t handled() const { return handled_.load(std::memory_order_relaxed); }
  // Keeps this object, the engine, the output queue's pools and `song` bytes
  // at `songStorage` in memory (mlock): 0, or the errno of the first lock
  // the system refused.
  int lockInMemory(const void* songStorage, std::size_t songBytes);

  // The build's figure for the engine's speed, a little slower than
  // bench_engine measures on a quiet machine.
  static constexpr double kNanosPerInstruction =
#if defined(__SANITIZE_ADDRESS__)
      40.0;
#else
      2.0;
#endif

 private:
  // EngineHost, during the cycle's runs.
  void queueEvent(const engine::EventSlot& event) override;
  void drawEffect() override;
  void drawCommandNote(int field, std::string_view text) override;
  void runStopped(std::string_view message) override;
  void keyDefSelected(int keyDef) override;

  bool songHasRoom() const;
  std::int64_t left() const {
    return budget_ > used_ ? budget_ - used_ : 0;
  }
  // Runs entry (or the beat) capped; false when it was cut and undone.
  template <typename Run>
  bool runCapped(Run run, bool alwaysCopy);
  void commitNews(const kit::CycleTurn& turn);
  void publish();

  InputParts parts_;
  engine::EngineHost* programHost_;
  std::unique_ptr<engine::EffectMachine> copy_;  // the machine before a run that may be cut
  // A beat's run hands OUTMIDI's events on at once: they wait here until it
  // is known that the run stands.
  std::array<engine::EventSlot, 4096> beatEvents_{};
  std::size_t beatEventCount_ = 0;
  bool holdingBeatEvents_ = false;
  bool beatEventsOverflowed_ = false;
  LiveNews news_;  // of the record or beat being handled
  kit::detail::SpscRing<LiveNews> newsRing_{64};
  GivenBack givenBack_;
  std::int64_t budget_ = 0;
  std::int64_t used_ = 0;
  double nanosPerInstruction_ = kNanosPerInstruction;
  bool watchSongRoom_ = true;
  engine::ParameterSnapshot* parameters_ = nullptr;
  engine::KeyDefValues* display_ = nullptr;
  std::atomic<std::uint64_t> handled_{0};
};

}  // namespace quavette::live
