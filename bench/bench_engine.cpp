// The engine's runs, as a note, a controller or a beat reaches it live:
//   - Synthetic/straight800: a MAIN of 800 straight-line instructions (sums,
//     products, register arithmetic, indirect forms, comparisons that hold,
//     one OUTMIDI), so every note executes exactly 800 instructions: the
//     "s/instruction" counter is the cost of one executed instruction.
//   - Synthetic/loop: a counting loop of known length (a comparison that
//     fails and a GOTO per turn), the same figure for jumps and skips.
//   - Example/<effect>: the shipped effects on a melody of note-ons and
//     note-offs (and on controllers, beats, where the effect has them):
//     nanoseconds per entry run ("s/note").
//   - Bound/<effect>: effects that never end, each note run stopped by the
//     instruction bound: the longest time one note can take.
//   - Publish/<effect>: what the owner of the machine publishes after each
//     record and beat it handles in the audio cycle: the chosen key
//     definition's values (ParameterSnapshot) and every key definition's
//     values for the display (KeyDefValues), for the harmonizer and for an
//     effect with the most key definitions and parameters (99 of 10).
// Every run's heap allocations are counted ("allocs/run"); it must read 0.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/parameter_snapshot.hpp"
#include "language/loader.hpp"
#include "support/allocation_counter.hpp"
#include "ui/message_box.hpp"

namespace {

using quavette::engine::Engine;
using quavette::engine::EngineHost;
using quavette::engine::EventSlot;

// The output queue's stand-in: a preallocated ring, so that handing over an
// event costs what a copy costs.
class RingHost final : public EngineHost {
 public:
  void queueEvent(const EventSlot& event) override {
    events[count % events.size()] = event;
    ++count;
  }
  void drawEffect() override {}
  void drawCommandNote(int, std::string_view) override {}
  void runStopped(std::string_view) override { ++stops; }

  std::array<EventSlot, 4096> events{};
  std::size_t count = 0;
  int stops = 0;
};

class QuietBoxes final : public quavette::ui::MessageBoxes {
 public:
  void show(std::string_view, std::string_view text, quavette::ui::Icon) override {
    std::fprintf(stderr, "bench_engine: %.*s\n", static_cast<int>(text.size()), text.data());
  }
};

struct Loaded {
  RingHost host;
  std::unique_ptr<Engine> engine = std::make_unique<Engine>(host);
};

std::unique_ptr<Loaded> load(const std::string& path) {
  auto loaded = std::make_unique<Loaded>();
  QuietBoxes boxes;
  loaded->engine->resetEngine();
  if (!quavette::language::loadEffect(*loaded->engine, path, boxes)) return nullptr;
  if (loaded->engine->program.initLabel != -1) loaded->engine->initEntry();
  return loaded;
}

std::string writeEffect(const std::string& name, const std::string& source) {
  static const std::string dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quavette-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string("/tmp");
  }();
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << source;
  return path;
}

constexpr std::size_t kStraightInstructions = 800;

// The mix of the straight-line effect; its comparisons hold for note 60 on
// channel 1, so nothing is skipped.
constexpr std::array<const char*, 10> kMix = {
    "V+= 10 1",   "NOTE+= 1", "V==V 11 11", "V*= 12 1.0001", "NOTE-= 1",
    "V< 10 1e30", "TIME+= 1", "V=NOTE 13",  "CHAN== 1",      "VV+=V 14 15",
};

// 799 instructions taken from `lines` in turn, then the OUTMIDI.
std::string straightLineSource(const std::vector<const char*>& lines) {
  std::string source = "# 800 straight-line instructions\nLABEL MAIN\n";
  for (std::size_t i = 0; i + 1 < kStraightInstructions; ++i)
    source += std::string(lines[i % lines.size()]) + "\n";
  source += "OUTMIDI\n";
  return source;
}

// A loop of kLoopTurns turns of four instructions (V+=, a comparison that
// fails and skips END, NOTE+=, GOTO), then the comparison that holds and END:
// 4 x turns + 2 instructions per note.
constexpr int kLoopTurns = 200;
constexpr int kLoopInstructions = 4 * kLoopTurns + 2;

std::string loopSource() {
  return "# a counting loop\nLABEL MAIN\nV= 1 0\nLABEL TURN\nV+= 1 1\nV> 1 " +
         std::to_string(kLoopTurns) + "\nEND\nNOTE+= 0\nGOTO TURN\n";
}

