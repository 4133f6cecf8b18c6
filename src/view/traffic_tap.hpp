#pragma once
// TrafficTap: a MidiKit that hands every call to the backend it wraps and
// posts a copy of the live path's traffic into a ring for a monitor: each
// record MIDIIN hands out, each message the output takes, the clock's starts
// and its tempo. The monitor reads the ring on a thread of its own.
//
// The ring is the SpscRing, and its producer is whoever runs the live path:
// the program thread (MIDIIN, MIDIOUT and the clock's calls), or the kit's
// audio cycle while it holds the live state (kit/cycle_live.hpp). The tap
// forwards the live state's token and puts itself between the cycle and
// the live path it is given: each record the cycle hands in is posted as
// MIDIIN's would be, and each message the live path writes to the period's
// output as MIDIOUTANSWER's or MIDIOUTAT's would be, in the same order. An
// answer's entry carries its cause (the stamp of the input whose run made
// it), on both paths, so an echo's repeat names its note, not the input that
// happened to be latest when it left. The
// token's hand-over (a release by the side that lets go, an acquire by the
// side that takes) orders one producer's posts before the other's. A
// program-thread call that posts while the state is lent takes it back
// first (reclaimLive), so the two never post at once; the application does
// so before every such call anyway. The monitor is the only consumer.
//
// One call is apart: MIDIOUT's timed stream (Play's refill) is the
// program's side of the kit, and a refill leaves the state lent. What it
// posts goes into a ring of its own (the program its producer), and
// whoever holds the live state moves it into the monitor's ring: the cycle
// at each period's start, the program when it takes the state back, before
// it posts anything else. So a timed event is shown at most a period after
// it was handed on, in the order handed, and before every later post of the
// program; its time is its own stream's, which no other entry moves.
//
// A post copies 24 bytes and never allocates, locks or waits: when the ring
// is full the entry is dropped and counted (dropped()), so the live path
// never waits for the monitor.
//
// Every call of MidiKit, those with a default included, is forwarded: a call
// added to MidiKit must be added here too, or the wrapped backend's own
// answer is lost behind the default (traffic_test checks each one).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kit/cycle_live.hpp"
#include "kit/detail/spsc_ring.hpp"
#include "kit/midi_kit.hpp"
#include "kit/output_sink.hpp"

namespace quavette::view {

struct TrafficEntry {
  enum class Kind : std::uint8_t {
    In,      // a record MIDIIN handed out; record.time its delta, arrival its stamp
    Answer,  // sent with MIDIOUTANSWER: arrival its cause, the input whose run made it (0: none)
    Out,     // sent with MIDIOUT: at once (record.time kSendNow) or timed (a delta)
    OutAt,   // handed to MIDIOUTAT: record.time its absolute tick, arrival its cause
    Start,   // STARTSYNC: the clock restarts at tick 0
    Tempo,   // SETTEMPO: arrival the microseconds per quarter note
  };
  TrafficEntry() = default;
  TrafficEntry(Kind k, const kit::MidiEvent& r, std::uint64_t a, bool l = false)
      : kind(k), late(l), record(r), arrival(a) {}
  Kind kind = Kind::In;
  // Answer, OutAt: it waited past the batch of input that made it (it left
  // with a later input, or with none), as an echo's repeat does.
  bool late = false;
  kit::MidiEvent record{};
  std::uint64_t arrival = 0;
};
static_assert(sizeof(TrafficEntry) == 24, "a post copies one small entry");

class TrafficTap final : public kit::MidiKit {
 public:
  static constexpr std::size_t kRingEntries = 8192;

  explicit TrafficTap(std::unique_ptr<kit::MidiKit> inner, std::size_t entries = kRingEntries);

  // --- the monitor's side ---
  kit::detail::SpscRing<TrafficEntry>& ring() { return ring_; }
  // Entries the full ring had no room for, since the tap was made.
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  kit::MidiKit& inner() { return *inner_; }

