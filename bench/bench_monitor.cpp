// What the MIDI monitor's tap costs the live path: the harmonizer's note path
// on the virtual kit (drainInput, the effect, sendDue), bursts of 64 notes,
// with the backend as it is and wrapped in the TrafficTap that copies each
// message into the monitor's ring. The ring is emptied between bursts outside
// the timing, as the monitor's thread would empty it meanwhile.
//
// And what the MIDI Monitor window costs the program thread that reads the
// ring: its drain (the lines formatted and kept) of each burst's traffic,
// timed alone, per message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kit/virtual/virtual_kit.hpp"
#include "shell/application.hpp"
#include "shell/midi_monitor.hpp"
#include "ui/headless/headless_window_system.hpp"
#include "ui/message_box.hpp"
#include "view/traffic_tap.hpp"

namespace {

class QuietBoxes final : public quavette::ui::MessageBoxes {
 public:
  void show(std::string_view, std::string_view, quavette::ui::Icon) override {}
};

void harmonizerBursts(benchmark::State& state, bool tapped) {
  using namespace quavette;
  QuietBoxes boxes;
  auto owned =
      std::make_unique<kit::VirtualMidiKit>(kit::VirtualMidiKit::Config{{"In"}, {"Out"}, 1 << 12});
  kit::VirtualMidiKit* kit = owned.get();
  view::TrafficTap* tap = nullptr;
  std::unique_ptr<kit::MidiKit> backend = std::move(owned);
  if (tapped) {
    auto wrapped = std::make_unique<view::TrafficTap>(std::move(backend));
    tap = wrapped.get();
    backend = std::move(wrapped);
  }
  shell::Application app(boxes, nullptr, std::move(backend));
  app.openDevices(nullptr, -1, -1);
  app.openEffect(QUAVETTE_EXAMPLES_DIR "/harmonizer.mpl");
  app.recordStart();
  std::int64_t n = 0;
  std::uint32_t inTake = 0;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i, ++n) {
      kit->advanceTicks(10);
      kit->receive(n % 2 == 0 ? 0x90 : 0x80, static_cast<std::uint8_t>(48 + n / 2 % 24), 90);
    }
    while (auto m = app.messages().take()) app.handleKitMessage(*m);
    state.PauseTiming();
    kit->clearSent();
    if (tap != nullptr) {
      while (tap->ring().front() != nullptr) tap->ring().pop();
    }
    inTake += 64;
    if (inTake > 4000) {
      app.recordStart();
      inTake = 0;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(n);
  state.counters["ns_per_note"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (tap != nullptr) state.counters["dropped"] = static_cast<double>(tap->dropped());
}

void BM_MonitorWindowDrain(benchmark::State& state) {
  using namespace quavette;
  QuietBoxes boxes;
  auto owned =
      std::make_unique<kit::VirtualMidiKit>(kit::VirtualMidiKit::Config{{"In"}, {"Out"}, 1 << 12});
  kit::VirtualMidiKit* kit = owned.get();
  auto wrapped = std::make_unique<view::TrafficTap>(std::move(owned));
  view::TrafficTap* tap = wrapped.get();
  shell::Application app(boxes, nullptr, std::move(wrapped));
  app.openDevices(nullptr, 0, 0);
  app.openEffect(QUAVETTE_EXAMPLES_DIR "/harmonizer.mpl");
  app.recordStart();
  ui::headless::HeadlessWindowSystem windows({}, nullptr);
  shell::MidiMonitor monitor(windows, app, *tap);
  std::int64_t n = 0;
  std::uint64_t messages = 0;
  std::uint32_t inTake = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 64; ++i, ++n) {
      kit->advanceTicks(10);
      kit->receive(n % 2 == 0 ? 0x90 : 0x80, static_cast<std::uint8_t>(48 + n / 2 % 24), 90);
    }
    while (auto m = app.messages().take()) app.handleKitMessage(*m);
    kit->clearSent();
    messages += tap->ring().size();
    inTake += 64;
    if (inTake > 4000) {
      app.recordStart();
      inTake = 0;
    }
    state.ResumeTiming();
    monitor.drain();
  }
  state.counters["ns_per_message"] = benchmark::Counter(
      static_cast<double>(messages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["dropped"] = static_cast<double>(tap->dropped());
}

void BM_HarmonizerBurstsDirect(benchmark::State& s) {
  harmonizerBursts(s, false);
}
void BM_HarmonizerBurstsWithMonitorTap(benchmark::State& s) {
  harmonizerBursts(s, true);
}
BENCHMARK(BM_HarmonizerBurstsDirect);
BENCHMARK(BM_HarmonizerBurstsWithMonitorTap);
BENCHMARK(BM_HarmonizerBurstsDirect);
BENCHMARK(BM_HarmonizerBurstsWithMonitorTap);
BENCHMARK(BM_MonitorWindowDrain);

}  // namespace

BENCHMARK_MAIN();