void reportRuns(benchmark::State& state, long runs, std::int64_t instructions, long allocs) {
  // Inverted rates: seconds per item, printed with SI prefixes (2.9n = 2.9 ns).
  state.counters["s/note"] = benchmark::Counter(
      static_cast<double>(runs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (instructions > 0)
    state.counters["s/instruction"] =
        benchmark::Counter(static_cast<double>(instructions),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs/run"] =
      benchmark::Counter(runs > 0 ? static_cast<double>(allocs) / static_cast<double>(runs) : 0.0);
}

void synthetic(benchmark::State& state, const std::string& path, long instructionsPerRun) {
  const std::unique_ptr<Loaded> loaded = load(path);
  if (!loaded) {
    state.SkipWithError("the effect did not load");
    return;
  }
  Engine& engine = *loaded->engine;
  const EventSlot note{0, 0x90, 60, 100, 0};
  long runs = 0;
  const long before = quavette::testing::allocationCount();
  for (auto _ : state) {
    engine.noteEntry(note);
    ++runs;
  }
  reportRuns(state, runs, runs * instructionsPerRun, quavette::testing::allocationCount() - before);
  if (loaded->host.stops != 0) state.SkipWithError("a run hit the instruction bound");
}

// Effects that never end on their own, each run to the instruction bound:
// the time of one such run is the longest a note can take.
constexpr std::array<std::array<const char*, 2>, 5> kRunaways = {{
    {"loop", "LABEL MAIN\nV+= 1 1\nGOTO MAIN\n"},
    {"calcharm", "LABEL MAIN\nCALCHARM 1\nGOTO MAIN\n"},
    {"getharm", "LABEL MAIN\nV= 1 3\nV= 2 1\nV= 3 9\nLABEL L\nGETHARM 1 3 4\nGOTO L\n"},
    // A full event table, then GOSUBs of an empty label without end.
    {"fanout",
     "LABEL MAIN\nV= 1 3000\nLABEL FILL\nOUTMIDI\nV-= 1 1\nV> 1 0\nGOTO FILL\n"
     "LABEL AGAIN\nGOSUB EMPTY\nGOTO AGAIN\nLABEL EMPTY\n"},
    // A full event table, then three levels of two GOSUBs each.
    {"nested",
     "LABEL MAIN\nV= 1 3000\nLABEL FILL\nOUTMIDI\nV-= 1 1\nV> 1 0\nGOTO FILL\n"
     "GOSUB A\nGOSUB A\nEND\nLABEL A\nGOSUB B\nGOSUB B\nEND\n"
     "LABEL B\nGOSUB C\nGOSUB C\nEND\nLABEL C\n"},
}};

void runaway(benchmark::State& state, const std::string& path) {
  const std::unique_ptr<Loaded> loaded = load(path);
  if (!loaded) {
    state.SkipWithError("the effect did not load");
    return;
  }
  Engine& engine = *loaded->engine;
  const EventSlot note{0, 0x90, 60, 100, 0};
  long runs = 0;
  const std::int64_t executedBefore = engine.executedInstructions();
  const long before = quavette::testing::allocationCount();
  for (auto _ : state) {
    engine.noteEntry(note);
    ++runs;
  }
  reportRuns(state, runs, engine.executedInstructions() - executedBefore,
             quavette::testing::allocationCount() - before);
  if (loaded->host.stops != 1) state.SkipWithError("the run did not reach the instruction bound");
}

// A melody over two octaves of C major, each note on then off, on channel 1.
std::vector<EventSlot> melody() {
  static const int steps[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23};
  std::vector<EventSlot> out;
  int time = 0;
  for (int round = 0; round < 4; ++round)
    for (int s : steps) {
      const auto n = static_cast<std::int16_t>(48 + s + (round % 2) * 3);
      out.push_back({time, 0x90, n, static_cast<std::int16_t>(60 + s * 2), 0});
      out.push_back({time + 200, 0x80, n, 64, 0});
      time += 240;
    }
  return out;
}

enum class Drive { Notes, Controllers, Beats };

void example(benchmark::State& state, const std::string& name, Drive drive) {
  const std::unique_ptr<Loaded> loaded = load(std::string(QUAVETTE_EXAMPLES_DIR) + "/" + name);
  if (!loaded) {
    state.SkipWithError("the effect did not load");
    return;
  }
  Engine& engine = *loaded->engine;
  const std::vector<EventSlot> notes = melody();
  const std::vector<EventSlot> controllers = {
      {1, 0xB0, 1, 100, 0}, {1, 0xB0, 7, 90, 0}, {1, 0xE0, 0, 64, 0}, {1, 0xB0, 74, 30, 0}};
  if (drive == Drive::Beats) {  // a held chord for the arpeggio to step over
    for (const std::int16_t n : std::array<std::int16_t, 4>{48, 52, 55, 60})
      engine.noteEntry({0, 0x90, n, 90, 0});
  }
  std::size_t i = 0;
  std::int16_t beat = 0;
  long runs = 0;
  const std::int64_t executedBefore = engine.executedInstructions();
  const long before = quavette::testing::allocationCount();
  for (auto _ : state) {
    switch (drive) {
      case Drive::Notes:
        engine.noteEntry(notes[i]);
        if (++i == notes.size()) i = 0;
        break;
      case Drive::Controllers:
        engine.mapperEntry(controllers[i]);
        if (++i == controllers.size()) i = 0;
        break;
      case Drive::Beats:
        ++engine.machine.beat;
        engine.beatsEntry(beat);
        beat = static_cast<std::int16_t>(beat == 30000 ? 0 : beat + 1);
        break;
    }
    ++runs;
  }
  reportRuns(state, runs, engine.executedInstructions() - executedBefore,
             quavette::testing::allocationCount() - before);
  state.counters["outputs/run"] =
      benchmark::Counter(static_cast<double>(loaded->host.count) / static_cast<double>(runs));
  if (loaded->host.stops != 0) state.SkipWithError("a run hit the instruction bound");
}

// 99 key definitions of 10 parameters each: the most the display shows.
std::string fullDisplaySource() {
  static const char* const kPitch[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
  std::string source =
      "# the most key definitions and parameters\nLABEL MAIN\nEND\nLABEL PICK\nEND\n";
  // Two different notes a key definition: ordered pairs, 132 of them.
  for (int i = 0, a = 0, b = 1; i < quavette::engine::kMaxKeyDefs; ++i) {
    source += std::string("KEYDEF ") + kPitch[a] + " " + kPitch[b] + " PICK K" + std::to_string(i);
    if (++b == a) ++b;
    if (b == 12) b = ++a == 0 ? 1 : 0;
    for (int j = 0; j < quavette::engine::kMaxParams; ++j)
      source += " P" + std::to_string(j) + " " + std::to_string(100 + 10 * i + j) + " 0.5";
    source += "\n";
  }
  return source;
}

void publish(benchmark::State& state, const std::string& path, bool all) {
  const std::unique_ptr<Loaded> loaded = load(path);
  if (!loaded) {
    state.SkipWithError("the effect did not load");
    return;
  }
  const Engine& engine = *loaded->engine;
  quavette::engine::ParameterSnapshot chosen;
  chosen.select(engine.program.keyDefCount - 1);
  quavette::engine::KeyDefValues values;
  long runs = 0;
  const long allocsBefore = quavette::testing::allocationCount();
  for (auto _ : state) {
    if (all) {
      values.publish(engine.program, engine.machine);
    } else {
      chosen.publish(engine.program, engine.machine);
    }
    ++runs;
  }
  state.counters["s/publish"] = benchmark::Counter(
      static_cast<double>(runs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["keydefs"] = benchmark::Counter(static_cast<double>(engine.program.keyDefCount));
  state.counters["allocs/run"] = benchmark::Counter(
      runs > 0 ? static_cast<double>(quavette::testing::allocationCount() - allocsBefore) /
                     static_cast<double>(runs)
               : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string straight = writeEffect(
      "straight800.mpl", straightLineSource(std::vector<const char*>(kMix.begin(), kMix.end())));
  const std::string loop = writeEffect("loop.mpl", loopSource());
  benchmark::RegisterBenchmark("Synthetic/straight800", synthetic, straight,
                               static_cast<long>(kStraightInstructions));
  benchmark::RegisterBenchmark("Synthetic/loop", synthetic, loop, long{kLoopInstructions});
  // Each instruction of the mix alone, 799 times: where the mix's time goes.
  for (std::size_t k = 0; k < kMix.size(); ++k)
    benchmark::RegisterBenchmark(
        (std::string("Synthetic/only/") + kMix[k]).c_str(), synthetic,
        writeEffect("only" + std::to_string(k) + ".mpl", straightLineSource({kMix[k]})),
        static_cast<long>(kStraightInstructions));
  for (const auto& [name, source] : kRunaways)
    benchmark::RegisterBenchmark((std::string("Bound/") + name).c_str(), runaway,
                                 writeEffect(std::string("runaway-") + name + ".mpl", source))
        ->Unit(benchmark::kMillisecond);
  for (const char* name : {"echo.mpl", "harmonizer.mpl", "chords.mpl", "arpeggio.mpl",
                           "metronome.mpl", "mapper.mpl", "cascade.mpl"})
    benchmark::RegisterBenchmark((std::string("Example/notes/") + name).c_str(), example,
                                 std::string(name), Drive::Notes);
  benchmark::RegisterBenchmark("Example/controllers/mapper.mpl", example, std::string("mapper.mpl"),
                               Drive::Controllers);
  benchmark::RegisterBenchmark("Example/beats/arpeggio.mpl", example, std::string("arpeggio.mpl"),
                               Drive::Beats);
  benchmark::RegisterBenchmark("Example/beats/metronome.mpl", example, std::string("metronome.mpl"),
                               Drive::Beats);
  const std::string harmonizer = std::string(QUAVETTE_EXAMPLES_DIR) + "/harmonizer.mpl";
  const std::string full = writeEffect("full_display.mpl", fullDisplaySource());
  for (const auto& [name, path] : {std::pair{"harmonizer.mpl", harmonizer}, {"99x10", full}}) {
    benchmark::RegisterBenchmark((std::string("Publish/chosen/") + name).c_str(), publish, path,
                                 false);
    benchmark::RegisterBenchmark((std::string("Publish/display/") + name).c_str(), publish, path,
                                 true);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
