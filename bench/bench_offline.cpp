// The offline run ("Run Effect on loaded Notes") over a 32768-event file:
// processing time and events per second through the shipped harmonizer and
// echo effects (and the benchmark's own triad effect), and the wall time of
// the whole `quavette offline` command.
//
//   bench_offline --write-input=PATH   writes the 32768-event input and exits
//                                      (bench/offline_mido.sh uses the same file)
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/midi_event.hpp"
#include "kit/smf.hpp"
#include "shell/application.hpp"
#include "ui/headless/scripted_file_dialogs.hpp"
#include "ui/message_box.hpp"

namespace {

using quavette::kit::MidiEvent;

constexpr std::uint32_t kEvents = 32768;

// A melody of 16384 notes on channel 1, each a Note On and its Note Off, an
// eighth note (240 ticks) apart, notes 40..100 so that effects stay in range.
std::vector<MidiEvent> inputEvents() {
  std::vector<MidiEvent> out;
  out.reserve(kEvents);
  std::uint32_t state = 12345;
  for (std::uint32_t i = 0; i < kEvents / 2; ++i) {
    state = state * 1664525u + 1013904223u;
    const auto note = static_cast<std::uint8_t>(40 + (state >> 16) % 61);
    const auto velocity = static_cast<std::uint8_t>(60 + (state >> 8) % 60);
    out.push_back({i == 0 ? 0u : 10u, 0x90, note, velocity, 0});
    out.push_back({230, 0x80, note, 64, 0});
  }
  return out;
}

bool writeInput(const std::string& path) {
  const std::vector<MidiEvent> events = inputEvents();
  quavette::kit::SmfFiles files;
  quavette::kit::SmfHandle handle = 0;
  std::uint16_t format = 0;
  if (files.OPENSMF(&handle, path.c_str(), &format, 'w') == -1) return false;
  files.WRITESMF(handle, 0, events.data(), kEvents);
  return files.CLOSESMF(&handle) == 0;
}

class QuietBoxes final : public quavette::ui::MessageBoxes {
 public:
  void show(std::string_view, std::string_view, quavette::ui::Icon) override {}
};

std::string scratch() {
  static const std::string dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quavette-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string("/tmp");
  }();
  return dir;
}

std::string inputFile() {
  static const std::string path = [] {
    std::string p = scratch() + "/input.mid";
    if (!writeInput(p)) p.clear();
    return p;
  }();
  return path;
}

std::string effectPath(const char* name) {
  return std::string(QUAVETTE_SOURCE_DIR) + "/" + name;
}

// The run alone: the buffer refilled with the source before each run (the
// run replaces it by its result), outside the timing.
void runOverBuffer(benchmark::State& state, const char* effect) {
  QuietBoxes boxes;
  quavette::shell::Application app(boxes, nullptr);
  if (!std::filesystem::exists(effectPath(effect)) || !app.openEffect(effectPath(effect))) {
    state.SkipWithError("effect not available");
    return;
  }
  const std::vector<MidiEvent> source = inputEvents();
  std::uint32_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(app.song().events(), source.data(), kEvents * sizeof(MidiEvent));
    app.song().count = kEvents;
    state.ResumeTiming();
    total = app.runEffectOnLoadedNotes().total;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEvents);
  state.counters["events_out"] = total;
}

// Open MIDI of the file and the run, which reads it (the menu sequence).
void runOverFile(benchmark::State& state, const char* effect) {
  QuietBoxes boxes;
  quavette::shell::Application app(boxes, nullptr);
  if (inputFile().empty() || !std::filesystem::exists(effectPath(effect)) ||
      !app.openEffect(effectPath(effect))) {
    state.SkipWithError("effect or input not available");
    return;
  }
  for (auto _ : state) {
    quavette::ui::ScriptedFileDialogs dialogs;
    dialogs.answer(inputFile());
    app.openMidi(dialogs);
    benchmark::DoNotOptimize(app.runEffectOnLoadedNotes().total);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEvents);
}

// The whole command as a user runs it: process start, load, read, run, save.
void wholeCommand(benchmark::State& state, const char* effect) {
  if (inputFile().empty() || !std::filesystem::exists(effectPath(effect))) {
    state.SkipWithError("effect or input not available");
    return;
  }
  const std::string line = std::string(QUAVETTE_BINARY) + " offline " + effectPath(effect) + " " +
                           inputFile() + " -o " + scratch() + "/output.mid >/dev/null 2>&1";
  for (auto _ : state) {
    const int status = std::system(line.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("quavette offline failed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEvents);
}

BENCHMARK_CAPTURE(runOverBuffer, harmonizer, "examples/effects/harmonizer.mpl")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOverBuffer, echo, "examples/effects/echo.mpl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOverBuffer, triad, "bench/offline_triad.mpl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOverFile, harmonizer, "examples/effects/harmonizer.mpl")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeCommand, harmonizer, "examples/effects/harmonizer.mpl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(wholeCommand, triad, "bench/offline_triad.mpl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(wholeCommand, echo, "examples/effects/echo.mpl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kWrite = "--write-input=";
  if (argc == 2 && std::strncmp(argv[1], kWrite, std::strlen(kWrite)) == 0) {
    if (writeInput(argv[1] + std::strlen(kWrite))) return 0;
    std::fprintf(stderr, "bench_offline: cannot write %s\n", argv[1] + std::strlen(kWrite));
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(scratch(), ignored);
  return 0;
}
