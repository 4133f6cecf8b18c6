// Exact timing against input-driven timing on a JACK server, in one run:
// the program (the application object on the JACK kit, echo.mpl on its
// Cascade preset: 12 repeats 120 ticks apart) answers a probe client that
// plays notes at known frames and records the frame of everything that comes
// back. Each repeat's error is the frame it arrived at minus the frame of its
// tick, the tick being the note's arrival tick plus 120 per repeat; the
// frames of the ticks come from the Timing Clock the kit sends (pulse j on
// the frame of tick 20 j; 50 frames per tick at 48 kHz, 120 per minute, 480
// ticks per quarter note), taken near each note and repeat so that a period
// one client misses under load shifts no later figure. With input-driven
// timing, the repeats due more than the look-ahead (100 ticks) after the last
// Note Off never leave: no input comes to release them; the report counts
// those still queued at the end, so "back" plus "queued" is the whole.
// Run it on a private server: exact_timing_jack.sh.
//
// usage: exact_timing_probe ECHO.mpl [NOTES]
#include <jack/jack.h>
#include <jack/midiport.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/jack/jack_kit.hpp"
#include "shell/application.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "ui/message_queue.hpp"

namespace {

using namespace quavette;

constexpr std::int64_t kFramesPerTick = 50;  // 48000 * 0.5 s / 480
constexpr std::int64_t kTicksPerPulse = 20;  // 480 / 24
constexpr std::uint64_t kFramesPerPulse = 1000;
constexpr std::uint32_t kNoteSpacing = 60;  // ticks between notes
constexpr std::uint32_t kHold = 30;         // ticks a note is held
constexpr std::uint32_t kDelay = 120;       // Cascade: ticks between repeats
constexpr int kRepeats = 12;
constexpr std::size_t kMaxArrivals = 1 << 18;

struct Arrival {
  std::uint64_t frame;
  std::uint8_t bytes[3];
};

struct Planned {
  std::uint64_t frame;
  std::uint8_t bytes[3];
};

// A keyboard and a monitor: plays `plan` at its frames, counts its own
// frames by periods, and logs every arrival with its frame. The callback
// touches only preallocated arrays.
struct Probe {
  jack_client_t* client = nullptr;
  jack_port_t* out = nullptr;
  jack_port_t* in = nullptr;
  std::atomic<std::uint64_t> frames{0};
  std::vector<Planned> plan;
  std::atomic<std::size_t> planned{0};  // plan entries the callback may play
  std::size_t nextPlanned = 0;
  std::vector<Arrival> arrivals = std::vector<Arrival>(kMaxArrivals);
  std::atomic<std::size_t> arrived{0};

  static int process(jack_nframes_t n, void* arg) {
    auto& p = *static_cast<Probe*>(arg);
    const std::uint64_t start = p.frames.load(std::memory_order_relaxed);
    void* outBuffer = jack_port_get_buffer(p.out, n);
    jack_midi_clear_buffer(outBuffer);
    const std::size_t ready = p.planned.load(std::memory_order_acquire);
    while (p.nextPlanned < ready && p.plan[p.nextPlanned].frame < start + n) {
      const Planned& e = p.plan[p.nextPlanned++];
      const auto offset = e.frame > start ? static_cast<jack_nframes_t>(e.frame - start) : 0;
      jack_midi_event_write(outBuffer, offset, e.bytes, 3);
    }
    void* inBuffer = jack_port_get_buffer(p.in, n);
    const std::uint32_t count = jack_midi_get_event_count(inBuffer);
    std::size_t at = p.arrived.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < count && at < kMaxArrivals; ++i) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, inBuffer, i) != 0 || e.size == 0) continue;
      Arrival& a = p.arrivals[at++];
      a.frame = start + e.time;
      std::memset(a.bytes, 0, 3);
      std::memcpy(a.bytes, e.buffer, std::min<std::size_t>(e.size, 3));
    }
    p.arrived.store(at, std::memory_order_release);
    p.frames.store(start + n, std::memory_order_release);
    return 0;
  }
};

class KitMessages final : public ui::MessageHandler {
 public:
  explicit KitMessages(shell::Application& app) : app_(&app) {}
  void handle(const ui::Message& m) override { app_->handleKitMessage(m); }

 private:
  shell::Application* app_;
};

int deviceIndex(kit::MidiKit& kit, bool output, const std::string& name) {
  char text[kit::kDeviceNameSize];
  for (int i = 0;; ++i) {
    const int found =
        output ? kit.GETMIDIOUTDESCRIPTION(i, text) : kit.GETMIDIINDESCRIPTION(i, text);
    if (found != 1) return -1;
    if (std::string(text).find(name) != std::string::npos) return i;
  }
}

struct Result {
  std::vector<std::int64_t> errors;  // frames, one per repeat that came back
  int expected = 0;
  std::int64_t answerSpreadMin = 0, answerSpreadMax = 0;  // direct answer minus play frame
  // Repeats still in the output queue after the last input: with input-driven
  // timing nothing releases them (no input comes after the last Note Off).
  int queuedAtEnd = 0;
};

