// The virtual backend in the conformance suite: input played by hand, the
// clock advanced by hand, the output read from its log. Exact ticks.
#include "kit/kit_conformance.hpp"
#include "kit/virtual/virtual_kit.hpp"

namespace quavette::kit::testing {
namespace {

// Adapts one in-memory kit to the interface the shared conformance cases drive: play() feeds whole
// messages in, run() moves the kit's ticks on, and received() returns what the kit has logged as
// sent. All of them act on the same kit_.
class VirtualHarness final : public KitHarness {
 public:
  VirtualHarness() : kit_(VirtualMidiKit::Config{{"Keys A", "Keys B"}, {"Synth A", "Synth B"}}) {}
  MidiKit& kit() override { return kit_; }
  int inputDevice() override { return 1; }
  int outputDevice() override { return 1; }
  void play(const std::vector<std::uint8_t>& bytes) override {
    // Lives for one call only, so a sysex must reach its 0xF7 within the same play(); an
    // unfinished one is dropped.
    std::vector<std::uint8_t> sysex;
    for (const MidiEvent& e : splitMessages(bytes)) {
      if (e.status == 0xF0) {
        // Sysex comes one byte per event, in data1: F0 43 F7 takes three events and is delivered
        // once, as three bytes.
        sysex.push_back(e.data1);
        if (e.data1 == 0xF7) {
          kit_.receiveSysex(sysex);
          sysex.clear();
        }
      } else {
        kit_.receive(e.status, e.data1, e.data2);
      }
    }
  }
  void run(std::uint32_t ticks) override { kit_.advanceTicks(ticks); }
  std::vector<MidiEvent> received() override { return kit_.sent(); }
  bool exactTicks() const override { return true; }
  bool unplugOutput() override {
    kit_.unplug(true);
    return true;
  }

 private:
  VirtualMidiKit kit_;
};

INSTANTIATE_TEST_SUITE_P(Virtual, KitConformance,
                         ::testing::Values(BackendCase{
                             "virtual",
                             [](std::string*) -> std::unique_ptr<KitHarness> {
                               // A new harness per call, so no log or clock carries over; the
                               // string argument is left untouched.
                               return std::make_unique<VirtualHarness>();
                             }}),
                         caseName);

}  // namespace
}  // namespace quavette::kit::testing