  // --- MidiKit: every call goes to the wrapped backend ---
  std::string_view backendName() const override { return inner_->backendName(); }
  int GETMIDIINDESCRIPTION(int index, char (&name)[kit::kDeviceNameSize]) override {
    return inner_->GETMIDIINDESCRIPTION(index, name);
  }
  int GETMIDIOUTDESCRIPTION(int index, char (&name)[kit::kDeviceNameSize]) override {
    return inner_->GETMIDIOUTDESCRIPTION(index, name);
  }
  std::string deviceBack() override { return inner_->deviceBack(); }
  std::string devicePortName(bool output, int index) override {
    return inner_->devicePortName(output, index);
  }
  std::string errorText(std::int32_t code) const override { return inner_->errorText(code); }
  std::int32_t OPENSYNC(kit::Handle* clock, ui::MessageQueue& window, int mode,
                        int periodMs) override {
    return inner_->OPENSYNC(clock, window, mode, periodMs);
  }
  void CLOSESYNC(kit::Handle* clock) override { inner_->CLOSESYNC(clock); }
  void STARTSYNC(kit::Handle clock) override;
  void STOPSYNC(kit::Handle clock) override { inner_->STOPSYNC(clock); }
  void SETTEMPO(kit::Handle clock, std::uint32_t microsPerQuarter) override;
  std::uint32_t GETTEMPO(kit::Handle clock) const override { return inner_->GETTEMPO(clock); }
  void SETRESOLUTION(kit::Handle clock, std::uint16_t ticksPerQuarter) override {
    inner_->SETRESOLUTION(clock, ticksPerQuarter);
  }
  std::uint16_t GETRESOLUTION(kit::Handle clock) const override {
    return inner_->GETRESOLUTION(clock);
  }
  void SETSTARTFRAME(kit::Handle clock, std::uint32_t frame) override {
    inner_->SETSTARTFRAME(clock, frame);
  }
  std::int32_t OPENMIDIIN(kit::Handle* port, ui::MessageQueue& window, int device,
                          kit::Handle clock, std::uint32_t options) override {
    return inner_->OPENMIDIIN(port, window, device, clock, options);
  }
  std::int32_t OPENMIDIOUT(kit::Handle* port, ui::MessageQueue& window, int device,
                           kit::Handle clock, std::uint32_t options) override {
    return inner_->OPENMIDIOUT(port, window, device, clock, options);
  }
  void CLOSEMIDIIN(kit::Handle* port) override { inner_->CLOSEMIDIIN(port); }
  void CLOSEMIDIOUT(kit::Handle* port) override { inner_->CLOSEMIDIOUT(port); }
  void STARTMIDIIN(kit::Handle port) override { inner_->STARTMIDIIN(port); }
  void STOPMIDIIN(kit::Handle port) override { inner_->STOPMIDIIN(port); }
  void RESETMIDIOUT(kit::Handle port) override { inner_->RESETMIDIOUT(port); }
  void SETMIDIINFILTERS(kit::Handle port, std::uint32_t word) override {
    inner_->SETMIDIINFILTERS(port, word);
  }
  void SETMIDIOUTFILTERS(kit::Handle port, std::uint32_t word) override {
    inner_->SETMIDIOUTFILTERS(port, word);
  }
  std::uint32_t GETMIDIINFILTERS(kit::Handle port) const override {
    return inner_->GETMIDIINFILTERS(port);
  }
  std::uint32_t GETMIDIOUTFILTERS(kit::Handle port) const override {
    return inner_->GETMIDIOUTFILTERS(port);
  }
  bool MIDIIN(kit::Handle port, kit::MidiEvent* record) override;
  std::int32_t MIDIOUT(kit::Handle port, const kit::MidiEvent& record) override;
  bool SETMIDIINPULSES(kit::Handle port, bool on) override {
    return inner_->SETMIDIINPULSES(port, on);
  }
  std::int32_t MIDIOUTAT(kit::Handle port, const kit::MidiEvent& record, std::uint64_t arrival,
                         std::uint64_t cause) override;
  std::uint64_t MIDIINARRIVAL(kit::Handle port) const override {
    return inner_->MIDIINARRIVAL(port);
  }
  std::uint64_t MIDIINWAITED(kit::Handle port) const override { return inner_->MIDIINWAITED(port); }
  std::int32_t MIDIOUTANSWER(kit::Handle port, const kit::MidiEvent& record, std::uint64_t arrival,
                             std::uint64_t cause) override;
  bool waitOutputSpace(kit::Handle port, int timeoutMs) override {
    return inner_->waitOutputSpace(port, timeoutMs);
  }
  bool inputGone(kit::Handle port) const override { return inner_->inputGone(port); }
  std::uint64_t droppedInput() const override { return inner_->droppedInput(); }
  std::uint64_t droppedSysex() const override { return inner_->droppedSysex(); }
  std::uint64_t lateAnswers() const override { return inner_->lateAnswers(); }
  std::uint64_t xruns() const override { return inner_->xruns(); }
  int memoryLockError() const override { return inner_->memoryLockError(); }
  std::uint64_t skippedPulses() const override { return inner_->skippedPulses(); }
  std::uint64_t skippedBeats() const override { return inner_->skippedBeats(); }
  std::string fault() const override { return inner_->fault(); }
  bool attachLive(kit::Handle input, kit::Handle output, kit::CycleLive* live) override;
  void lendLive() override;
  bool reclaimLive(bool wait) override;
  std::uint64_t lateInCycle() const override { return inner_->lateInCycle(); }

