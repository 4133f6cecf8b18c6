#pragma once
// The conformance suite of the MidiKit backends: every backend that can run
// here passes the same behaviour tests (kit_conformance_test.cpp). A backend
// takes part with a KitHarness, which plays into one of its input devices,
// reads what one of its output devices received, and lets its clock run, and
// with one INSTANTIATE_TEST_SUITE_P(Name, KitConformance, ...) in a file of
// its own (virtual_harness.cpp is the model).
//
// The tests assert what every backend must do; exact ticks are asserted only
// where a backend states that its clock is exact (exactTicks()).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kit/midi_kit.hpp"
#include "ui/message_queue.hpp"

namespace quavette::kit::testing {

class KitHarness {
 public:
  virtual ~KitHarness() = default;
  virtual MidiKit& kit() = 0;
  // The device the harness plays into, and the one whose input it reads.
  virtual int inputDevice() = 0;
  virtual int outputDevice() = 0;
  // Plays raw MIDI bytes (whole messages, system exclusive included) into
  // the input device; returns once the kit has had the chance to take them.
  virtual void play(const std::vector<std::uint8_t>& bytes) = 0;
  // Lets the running clock advance by at least `ticks` ticks.
  virtual void run(std::uint32_t ticks) = 0;
  // What the output device received since the harness began, in order; time
  // is the clock tick of arrival where exactTicks(), else unspecified.
  virtual std::vector<MidiEvent> received() = 0;
  virtual bool exactTicks() const = 0;
  // Makes the open output device go away (a peer that quits); false when the
  // harness cannot, and the test that needs it is skipped.
  virtual bool unplugOutput() { return false; }
};

struct BackendCase {
  std::string name;
  // The harness, or null with *skip saying why the backend cannot run here.
  std::function<std::unique_ptr<KitHarness>(std::string* skip)> make;
};

inline void PrintTo(const BackendCase& backend, std::ostream* os) {
  *os << backend.name;
}

inline std::string caseName(const ::testing::TestParamInfo<BackendCase>& info) {
  return info.param.name;
}

// Each test starts with the clock and both ports open on the harness's
// devices (default filter words), and ends with everything closed.
class KitConformance : public ::testing::TestWithParam<BackendCase> {
 protected:
  void SetUp() override;
  void TearDown() override;

  MidiKit& kit() { return harness->kit(); }
  // The ids of the messages posted so far, taken from the queue.
  std::vector<std::uint32_t> takeMessages();
  static int count(const std::vector<std::uint32_t>& ids, std::uint32_t id);
  // Every waiting input record.
  std::vector<MidiEvent> takeInput();
  // What the output device received with status `status`.
  std::vector<MidiEvent> receivedWith(std::uint8_t status);

  std::unique_ptr<KitHarness> harness;
  std::unique_ptr<ui::MessageQueue> window;
  Handle clock = 0;
  Handle in = 0;
  Handle out = 0;
};

// Splits raw bytes into messages: status, data1, data2 (sysex: one record
// per byte, status 0xF0, as the kit delivers it).
std::vector<MidiEvent> splitMessages(const std::vector<std::uint8_t>& bytes);

}  // namespace quavette::kit::testing
