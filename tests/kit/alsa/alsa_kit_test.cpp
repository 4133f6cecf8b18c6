// The ALSA sequencer backend. Where /dev/snd/seq does not open (as on our CI
// machines) only the failure path runs and every other test reports itself
// skipped with the reason; where it opens, two kits play to each other.
#include "kit/alsa/alsa_kit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ui/message_queue.hpp"

namespace quavette::kit::alsa {
namespace {

TEST(AlsaKitTest, OpensOrFailsWithTheReasonAndLibasoundStaysQuiet) {
  ::testing::internal::CaptureStderr();
  std::string error;
  auto kit = AlsaKit::open(&error);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  if (kit == nullptr) {
    EXPECT_NE(error.find("ALSA sequencer"), std::string::npos) << error;
  } else {
    EXPECT_EQ(kit->backendName(), "alsa");
  }
}

class AlsaLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    a_ = AlsaKit::open(&error);
    if (a_ == nullptr) GTEST_SKIP() << "no ALSA sequencer here: " << error;
    b_ = AlsaKit::open(&error);
    ASSERT_NE(b_, nullptr) << error;
  }

  // The index of the other kit's port among this kit's devices.
  static int find(AlsaKit& kit, bool input) {
    const std::string prefix = "Quavette: midi_";
    char name[kDeviceNameSize];
    for (int i = 0;
         (input ? kit.GETMIDIINDESCRIPTION(i, name) : kit.GETMIDIOUTDESCRIPTION(i, name)) == 1;
         ++i) {
      if (std::string(name).rfind(prefix, 0) == 0) return i;
    }
    return -1;
  }

  std::unique_ptr<AlsaKit> a_;
  std::unique_ptr<AlsaKit> b_;
  ui::MessageQueue queue_{256};
};

TEST_F(AlsaLoopTest, NotesSentAtOnceArriveAndResetSwitchesOffHeldNotes) {
  Handle clockA = 0, clockB = 0, out = 0, in = 0;
  ASSERT_EQ(a_->OPENSYNC(&clockA, queue_, 0, 10), 0);
  ASSERT_EQ(b_->OPENSYNC(&clockB, queue_, 0, 10), 0);
  const int outIndex = find(*a_, false);
  const int inIndex = find(*b_, true);
  ASSERT_GE(outIndex, 0);
  ASSERT_GE(inIndex, 0);
  ASSERT_EQ(a_->OPENMIDIOUT(&out, queue_, outIndex, clockA, kPortOptions), 0);
  ASSERT_EQ(b_->OPENMIDIIN(&in, queue_, inIndex, clockB, kPortOptions), 0);
  b_->STARTMIDIIN(in);
  EXPECT_EQ(a_->MIDIOUT(out, MidiEvent{kSendNow, 0x90, 60, 100, 0}), 0);
  EXPECT_EQ(a_->MIDIOUT(out, MidiEvent{kSendNow, 0x90, 64, 100, 0}), 0);
  EXPECT_EQ(a_->MIDIOUT(out, MidiEvent{kSendNow, 0x80, 60, 0, 0}), 0);
  a_->RESETMIDIOUT(out);
  std::vector<MidiEvent> got;
  for (int i = 0; i < 200 && got.size() < 4; ++i) {
    queue_.wait(10);
    while (queue_.take()) {
    }
    MidiEvent r;
    while (b_->MIDIIN(in, &r)) got.push_back(r);
  }
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].status, 0x80);
  EXPECT_EQ(got[3].data1, 64);
  Handle none = 0;
  EXPECT_EQ(a_->OPENMIDIIN(&none, queue_, 1000, clockA, kPortOptions), kNoSuchDevice);
  EXPECT_EQ(a_->MIDIOUT(0, MidiEvent{kSendNow, 0x90, 60, 1, 0}), -1);
}

}  // namespace
}  // namespace quavette::kit::alsa