 private:
  // Between the cycle and the live path: posts what the cycle hands in and
  // what the live path writes. The cycle's side, while it holds the state.
  class CycleSide final : public kit::CycleLive, public kit::OutputSink {
   public:
    explicit CycleSide(TrafficTap& tap) : tap_(&tap) {}
    kit::CycleLive* target = nullptr;  // set by the program while it holds the state

    void periodStart(const kit::CycleTurn& turn, std::uint32_t frames, std::uint32_t rate) override;
    Taken record(const kit::CycleTurn& turn, const kit::MidiEvent& record) override;
    Taken beat(const kit::CycleTurn& turn) override;
    std::int32_t send(const kit::MidiEvent& record, std::uint64_t arrival,
                      std::uint64_t cause) override;
    std::int32_t sendAt(const kit::MidiEvent& record, std::uint64_t arrival,
                        std::uint64_t cause) override;
    bool waitSpace(int timeoutMs) override { return output_->waitSpace(timeoutMs); }

   private:
    void postRecord();

    TrafficTap* tap_;
    kit::OutputSink* output_ = nullptr;  // the turn's
    // The record being handled, posted before its first answer (or after
    // it, when it had none): one the live path refuses goes to MIDIIN,
    // which posts it then.
    kit::MidiEvent record_{};
    std::uint64_t arrival_ = 0;
    bool recordWaits_ = false;
  };

  void post(TrafficEntry::Kind kind, const kit::MidiEvent& record, std::uint64_t arrival,
            bool late = false) noexcept;
  // Moves what the refills posted into the monitor's ring; by the holder
  // of the live state (the ring's producer).
  void forwardTimed() noexcept;
  // An answer's entry: its cause, and late when it leaves with another input.
  void postAnswer(TrafficEntry::Kind kind, const kit::MidiEvent& record, std::uint64_t arrival,
                  std::uint64_t cause) noexcept {
    post(kind, record, cause, arrival != cause);
  }
  // Program thread, before a call that posts: the live state (and with it
  // the ring's producer side) is the program's.
  void holdLive();

  std::unique_ptr<kit::MidiKit> inner_;
  kit::detail::SpscRing<TrafficEntry> ring_;
  // MIDIOUT's timed entries posted while the state was lent (a refill hands
  // on at most the kit's queue of 512 at once).
  kit::detail::SpscRing<TrafficEntry> timed_{1024};
  std::atomic<std::uint64_t> dropped_{0};
  CycleSide cycleSide_{*this};
  bool attached_ = false;  // program thread: the backend runs cycleSide_
  bool lent_ = false;      // program thread: the cycle may hold the state
};

}  // namespace quavette::view
