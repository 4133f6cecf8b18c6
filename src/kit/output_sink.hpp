#pragma once
// OutputSink: where the live path's flush sends the effect's output. On the
// program thread it is a kit's output port (PortSink); inside a kit's audio
// cycle it is that period's output buffer, at the frame of the input being
// answered.
#include <cstdint>

#include "kit/midi_event.hpp"
#include "kit/midi_kit.hpp"

namespace quavette::kit {

class OutputSink {
 public:
  // MIDIOUTANSWER: 0 sent, positive: busy, -1: refused for good. arrival
  // times the event, cause is the input that made it (MidiKit, "Answers").
  virtual std::int32_t send(const MidiEvent& record, std::uint64_t arrival,
                            std::uint64_t cause) = 0;
  // MIDIOUTAT, with the same results.
  virtual std::int32_t sendAt(const MidiEvent& record, std::uint64_t arrival,
                              std::uint64_t cause) = 0;
  // waitOutputSpace: false when no room will come (a sink that never waits).
  virtual bool waitSpace(int timeoutMs) = 0;

 protected:
  ~OutputSink() = default;
};

// A kit's output port.
class PortSink final : public OutputSink {
 public:
  PortSink(MidiKit& kit, Handle port) : kit_(&kit), port_(port) {}
  std::int32_t send(const MidiEvent& record, std::uint64_t arrival, std::uint64_t cause) override {
    return kit_->MIDIOUTANSWER(port_, record, arrival, cause);
  }
  std::int32_t sendAt(const MidiEvent& record, std::uint64_t arrival,
                      std::uint64_t cause) override {
    return kit_->MIDIOUTAT(port_, record, arrival, cause);
  }
  bool waitSpace(int timeoutMs) override { return kit_->waitOutputSpace(port_, timeoutMs); }

 private:
  MidiKit* kit_;
  Handle port_;
};

}  // namespace quavette::kit
