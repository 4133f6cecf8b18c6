// The program's message queue: several posting threads, one taker, a full
// queue, the wake-up descriptor and nested dispatch (a modal dialog's loop).
#include "ui/message_queue.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace quavette::ui {
namespace {

TEST(MessageQueue, ManyThreadsPostEveryMessageTakenOnceInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr std::uint32_t kPerThread = 20000;
  MessageQueue queue(64);
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&queue, t] {
      for (std::uint32_t i = 0; i < kPerThread;) {
        if (queue.post({963, static_cast<std::uint32_t>(t), i})) ++i;  // retried when full
      }
    });
  }
  std::vector<std::int64_t> next(kThreads, 0);
  std::uint32_t taken = 0;
  while (taken < kThreads * kPerThread) {
    if (const auto m = queue.take()) {
      ASSERT_EQ(m->id, 963u);
      ASSERT_EQ(m->lParam, next[m->wParam]) << "thread " << m->wParam;
      ++next[m->wParam];
      ++taken;
    } else {
      queue.wait(10);
    }
  }
  for (auto& p : producers) p.join();
  EXPECT_FALSE(queue.take().has_value());
}

TEST(MessageQueue, FullQueueRefusesAndCountsThenAcceptsAgain) {
  MessageQueue queue(5);  // rounded up to 8
  ASSERT_EQ(queue.capacity(), 8u);
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(queue.post({20822, i, 0}));
  EXPECT_FALSE(queue.post({20822, 8, 0}));
  EXPECT_FALSE(queue.post({20822, 9, 0}));
  EXPECT_EQ(queue.dropped(), 2u);
  EXPECT_EQ(queue.take()->wParam, 0u);
  EXPECT_TRUE(queue.post({20823, 10, 0}));
  std::vector<std::uint32_t> order;
  while (const auto m = queue.take()) order.push_back(m->wParam);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 10}));
}

TEST(MessageQueue, DescriptorIsReadableExactlyWhileAWakeUpIsOwed) {
  MessageQueue queue;
  EXPECT_FALSE(queue.wait(0));
  queue.post({963, 0, 0});
  EXPECT_TRUE(queue.wait(0));

  struct Counting final : MessageHandler {
    void handle(const Message&) override { ++count; }
    int count = 0;
  } counting;
  EXPECT_EQ(queue.dispatchPending(counting), 1u);
  EXPECT_FALSE(queue.wait(0));  // nothing owed after a full dispatch
}

// A handler that runs a nested loop, as a modal dialog does: the messages
// posted meanwhile are dispatched inside it, one at a time, in order.
TEST(MessageQueue, NestedDispatchInsideAHandler) {
  MessageQueue queue;
  struct Modal final : MessageHandler {
    explicit Modal(MessageQueue& q) : queue(q) {}
    void handle(const Message& m) override {
      seen.push_back(m.id);
      if (m.id == 606) {  // the dialog opens; the kit posts while it is up
        queue.post({20822, 0, 0});
        queue.post({963, 0, 0});
        queue.dispatchPending(*this);
        seen.push_back(0);  // the dialog closes
      }
    }
    MessageQueue& queue;
    std::vector<std::uint32_t> seen;
  } modal(queue);
  queue.post({606, 0, 0});
  queue.post({20827, 0, 0});
  queue.dispatchPending(modal);
  EXPECT_EQ(modal.seen, (std::vector<std::uint32_t>{606, 20827, 20822, 963, 0}));
}

}  // namespace
}  // namespace quavette::ui
