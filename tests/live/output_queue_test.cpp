// The output queue: acceptance, release order, the bubble pass, the due bound
// and the two flushes.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "kit/virtual/virtual_kit.hpp"
#include "live/output_queue.hpp"
#include "ui/message_queue.hpp"

namespace quavette::live {
namespace {

using engine::EventSlot;

EventSlot ev(std::int32_t time, int data1 = 60, int status = 0x90, int data2 = 100, int data3 = 0) {
  return {time, static_cast<std::int16_t>(status), static_cast<std::int16_t>(data1),
          static_cast<std::int16_t>(data2), static_cast<std::int16_t>(data3)};
}

// One virtual output device, opened with the default filter word.
struct VirtualOut {
  VirtualOut() {
    kit.OPENMIDIOUT(&port, window, 0, 0, kit::kPortOptions);
    kit.SETMIDIOUTFILTERS(port, kit::kDefaultFilterWord);
  }
  ui::MessageQueue window;
  kit::VirtualMidiKit kit;
  kit::Handle port = 0;
};

struct Stored {
  kit::MidiEvent bytes;
  std::int32_t time;
};

class RecordingStore final : public OutputStore {
 public:
  void storeOutput(const kit::MidiEvent& bytes, std::int32_t time) override {
    stored.push_back({bytes, time});
  }
  std::vector<int> data1() const {
    std::vector<int> out;
    for (const Stored& s : stored) out.push_back(s.bytes.data1);
    return out;
  }
  std::vector<std::int32_t> times() const {
    std::vector<std::int32_t> out;
    for (const Stored& s : stored) out.push_back(s.time);
    return out;
  }
  std::vector<Stored> stored;
};

std::vector<std::int32_t> pendingTimes(const OutputQueue& q) {
  std::vector<std::int32_t> out;
  for (const OutputNode* n = q.firstPending(); n != nullptr; n = n->next)
    out.push_back(n->event.time);
  return out;
}

TEST(OutputQueue, AcceptanceChecks) {
  const struct {
    EventSlot event;
    bool accepted;
  } cases[] = {
      {ev(0), true},
      {ev(-1), false},
      {ev(0, 60, 0), false},
      {ev(0, 60, 1), true},
      {ev(0, 60, 256), true},  // 256, not 255, is the upper bound
      {ev(0, 60, 257), false},
      {ev(0, 0), false},  // note or program number 0 is never sent
      {ev(0, 1), true},
      {ev(0, 60, 0x90, -1), false},
      {ev(0, 60, 0x90, 0), true},
      {ev(0, 60, 0x90, 100, -5), true},  // data3 is not checked
  };
  for (const auto& c : cases) {
    OutputQueue q;
    q.queueEvent(c.event);
    EXPECT_EQ(!q.empty(), c.accepted)
        << "time " << c.event.time << " status " << c.event.status << " data1 " << c.event.data1
        << " data2 " << c.event.data2 << " data3 " << c.event.data3;
  }
}

TEST(OutputQueue, ReleasesEarliestFirstAndEqualTimesInQueueingOrder) {
  const struct {
    std::vector<std::int32_t> times;  // queued in this order; data1 = 1 + index
    std::vector<int> released;        // data1 in release order
  } cases[] = {
      {{300, 100, 200}, {2, 3, 1}},
      {{50, 50, 50}, {1, 2, 3}},
      {{7, 3, 7, 3, 0}, {5, 2, 4, 1, 3}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    OutputQueue q;
    for (std::size_t i = 0; i < c.times.size(); ++i) q.queueEvent(ev(c.times[i], int(i) + 1));
    RecordingStore store;
    q.storeDue(0, 100000, store);
    EXPECT_EQ(store.data1(), c.released);
    EXPECT_TRUE(q.empty());
  }
}

TEST(OutputQueue, OneBubblePassCarriesTheEarliestToTheTail) {
  OutputQueue q;
  for (std::int32_t t : {5, 1, 4, 2, 3}) q.queueEvent(ev(t));
  ASSERT_EQ(pendingTimes(q), (std::vector<std::int32_t>{3, 2, 4, 1, 5}));
  const OutputNode* earliest = q.takeEarliest();
  ASSERT_NE(earliest, nullptr);
  EXPECT_EQ(earliest->event.time, 1);
  // Later nodes passed by the carried one moved one place toward the front.
  EXPECT_EQ(pendingTimes(q), (std::vector<std::int32_t>{3, 4, 2, 5, 1}));
  EXPECT_EQ(q.takeEarliest(), earliest);  // taking does not release
  OutputQueue none;
  EXPECT_EQ(none.takeEarliest(), nullptr);
}

TEST(OutputQueue, FullPoolDropsUntilANodeIsReleased) {
  OutputQueue q;
  for (int i = 0; i < OutputQueue::kPoolSize; ++i) q.queueEvent(ev(i, 1 + i % 100));
  q.queueEvent(ev(0, 99));  // dropped: would otherwise leave first
  VirtualOut out;
  RecordingStore store;
  q.sendDue(out.kit, out.port, 0, 0, store);
  ASSERT_EQ(store.stored.size(), 1u);
  EXPECT_EQ(store.stored[0].bytes.data1, 1);
  q.queueEvent(ev(0, 77));
  q.queueEvent(ev(0, 78));  // dropped again: the pool is full once more
  store.stored.clear();
  q.storeDue(0, 0, store);
  EXPECT_EQ(store.data1(), (std::vector<int>{77}));
  // Every event that found the pool full is counted; the checks' drops are
  // not. (77 left one node free: the first of the 547 takes it.)
  q.queueEvent(ev(-1, 5));
  EXPECT_EQ(q.overflowed(), 2u);
  for (int i = 0; i < 547; ++i) q.queueEvent(ev(1, 5));
  EXPECT_EQ(q.overflowed(), 548u);
}

TEST(OutputQueue, DueBound) {
  const struct {
    std::uint32_t currentTime, lookAhead;
    std::vector<std::int32_t> released;
  } cases[] = {
      {1000, 100, {0, 999, 1100}},
      {1000, 0, {0, 999}},
      {0, 0, {0}},
      // The bound wraps modulo 2^32: only times up to 0x10 are due.
      {0xFFFFFFF0u, 0x20, {0}},
  };
  for (const auto& c : cases) {
    OutputQueue q;
    for (std::int32_t t : {1101, 1100, 999, 0}) q.queueEvent(ev(t));
    RecordingStore store;
    q.storeDue(c.currentTime, c.lookAhead, store);
    EXPECT_EQ(store.times(), c.released) << c.currentTime << " + " << c.lookAhead;
    EXPECT_EQ(pendingTimes(q).size(), 4 - c.released.size());
  }
}

TEST(OutputQueue, SendDueSendsLowBytesAtOnceThenStores) {
  VirtualOut out;
  const auto& sent = out.kit.sent();
  OutputQueue q;
  q.queueEvent(ev(10, 0x13C, 0x90, 0x164, -1));  // data bytes 3C 64 (low bytes)
  q.queueEvent(ev(20, 0x42, 0xFA, 0));           // Start: blocked by the default filter
  q.queueEvent(ev(30, 0x01, 0xF0, 0));           // one sysex byte: accepted, not sent
  q.queueEvent(ev(40, 0x40, 0xB0, 0x7F));
  RecordingStore store;
  q.sendDue(out.kit, out.port, 40, 0, store);

  ASSERT_EQ(sent.size(), 2u);  // at the clock's tick 0
  EXPECT_EQ(sent[0], (kit::MidiEvent{0, 0x90, 0x3C, 0x64, 0}));
  EXPECT_EQ(sent[1], (kit::MidiEvent{0, 0xB0, 0x40, 0x7F, 0}));
  // Every released event is stored, sent or filtered, with its bytes and time.
  EXPECT_EQ(store.times(), (std::vector<std::int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(store.stored[0].bytes.data3, 0xFF);
  EXPECT_TRUE(q.empty());

  store.stored.clear();
  q.sendDue(out.kit, out.port, 1000, 100, store);  // empty queue: nothing sent or stored
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_TRUE(store.stored.empty());
}

TEST(OutputQueue, SendDueWithoutAPortNeitherHangsNorKeepsTheEvents) {
  kit::VirtualMidiKit kit;  // no port opened: MIDIOUT answers -1
  OutputQueue q;
  for (std::int32_t t : {5, 1, 3}) q.queueEvent(ev(t));
  RecordingStore store;
  q.sendDue(kit, 0, 10, 0, store);
  EXPECT_TRUE(kit.sent().empty());
  EXPECT_EQ(store.times(), (std::vector<std::int32_t>{1, 3, 5}));
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.lostOutput(), 0u);
}

// A real-time side that stops taking messages: the flush waits once, counts
// what did not fit as lost, stores everything and returns.
TEST(OutputQueue, SendDueOnABusyPortWaitsOnceThenCountsTheRestAsLost) {
  constexpr int kEvents = kit::VirtualMidiKit::kImmediateSlots + 10;
  for (const bool drains : {false, true}) {
    VirtualOut out;
    out.kit.stallOutput(true);
    int waits = 0;
    out.kit.setWaitHook([&] {
      ++waits;
      if (drains) out.kit.stallOutput(false);
    });
    OutputQueue q;
    for (int i = 0; i < kEvents; ++i) q.queueEvent(ev(i, 1 + i));
    RecordingStore store;
    q.sendDue(out.kit, out.port, kEvents, 0, store);
    out.kit.stallOutput(false);

    EXPECT_EQ(waits, 1) << drains;
    EXPECT_EQ(q.lostOutput(), drains ? 0u : 10u);
    EXPECT_EQ(out.kit.sent().size(), drains ? std::size_t{kEvents} : std::size_t{kEvents - 10});
    EXPECT_EQ(store.stored.size(), std::size_t{kEvents});
    EXPECT_TRUE(q.empty());
  }
}

// A device that vanishes answers -1 like no device: the flush goes on.
TEST(OutputQueue, SendDueAfterTheDeviceVanished) {
  VirtualOut out;
  OutputQueue q;
  q.queueEvent(ev(1, 60));
  q.queueEvent(ev(2, 61));
  RecordingStore store;
  q.sendDue(out.kit, out.port, 1, 0, store);
  out.kit.unplug(true);
  q.sendDue(out.kit, out.port, 2, 0, store);
  EXPECT_EQ(out.kit.sent().size(), 1u);
  EXPECT_EQ(store.times(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(q.lostOutput(), 0u);
}

// Exact timing: what is due goes at once, later events within the bound go to
// the kit with their tick and are stored only when currentTime reaches them,
// merged in time order with the events released meanwhile.
TEST(OutputQueue, ExactSendDueHandsLaterEventsAndStoresThemWhenReached) {
  VirtualOut out;
  kit::Handle clock = 0;
  ASSERT_EQ(out.kit.OPENSYNC(&clock, out.window, 0, 10), 0);
  out.kit.STARTSYNC(clock);
  OutputQueue q;
  for (const auto& [time, key] :
       std::vector<std::pair<int, int>>{{0, 60}, {50, 61}, {50, 62}, {150, 63}, {30, 64}})
    q.queueEvent(ev(time, key));
  RecordingStore store;
  q.sendDue(out.kit, out.port, 0, 100, store, true);
  EXPECT_EQ(store.data1(), (std::vector<int>{60}));
  EXPECT_EQ(out.kit.atTickPending(), 3);
  EXPECT_EQ(pendingTimes(q), (std::vector<std::int32_t>{150}));

  q.queueEvent(ev(40, 65));  // queued late, between handed ones
  out.kit.advanceTicks(45);
  q.sendDue(out.kit, out.port, 45, 100, store, true);
  EXPECT_EQ(store.data1(), (std::vector<int>{60, 64, 65}));
  out.kit.advanceTicks(15);
  q.sendDue(out.kit, out.port, 60, 100, store, true);  // 61, 62 stored; 63 handed
  EXPECT_EQ(store.data1(), (std::vector<int>{60, 64, 65, 61, 62}));
  EXPECT_TRUE(pendingTimes(q).empty());
  ASSERT_NE(q.firstHanded(), nullptr);
  EXPECT_EQ(q.firstHanded()->event.time, 150);
  out.kit.advanceTicks(100);
  q.storeHanded(store);  // the end of a run: the rest is stored at its own time
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(store.times(), (std::vector<std::int32_t>{0, 30, 40, 50, 50, 150}));

  std::vector<std::vector<int>> sent;
  for (const kit::MidiEvent& e : out.kit.sent())
    if (e.status == 0x90) sent.push_back({int(e.time), e.data1});
  EXPECT_EQ(sent, (std::vector<std::vector<int>>{
                      {0, 60}, {30, 64}, {45, 65}, {50, 61}, {50, 62}, {150, 63}}));

  // Handed events are stored when reached also by a flush without exact
  // timing (the mode switched off during a take); discardPending drops them.
  q.queueEvent(ev(200, 66));
  q.queueEvent(ev(250, 67));
  q.sendDue(out.kit, out.port, 160, 100, store, true);
  q.sendDue(out.kit, out.port, 200, 0, store);
  EXPECT_EQ(store.data1().back(), 66);
  q.discardPending();
  EXPECT_TRUE(q.empty());
}

// A sink that takes everything and counts it.
class TakingSink final : public kit::OutputSink {
 public:
  std::int32_t send(const kit::MidiEvent&, std::uint64_t, std::uint64_t) override {
    ++now;
    return 0;
  }
  std::int32_t sendAt(const kit::MidiEvent&, std::uint64_t, std::uint64_t) override {
    ++at;
    return 0;
  }
  bool waitSpace(int) override { return false; }
  int now = 0;
  int at = 0;
};

// The events waiting in the kit at their tick have a pool of their own: an
// echo's repeats far beyond kPoolSize are all handed while the pending pool
// keeps its room, and past the handed pool the rest waits pending.
TEST(OutputQueue, HandedEventsHaveAPoolOfTheirOwn) {
  OutputQueue q;
  TakingSink sink;
  RecordingStore store;
  constexpr int kBatches = 6;  // 9000 events: more than either pool
  constexpr int kEvents = kBatches * OutputQueue::kPoolSize;
  for (int batch = 0; batch < kBatches; ++batch) {
    for (int i = 0; i < OutputQueue::kPoolSize; ++i)
      q.queueEvent(ev(1000 + batch * OutputQueue::kPoolSize + i));
    q.sendDue(sink, 0, 100000, store, true);
    EXPECT_EQ(q.overflowed(), 0u);
  }
  EXPECT_EQ(sink.at, OutputQueue::kHandedPoolSize);
  EXPECT_EQ(static_cast<int>(pendingTimes(q).size()), kEvents - OutputQueue::kHandedPoolSize);
  EXPECT_TRUE(store.stored.empty());
  q.sendDue(sink, 20000, 0, store, true);  // every one reached: stored, the rest sent
  EXPECT_EQ(static_cast<int>(store.stored.size()), kEvents);
  EXPECT_EQ(sink.now, kEvents - OutputQueue::kHandedPoolSize);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(store.times().front(), 1000);
  EXPECT_EQ(store.times().back(), 1000 + kEvents - 1);
}

}  // namespace
}  // namespace quavette::live