Result runMode(Probe& probe, const std::string& effect, bool exact, int notes) {
  Result result;
  std::string error;
  auto kit = kit::jack::JackKit::open({exact ? "QvExact" : "QvInput", ""}, &error);
  if (kit == nullptr) {
    std::fprintf(stderr, "exact_timing_probe: %s\n", error.c_str());
    std::exit(77);
  }
  const std::string probeName = jack_get_client_name(probe.client);
  const int in = deviceIndex(*kit, false, probeName + ":keys");
  const int out = deviceIndex(*kit, true, probeName + ":monitor");
  ui::RecordingMessageBoxes boxes;
  shell::Application app(boxes, nullptr, std::move(kit));
  app.openDevices(nullptr, static_cast<std::int16_t>(in), static_cast<std::int16_t>(out));
  if (!app.openEffect(effect)) {
    std::fprintf(stderr, "exact_timing_probe: %s does not load\n", effect.c_str());
    std::exit(1);
  }
  app.setExactTiming(exact);

  probe.planned.store(0, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  probe.plan.clear();
  probe.nextPlanned = 0;
  probe.arrived.store(0, std::memory_order_release);
  app.recordStart();

  // Cascade by two command notes (C, A on channel 3), then the notes, each at
  // a frame that falls anywhere inside its tick.
  const std::uint64_t base = probe.frames.load() + 24000;
  probe.plan.push_back({base, {0x92, 48, 100}});
  probe.plan.push_back({base + 10, {0x92, 57, 100}});
  std::vector<std::uint64_t> played;
  for (int i = 0; i < notes; ++i) {
    const std::uint64_t at = base + 12000 + std::uint64_t(i) * kNoteSpacing * kFramesPerTick +
                             std::uint64_t(i * 37 % 50);
    const auto key = static_cast<std::uint8_t>(36 + i % 60);
    probe.plan.push_back({at, {0x90, key, 100}});
    probe.plan.push_back({at + kHold * kFramesPerTick, {0x80, key, 0}});
    played.push_back(at);
  }
  std::sort(probe.plan.begin(), probe.plan.end(),
            [](const Planned& a, const Planned& b) { return a.frame < b.frame; });
  probe.planned.store(probe.plan.size(), std::memory_order_release);

  const std::uint64_t end =
      played.back() + (kDelay * (kRepeats + 2) + kHold) * kFramesPerTick + 12000;
  KitMessages handler(app);
  pollfd fd{app.messages().fd(), POLLIN, 0};
  while (probe.frames.load() < end) {
    app.messages().dispatchPending(handler);
    poll(&fd, 1, 5);
  }
  for (const live::OutputNode* n = app.outputQueue().firstPending(); n != nullptr; n = n->next)
    if (n->event.status == 0x90 && n->event.data2 > 0 && n->event.data2 < 100) ++result.queuedAtEnd;
  app.recordStop();

  const std::size_t count = probe.arrived.load(std::memory_order_acquire);
  // Pulse j of the clock (tick 20 j) as it arrived: the frames of the ticks
  // are measured near each repeat, on the same path as the repeat.
  // A pulse whose period the probe missed under load leaves a gap: each
  // pulse's index follows from the frames since the one before (1000 apart).
  std::vector<std::uint64_t> pulses;
  std::multimap<int, const Arrival*> onsByKey;
  std::uint64_t lastPulse = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Arrival& a = probe.arrivals[i];
    if (a.bytes[0] == 0xF8) {
      if (!pulses.empty()) {
        const std::uint64_t gap = (a.frame - lastPulse + kFramesPerPulse / 2) / kFramesPerPulse;
        for (std::uint64_t g = 1; g < gap; ++g) pulses.push_back(lastPulse + g * kFramesPerPulse);
      }
      pulses.push_back(a.frame);
      lastPulse = a.frame;
    }
    if (a.bytes[0] == 0x90 && a.bytes[2] > 0) onsByKey.insert({a.bytes[1], &a});
  }
  const auto frameOfTick = [&](std::int64_t tick) -> std::int64_t {
    const auto j = static_cast<std::size_t>(tick / kTicksPerPulse);
    if (j >= pulses.size()) return -1;
    return std::int64_t(pulses[j]) + (tick % kTicksPerPulse) * kFramesPerTick;
  };
  if (pulses.empty()) {
    std::fprintf(stderr, "exact_timing_probe: no Timing Clock came back\n");
    std::exit(1);
  }
  // The direct answer leaves one period after the note's arrival: from it,
  // the path's delay from the probe to the kit and back.
  const std::uint64_t period = jack_get_buffer_size(probe.client);
  std::vector<std::int64_t> loop;
  for (int i = 0; i < notes; ++i) {
    const int key = 36 + i % 60;
    for (auto [it, last] = onsByKey.equal_range(key); it != last; ++it)
      if (it->second->bytes[2] == 100 && it->second->frame >= played[std::size_t(i)]) {
        loop.push_back(std::int64_t(it->second->frame - played[std::size_t(i)]));
        break;
      }
  }
  std::sort(loop.begin(), loop.end());
  result.answerSpreadMin = loop.empty() ? 0 : loop.front();
  result.answerSpreadMax = loop.empty() ? 0 : loop.back();
  const std::int64_t pathDelay =
      (loop.empty() ? std::int64_t(period) : loop[loop.size() / 2]) - std::int64_t(period);
  for (int i = 0; i < notes; ++i) {
    const int key = 36 + i % 60;
    const std::uint64_t p = played[std::size_t(i)];
    // The note reaches the kit at p + the inward delay; the pulses reach the
    // probe one outward delay after the kit plays them: against the last
    // pulse before it, the note is p + both delays (the path delay) later.
    const std::uint64_t seen = p + std::uint64_t(pathDelay);
    const auto after = std::upper_bound(pulses.begin(), pulses.end(), seen);
    if (after == pulses.begin()) continue;
    const auto j = static_cast<std::int64_t>(after - pulses.begin() - 1);
    const std::int64_t noteTick =
        j * kTicksPerPulse + std::int64_t(seen - pulses[std::size_t(j)]) / kFramesPerTick;
    std::vector<std::uint64_t> repeats;
    const std::uint64_t window = (kDelay * kRepeats + kNoteSpacing) * kFramesPerTick;
    for (auto [it, last] = onsByKey.equal_range(key); it != last; ++it) {
      const Arrival* a = it->second;
      if (a->bytes[2] < 100 && a->frame >= p && a->frame < p + window + 12000)
        repeats.push_back(a->frame);
    }
    std::sort(repeats.begin(), repeats.end());
    result.expected += kRepeats;
    for (std::size_t k = 0; k < repeats.size() && k < std::size_t(kRepeats); ++k) {
      const std::int64_t tick = noteTick + std::int64_t((k + 1) * kDelay);
      const std::int64_t frame = frameOfTick(tick);
      if (frame < 0) continue;
      result.errors.push_back(std::int64_t(repeats[k]) - frame);
      if (std::getenv("QV_DEBUG") != nullptr && repeats[k] != std::uint64_t(frame))
        std::fprintf(stderr,
                     "note %d key %d k %zu: at %lld, tick frame %lld (p %llu, %zu repeats)\n", i,
                     key, k, static_cast<long long>(repeats[k]), static_cast<long long>(frame),
                     static_cast<unsigned long long>(p), repeats.size());
    }
  }
  return result;
}

