// The JACK backend in the conformance suite, on a private JACK server of its
// own: a keyboard client plays into the kit's input device and a synth client
// records what reaches its port, both written with libjack for the harness.
// Real time, so ticks are not exact: run() lets at least that many pass.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "kit/detail/spsc_ring.hpp"
#include "kit/jack/jack_kit.hpp"
#include "kit/jack/jack_peers.hpp"
#include "kit/kit_conformance.hpp"

namespace quavette::kit::testing {
namespace {

// Passes MIDI between the test thread and JACK's process callbacks through two rings, each with
// one producer and one consumer. play() cuts raw bytes into messages and queues them;
// keysProcess() writes them to the keys port and counts them. synthProcess() stamps what the synth
// port gets with a running frame count, and received() turns those frames into ticks and adds them
// to a log. The server has to be up before the kit opens, and the kit opens before the two peers.
constexpr std::uint32_t kFramesPerTick = 50;  // 120 per minute, 480 ticks, 48 kHz

struct Message {
  std::uint8_t size = 0;
  std::uint8_t bytes[64] = {};
};

struct Arrival {
  std::uint64_t frame = 0;
  MidiEvent event;
};

class JackHarness final : public KitHarness {
 public:
  static std::unique_ptr<KitHarness> make(std::string* skip) {
    auto harness = std::unique_ptr<JackHarness>(new JackHarness());
    if (!harness->server_.up()) {
      *skip = "no private JACK server could start (is jackd installed?)";
      if (quavette::testing::jackPromised()) ADD_FAILURE() << *skip;
      return nullptr;
    }
    std::string error;
    harness->kit_ = jack::JackKit::open({}, &error);
    // A half-finished start needs no cleanup here: returning destroys the harness, and its
    // destructor closes whichever clients did open.
    if (harness->kit_ == nullptr || !harness->startPeers()) {
      *skip = "the JACK clients did not start: " + error;
      // The recorded failure makes SetUp() fail the test instead of skipping it.
      if (quavette::testing::jackPromised()) ADD_FAILURE() << *skip;
      return nullptr;
    }
    return harness;
  }

  // The clients close here, before the members are destroyed, because their callbacks use the
  // rings and counters. A client is null if it never opened or if unplugOutput() closed it.
  ~JackHarness() override {
    kit_.reset();
    for (jack_client_t* c : {keys_, synth_})
      if (c != nullptr) jack_client_close(c);
  }

  MidiKit& kit() override { return *kit_; }
  int inputDevice() override { return find(true, "keys:out"); }
  int outputDevice() override { return find(false, "synth:in"); }

