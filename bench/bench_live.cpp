// The program's side of the live path on the virtual kit: the cost of one
// incoming note from the kit's input queue through drainInput, the effect
// and sendDue to the output device, one message 963 per note or one per
// burst of 64; and the feeding of Play (the refill loop with the kit's clock
// driven by hand). No real-time side is involved: these are the figures the
// program thread adds to whatever the backend costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kit/virtual/virtual_kit.hpp"
#include "shell/application.hpp"
#include "ui/message_box.hpp"

namespace {

class QuietBoxes final : public quavette::ui::MessageBoxes {
 public:
  void show(std::string_view, std::string_view, quavette::ui::Icon) override {}
};

struct Live {
  explicit Live(const std::string& effect) {
    auto owned = std::make_unique<quavette::kit::VirtualMidiKit>(
        quavette::kit::VirtualMidiKit::Config{{"In"}, {"Out"}, 1 << 12});
    kit = owned.get();
    app = std::make_unique<quavette::shell::Application>(boxes, nullptr, std::move(owned));
    app->openDevices(nullptr, -1, -1);
    app->openEffect(effect);
    app->recordStart();
  }
  void pump() {
    while (auto m = app->messages().take()) app->handleKitMessage(*m);
  }
  QuietBoxes boxes;
  quavette::kit::VirtualMidiKit* kit = nullptr;
  std::unique_ptr<quavette::shell::Application> app;
};

// One note on or off per message 963 (or per burst), 10 ticks apart; the take is restarted
// before the song buffer fills, outside the timing.
void notes(benchmark::State& state, const std::string& effect, int burst) {
  Live live(effect);
  std::int64_t n = 0;
  std::uint32_t inTake = 0;
  for (auto _ : state) {
    for (int i = 0; i < burst; ++i, ++n) {
      live.kit->advanceTicks(10);
      live.kit->receive(n % 2 == 0 ? 0x90 : 0x80, static_cast<std::uint8_t>(48 + n / 2 % 24), 90);
    }
    live.pump();
    live.kit->clearSent();
    inTake += static_cast<std::uint32_t>(burst);
    if (inTake > 4000) {
      state.PauseTiming();
      live.app->recordStart();
      inTake = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(n);
  state.counters["ns_per_note"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_NotePassThrough(benchmark::State& s) {
  notes(s, "", 1);
}
void BM_NoteEcho(benchmark::State& s) {
  notes(s, QUAVETTE_EXAMPLES_DIR "/echo.mpl", 1);
}
void BM_NoteHarmonizer(benchmark::State& s) {
  notes(s, QUAVETTE_EXAMPLES_DIR "/harmonizer.mpl", 1);
}
void BM_BurstOf64Harmonizer(benchmark::State& s) {
  notes(s, QUAVETTE_EXAMPLES_DIR "/harmonizer.mpl", 64);
}
BENCHMARK(BM_NotePassThrough);
BENCHMARK(BM_NoteEcho);
BENCHMARK(BM_NoteHarmonizer);
BENCHMARK(BM_BurstOf64Harmonizer);

// Play of a full song buffer: every event handed to the kit's timed queue by
// the refill loop and played by the clock, one event per tick.
void BM_PlayFeed(benchmark::State& state) {
  Live live(QUAVETTE_BENCH_DIR "/live_pass.mpl");
  live.app->recordStop();
  auto& song = live.app->song();
  for (std::uint32_t i = 0; i < song.capacity; ++i)
    song.events()[i] = {1, static_cast<std::uint8_t>(i % 2 == 0 ? 0x90 : 0x80), 60, 90, 0};
  std::int64_t events = 0;
  std::int64_t played = 0;
  for (auto _ : state) {
    song.count = song.capacity;
    live.kit->clearSent();
    live.app->playStart();
    while (live.app->transport().playing()) {
      live.kit->advanceTicks(64);
      for (const auto& e : live.kit->sent()) played += e.status == 0x90 || e.status == 0x80;
      live.kit->clearSent();
      live.pump();
    }
    events += song.capacity;
  }
  state.SetItemsProcessed(events);
  // 1: every event of the song reached the output device.
  state.counters["played_share"] = static_cast<double>(played) / static_cast<double>(events);
}
BENCHMARK(BM_PlayFeed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
