// The process callback and the server's other real-time notices: the JACK
// ports' buffers handed to the period logic (Cycle) as one PeriodIo.
#include <jack/midiport.h>

#include "kit/jack/jack_impl.hpp"

namespace quavette::kit::jack {

namespace {

// Adapts one process call's two port buffers to PeriodIo. The buffers are good for that call only,
// so process() builds a new one each period.
class JackPeriod final : public PeriodIo {
 public:
  JackPeriod(void* in, void* out) : in_(in), out_(out) {}
  std::uint32_t inputCount() override { return jack_midi_get_event_count(in_); }
  // The bytes are not copied: the event points into JACK's own buffer.
  bool input(std::uint32_t index, PeriodEvent* event) override {
    jack_midi_event_t e{};
    if (jack_midi_event_get(&e, in_, index) != 0) return false;
    *event = PeriodEvent{e.time, e.buffer, e.size};
    return true;
  }
  // JACK also refuses an offset before the last one written, so writes must come in frame order.
  bool write(std::uint32_t offset, const std::uint8_t* bytes, std::size_t size) override {
    return jack_midi_event_write(out_, offset, bytes, size) == 0;
  }

 private:
  void* in_;
  void* out_;
};

}  // namespace

int JackKit::Impl::process(jack_nframes_t frames) {
  void* in = jack_port_get_buffer(inPort, frames);
  void* out = jack_port_get_buffer(outPort, frames);
  // Must precede run()'s writes: JACK leaves old events in the buffer, and they would sound again.
  jack_midi_clear_buffer(out);
  JackPeriod period(in, out);
  run(frames, period);
  return 0;
}

int JackKit::Impl::processCallback(jack_nframes_t frames, void* arg) {
  return static_cast<JackKit::Impl*>(arg)->process(frames);
}

int JackKit::Impl::bufferSizeCallback(jack_nframes_t frames, void* arg) {
  // Relaxed is enough, since the number stands alone.
  static_cast<JackKit::Impl*>(arg)->periodFrames.store(frames, std::memory_order_relaxed);
  return 0;
}

void JackKit::Impl::shutdownCallback(jack_status_t, const char*, void* arg) {
  // Only raises the flag; the release pairs with the acquire in alive().
  static_cast<JackKit::Impl*>(arg)->gone.store(true, std::memory_order_release);
}

int JackKit::Impl::xrunCallback(void* arg) {
  static_cast<JackKit::Impl*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

}  // namespace quavette::kit::jack
