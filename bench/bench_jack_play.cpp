// Play of a Standard MIDI File through the JACK backend, measured in frames:
// a file of 10,000 notes with tempo changes is written with our codec, read
// back window by window as Play reads it, fed to MIDIOUT's timed stream on
// every refill until the end of play, and a receiving client on the same
// private JACK server (48 kHz, 128 frames) records the frame of every
// message. Each event's frame is compared with the frame of its tick, worked
// out from the file alone. Prints the figures; asserts nothing.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "kit/detail/spsc_ring.hpp"
#include "kit/jack/jack_kit.hpp"
#include "kit/jack/jack_peers.hpp"
#include "kit/smf.hpp"
#include "ui/message_queue.hpp"

namespace {

using namespace quavette;

constexpr int kWindow = 4096;  // events read from the file per window

struct Arrival {
  std::uint64_t frame = 0;
  std::uint8_t bytes[3] = {};
};

struct Receiver {
  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  kit::detail::SpscRing<Arrival> arrived{1 << 16};
  std::uint64_t frames = 0;

  static int process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<Receiver*>(arg);
    void* buffer = jack_port_get_buffer(self->port, n);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, buffer, i) != 0 || e.size == 0) continue;
      Arrival a;
      a.frame = self->frames + e.time;
      for (std::size_t b = 0; b < std::min<std::size_t>(e.size, 3); ++b) a.bytes[b] = e.buffer[b];
      self->arrived.push(a);
    }
    self->frames += n;
    return 0;
  }
};

// The file: 10,000 notes with deltas of 0 to 9 ticks, and a tempo change
// every 2,500 events through tempos of a whole number of frames per tick at 48 kHz
// and 480 ticks per quarter note (50, 25, 40, 60).
std::vector<kit::MidiEvent> song() {
  const std::uint32_t tempos[] = {500000, 250000, 400000, 600000};
  std::vector<kit::MidiEvent> events;
  for (int i = 0; i < 10000; ++i) {
    if (i % 2500 == 0) {
      const std::uint32_t t = tempos[(i / 2500) % 4];
      events.push_back({0, 0, static_cast<std::uint8_t>(t >> 16), static_cast<std::uint8_t>(t >> 8),
                        static_cast<std::uint8_t>(t)});
    }
    const auto key = static_cast<std::uint8_t>(30 + (i * 7) % 60);
    events.push_back({static_cast<std::uint32_t>((i * 13) % 10),
                      static_cast<std::uint8_t>(i % 2 == 0 ? 0x90 : 0x80), key,
                      static_cast<std::uint8_t>(i % 2 == 0 ? 90 : 0), 0});
  }
  return events;
}

}  // namespace