void report(const char* name, Result r) {
  std::sort(r.errors.begin(), r.errors.end());
  const auto at = [&](double q) {
    return r.errors.empty() ? 0 : r.errors[std::size_t(q * double(r.errors.size() - 1))];
  };
  std::size_t exact = 0;
  for (std::int64_t e : r.errors) exact += e == 0 ? 1 : 0;
  std::printf(
      "%-6s repeats back %zu of %d; error in frames: min %lld, p5 %lld, median %lld, p95 %lld, "
      "max %lld; on their frame: %zu; direct answer after the note: %lld..%lld frames; still "
      "queued at the end: %d\n",
      name, r.errors.size(), r.expected, static_cast<long long>(at(0)),
      static_cast<long long>(at(0.05)), static_cast<long long>(at(0.5)),
      static_cast<long long>(at(0.95)), static_cast<long long>(at(1)), exact,
      static_cast<long long>(r.answerSpreadMin), static_cast<long long>(r.answerSpreadMax),
      r.queuedAtEnd);
  if (r.errors.empty()) return;
  // A histogram by ticks (50 frames).
  std::map<std::int64_t, int> byTick;
  for (std::int64_t e : r.errors)
    ++byTick[e >= 0 ? e / kFramesPerTick : -((-e + kFramesPerTick - 1) / kFramesPerTick)];
  std::printf("%-6s by tick of error:", name);
  for (auto [tick, n] : byTick) std::printf(" %lld:%d", static_cast<long long>(tick), n);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: exact_timing_probe ECHO.mpl [NOTES]\n");
    return 2;
  }
  const int notes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 84;
  Probe probe;
  jack_status_t status{};
  probe.client = jack_client_open("qvprobe", JackNoStartServer, &status);
  if (probe.client == nullptr) {
    std::fprintf(stderr, "exact_timing_probe: no JACK server\n");
    return 77;
  }
  if (jack_get_sample_rate(probe.client) != 48000) {
    std::fprintf(stderr, "exact_timing_probe: needs 48000 Hz\n");
    return 77;
  }
  probe.out = jack_port_register(probe.client, "keys", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  probe.in =
      jack_port_register(probe.client, "monitor", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  probe.plan.reserve(4 * std::size_t(notes) + 8);
  jack_set_process_callback(probe.client, Probe::process, &probe);
  jack_activate(probe.client);
  std::printf("JACK %u Hz, %u frames; echo.mpl Cascade (%d repeats, %u ticks apart), %d notes\n",
              jack_get_sample_rate(probe.client), jack_get_buffer_size(probe.client), kRepeats,
              kDelay, notes);
  const Result exact = runMode(probe, argv[1], true, notes);
  const Result input = runMode(probe, argv[1], false, notes);
  report("exact", exact);
  report("input", input);
  jack_client_close(probe.client);
  return 0;
}
