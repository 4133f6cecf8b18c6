// The command line's exact timing: pending output sent on its own tick by the
// program thread's estimate of the clock, re-anchored by each batch of input.
// Time points are given, not measured.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "kit/virtual/virtual_kit.hpp"
#include "live/exact_timing.hpp"
#include "ui/message_queue.hpp"

namespace quavette::live {
namespace {

using namespace std::chrono_literals;

class TimesStore final : public OutputStore {
 public:
  void storeOutput(const kit::MidiEvent&, std::int32_t time) override { times.push_back(time); }
  std::vector<std::int32_t> times;
};

TEST(ExactTiming, SendsEachPendingEventOnItsTick) {
  ui::MessageQueue window;
  kit::VirtualMidiKit kit;
  kit::Handle out = 0;
  ASSERT_EQ(kit.OPENMIDIOUT(&out, window, 0, 0, kit::kPortOptions), 0);
  OutputQueue queue;
  queue.queueEvent({960, 0x90, 62, 100, 0});
  queue.queueEvent({480, 0x90, 60, 100, 0});
  TimesStore store;
  ExactTiming timing;
  const auto t0 = ExactTiming::Clock::time_point{} + 10s;
  timing.anchor(0, t0);
  constexpr std::uint32_t kTempo = 500000;  // 480 ticks per 500 ms

  EXPECT_EQ(timing.release(queue, kit, out, store, t0 + 250ms, kTempo, 480), 250);
  EXPECT_TRUE(kit.sent().empty());
  EXPECT_EQ(timing.release(queue, kit, out, store, t0 + 500ms, kTempo, 480), 500);
  ASSERT_EQ(kit.sent().size(), 1u);
  EXPECT_EQ(kit.sent()[0].data1, 60);

  // A batch of input at 550 ms said the input time was 600: the estimate
  // follows it, so the next event is due 360 ticks (375 ms) later.
  timing.anchor(600, t0 + 550ms);
  EXPECT_EQ(timing.tickAt(t0 + 550ms, kTempo, 480), 600u);
  EXPECT_EQ(timing.release(queue, kit, out, store, t0 + 550ms, kTempo, 480), 375);
  EXPECT_EQ(timing.release(queue, kit, out, store, t0 + 925ms, kTempo, 480), -1);
  EXPECT_EQ(kit.sent().size(), 2u);
  EXPECT_EQ(store.times, (std::vector<std::int32_t>{480, 960}));

  queue.queueEvent({2000, 0x90, 64, 100, 0});
  EXPECT_EQ(timing.release(queue, kit, out, store, t0 + 1s, 0, 480), -1);  // no clock
  EXPECT_TRUE(!queue.empty());
}

}  // namespace
}  // namespace quavette::live