  void play(const std::vector<std::uint8_t>& bytes) override {
    std::size_t queued = 0;
    for (std::size_t i = 0; i < bytes.size();) {
      Message m;
      const std::size_t length = messageLength(bytes, i);
      m.size = static_cast<std::uint8_t>(length);
      std::memcpy(m.bytes, &bytes[i], length);
      while (!toPlay_.push(m)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++queued;
      i += length;
    }
    const std::uint64_t target = played_.load() + queued;
    for (int i = 0; i < 2000 && played_.load() < target; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kit_->waitCycles(2, 1000);
  }

  void run(std::uint32_t ticks) override {
    // Rounds the frames up to whole periods and adds two cycles. With a period of 256, 100 ticks
    // are 5000 frames, (5000 + 255) / 256 gives 20, and the wait is for 22 cycles.
    kit_->waitCycles((ticks * kFramesPerTick + kit_->period() - 1) / kit_->period() + 2, 10000);
  }

  std::vector<MidiEvent> received() override {
    while (Arrival* a = arrived_.front()) {
      // The event is copied before pop() gives its slot back to the callback. The log is never
      // emptied, so a later call returns the earlier events again.
      MidiEvent e = a->event;
      e.time = static_cast<std::uint32_t>(a->frame / kFramesPerTick);
      log_.push_back(e);
      arrived_.pop();
    }
    return log_;
  }

  bool exactTicks() const override { return false; }

  bool unplugOutput() override {
    jack_client_close(synth_);
    // Null keeps the destructor from closing the client a second time.
    synth_ = nullptr;
    for (int i = 0; i < 200 && !kit_->outputDeviceGone(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return kit_->outputDeviceGone();
  }

 private:
  JackHarness() = default;

  static std::size_t messageLength(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    const std::uint8_t status = bytes[i];
    std::size_t length = 1;
    // Counts up to and including 0xF7, so F0 7E 01 F7 gives 4; with no end byte the message runs
    // to the end of the input.
    if (status == 0xF0) {
      while (i + length < bytes.size() && bytes[i + length - 1] != 0xF7) ++length;
    } else if ((status >= 0x80 && status < 0xC0) || (status >= 0xE0 && status < 0xF0) ||
               status == 0xF2) {
      length = 3;
    } else if ((status >= 0xC0 && status < 0xE0) || status == 0xF1 || status == 0xF3) {
      length = 2;
    }
    return std::min(length, bytes.size() - i);
  }

  bool startPeers() {
    keys_ = jack_client_open("keys", JackNoStartServer, nullptr);
    synth_ = jack_client_open("synth", JackNoStartServer, nullptr);
    if (keys_ == nullptr || synth_ == nullptr) return false;
    keysOut_ = jack_port_register(keys_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    synthIn_ = jack_port_register(synth_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // Ports and callbacks are in place before jack_activate(), as the callbacks can run from then
    // on and use both.
    jack_set_process_callback(keys_, keysProcess, this);
    jack_set_process_callback(synth_, synthProcess, this);
    return keysOut_ != nullptr && synthIn_ != nullptr && jack_activate(keys_) == 0 &&
           jack_activate(synth_) == 0;
  }

  static int keysProcess(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackHarness*>(arg);
    void* buffer = jack_port_get_buffer(self->keysOut_, frames);
    // JACK requires this in every cycle before events are written, even when there is nothing to
    // play.
    jack_midi_clear_buffer(buffer);
    std::uint64_t written = 0;
    while (Message* m = self->toPlay_.front()) {
      // A message that does not fit stays at the front of the ring for the next cycle, which keeps
      // the order.
      if (jack_midi_event_write(buffer, 0, m->bytes, m->size) != 0) break;
      self->toPlay_.pop();
      ++written;
    }
    self->played_.fetch_add(written);
    return 0;
  }

  static int synthProcess(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackHarness*>(arg);
    void* buffer = jack_port_get_buffer(self->synthIn_, frames);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, buffer, i) != 0 || e.size == 0) continue;
      Arrival a;
      // JACK gives e.time as an offset within the cycle. After three cycles of 256 frames, offset
      // 32 becomes frame 800, which received() reports as tick 16.
      a.frame = self->synthFrames_ + e.time;
      a.event.status = e.buffer[0];
      if (e.size > 1) a.event.data1 = e.buffer[1];
      if (e.size > 2) a.event.data2 = e.buffer[2];
      self->arrived_.push(a);
    }
    self->synthFrames_ += frames;
    return 0;
  }

  // Searches the kit's list from index 0 on each try, for about two seconds, because a new port
  // may not be listed yet. A result of -1 names no device.
  int find(bool input, const std::string& port) {
    for (int tries = 0; tries < 200; ++tries) {
      char name[kDeviceNameSize];
      for (int i = 0; (input ? kit_->GETMIDIINDESCRIPTION(i, name)
                             : kit_->GETMIDIOUTDESCRIPTION(i, name)) == 1;
           ++i)
        if (port == name) return i;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Declared first and so destroyed last, after the kit and the clients that depend on it.
  quavette::testing::JackServer server_;
  std::unique_ptr<jack::JackKit> kit_;
  jack_client_t* keys_ = nullptr;
  jack_client_t* synth_ = nullptr;
  jack_port_t* keysOut_ = nullptr;
  jack_port_t* synthIn_ = nullptr;
  detail::SpscRing<Message> toPlay_{4096};
  detail::SpscRing<Arrival> arrived_{65536};
  std::atomic<std::uint64_t> played_{0};
  std::uint64_t synthFrames_ = 0;
  std::vector<MidiEvent> log_;
};

INSTANTIATE_TEST_SUITE_P(Jack, KitConformance,
                         ::testing::Values(BackendCase{"jack", JackHarness::make}), caseName);

}  // namespace
}  // namespace quavette::kit::testing