int main() {
  testing::JackServer server;
  if (!server.up()) {
    std::printf("bench_jack_play: skipped (no private JACK server could start)\n");
    return 0;
  }
  std::string error;
  auto jackKit = kit::jack::JackKit::open({}, &error);
  Receiver receiver;
  receiver.client = jack_client_open("synth", JackNoStartServer, nullptr);
  if (jackKit == nullptr || receiver.client == nullptr) {
    std::printf("bench_jack_play: skipped (%s)\n", error.c_str());
    return 0;
  }
  receiver.port =
      jack_port_register(receiver.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(receiver.client, Receiver::process, &receiver);
  jack_activate(receiver.client);

  // The file, written and read back by the codec.
  const std::string path = server.file("play.mid");
  const std::vector<kit::MidiEvent> events = song();
  kit::SmfFiles files;
  kit::SmfHandle file = 0;
  std::uint16_t format = 0;
  files.OPENSMF(&file, path.c_str(), &format, 'w');
  files.WRITESMF(file, 0, events.data(), static_cast<std::uint32_t>(events.size()));
  files.CLOSESMF(&file);
  if (files.OPENSMF(&file, path.c_str(), &format, 'r') < 1) {
    std::printf("bench_jack_play: the file did not read back\n");
    return 1;
  }

  // The frame of each note's tick, from the file alone.
  std::vector<std::uint64_t> expected;
  std::uint64_t frame = 0;
  std::uint64_t framesPerTick = 50;
  for (const kit::MidiEvent& e : events) {
    frame += std::uint64_t{e.time} * framesPerTick;
    if (e.status == 0) {
      const std::uint32_t tempo =
          std::uint32_t{e.data1} << 16 | std::uint32_t{e.data2} << 8 | e.data3;
      framesPerTick = std::uint64_t{tempo} * 48000 / (480u * 1'000'000u);
    } else {
      expected.push_back(frame);
    }
  }

  ui::MessageQueue window(1024);
  kit::Handle clock = 0;
  kit::Handle out = 0;
  jackKit->OPENSYNC(&clock, window, 0, 10);
  int device = -1;
  char name[kit::kDeviceNameSize];
  for (int tries = 0; tries < 200 && device < 0; ++tries) {
    for (int i = 0; jackKit->GETMIDIOUTDESCRIPTION(i, name) == 1; ++i)
      if (std::string(name) == "synth:in") device = i;
    if (device < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (device < 0 || jackKit->OPENMIDIOUT(&out, window, device, clock, kit::kPortOptions) != 0) {
    std::printf("bench_jack_play: the receiver could not be opened\n");
    return 1;
  }
  jackKit->SETMIDIOUTFILTERS(out, kit::kDefaultFilterWord | 1u << 14);  // no Timing Clock

  // Play: the window's refill loop, the next window when all are queued.
  std::vector<kit::MidiEvent> buffer(kWindow);
  std::uint32_t count = 0;
  std::uint32_t cursor = 0;
  std::uint64_t fed = 0;
  auto refill = [&] {
    for (;;) {
      if (cursor == count) {
        count = files.READSMF(file, 0, buffer.data(), kWindow);
        cursor = 0;
        if (count == 0) return;
      }
      if (jackKit->MIDIOUT(out, buffer[cursor]) != 0) return;
      ++cursor;
      ++fed;
    }
  };
  const auto started = std::chrono::steady_clock::now();
  jackKit->STARTSYNC(clock);
  refill();
  bool done = false;
  while (!done && std::chrono::steady_clock::now() - started < std::chrono::minutes(5)) {
    window.wait(50);
    while (auto message = window.take()) {
      if (message->id == kit::kRefillMessage) refill();
      if (message->id == kit::kOutputDoneMessage &&
          message->lParam >= static_cast<std::int64_t>(fed))
        done = true;
    }
  }
  jackKit->waitCycles(4, 1000);
  jackKit->STOPSYNC(clock);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::vector<Arrival> got;
  while (Arrival* a = receiver.arrived.front()) {
    if (a->bytes[0] >= 0x80 && a->bytes[0] < 0xA0) got.push_back(*a);
    receiver.arrived.pop();
  }
  // The first messages are the file's; after them come the Note Offs of the
  // reset at STOPSYNC for the notes the file left sounding.
  std::size_t wrong = 0;
  std::int64_t worst = 0;
  const std::size_t compared = std::min(got.size(), expected.size());
  for (std::size_t i = 0; i < compared; ++i) {
    const auto off = static_cast<std::int64_t>(got[i].frame - got[0].frame) -
                     static_cast<std::int64_t>(expected[i] - expected[0]);
    if (off != 0) ++wrong;
    worst = std::max(worst, off < 0 ? -off : off);
  }
  std::printf(
      "bench_jack_play: %zu events (%zu tempo changes) of a %.1f s file, fed in windows of %d\n",
      expected.size(), events.size() - expected.size(),
      static_cast<double>(expected.back()) / 48000.0, kWindow);
  std::printf(
      "  received %zu, lost %zu, off their frame %zu, largest error %lld frames, play took %.1f "
      "s\n",
      got.size(), expected.size() - compared, wrong, static_cast<long long>(worst), seconds);
  const kit::jack::JackKitCounters c = jackKit->counters();
  std::printf("  kit counters: sent %llu, output carried %llu, output dropped %llu\n",
              static_cast<unsigned long long>(c.messagesSent),
              static_cast<unsigned long long>(c.outputCarried),
              static_cast<unsigned long long>(c.outputDropped));
  files.CLOSESMF(&file);
  jackKit.reset();
  jack_client_close(receiver.client);
  std::remove(path.c_str());
  return 0;
}
