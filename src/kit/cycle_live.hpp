#pragma once
// The live path inside a kit's audio cycle: the contract between a backend
// whose real-time side can run the live path (JACK) and the live path itself
// (live::CyclePath).
//
// One owner. The live state (the engine's machine, the output queue, the
// song's append side, the input dispatch's running values) has one owner at
// a time, and ownership moves only through the kit's token:
//   - the program thread owns it until it lends it (MidiKit::lendLive);
//   - the cycle takes a lent state at the start of a period, and only when
//     the input queue is empty (every record before was handled by the
//     program), and then hands the period's input records, in frame order,
//     to CycleLive::record instead of queueing them for MIDIIN;
//   - the program takes it back with MidiKit::reclaimLive before it touches
//     the state (a command, a message of the kit, the end of the take); the
//     cycle gives it back at the start of its next period, so the program's
//     commands take effect between periods, in the order given, and input
//     that arrives meanwhile takes the program's path (MIDIIN), in order;
//   - the live path gives it back itself when a record does not fit the
//     period (CycleLive::Taken): that record and the rest of the period's
//     input take the program's path, in order.
// The calls below are made by the cycle only, while it owns the state: a
// CycleTurn, which only the cycle can make, is their proof. A decorator of
// the live path (a monitor's tap) may hand its callee the same turn with the
// output seen through a sink of its own: that too needs a turn to start from.
#include <cstdint>

#include "kit/midi_event.hpp"
#include "kit/output_sink.hpp"

namespace quavette::kit {

namespace jack {
class Cycle;
}

class CycleTurn {
 public:
  // The period's output, at the frame of the record being handled: what is
  // sent now leaves with 0 added frames; MIDIOUTAT's events at their tick.
  OutputSink& output() const { return *output_; }
  // The record's stamp, as MIDIINARRIVAL would give it on the program's path.
  std::uint64_t arrival() const { return arrival_; }
  // Something the program shows changed: one kLiveNewsMessage is posted to
  // the input's window at the end of the period.
  void tell() const { *news_ = true; }
  // The same turn, its output going through `output` (which forwards to
  // turn.output()).
  CycleTurn(const CycleTurn& turn, OutputSink& output)
      : output_(&output), arrival_(turn.arrival_), news_(turn.news_) {}

 private:
  friend class jack::Cycle;
  CycleTurn(OutputSink& output, std::uint64_t arrival, bool& news)
      : output_(&output), arrival_(arrival), news_(&news) {}
  OutputSink* output_;
  std::uint64_t arrival_;
  bool* news_;
};

class CycleLive {
 public:
  enum class Taken : std::uint8_t {
    kHandled,  // done in full, its answers written
    kPending,  // begun and given back: the program finishes it first (no time left)
    kRefused,  // not begun and given back: it goes to MIDIIN as without the path
  };
  // A period of `frames` frames at `rate` begins while the cycle owns the
  // state: the period's share of work for the effect.
  virtual void periodStart(const CycleTurn& turn, std::uint32_t frames, std::uint32_t rate) = 0;
  // One input record, exactly as MIDIIN would hand it on the program's path
  // (its delta, time-only and tempo records included).
  virtual Taken record(const CycleTurn& turn, const MidiEvent& record) = 0;
  // One beat of the clock (what kBeatMessage makes the program do).
  virtual Taken beat(const CycleTurn& turn) = 0;

 protected:
  ~CycleLive() = default;
};

}  // namespace quavette::kit
