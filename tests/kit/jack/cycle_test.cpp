// The JACK kit's period logic driven by fake periods, without a server: the
// bounds on a period's work (far events, tempo extremes, the caps on pulses
// and beats, the beats owed to a stalled program), MIDIOUTAT's order, the
// carry of a full buffer, a batch of many notes with one wake-up, the
// answers' frames; and the live path run inside the cycle (live::CyclePath):
// a batch answered at each note's own frame, the budget's fallback to the
// program and its share among a period's runs, the hand-over of the live state
// against the order of the input, exact timing, and a take equal to the
// offline run. Every period runs under the real-time guard: an allocation or
// a blocking or kernel-entering C library call from inside Cycle::run fails
// the test, and so does more than one wake-up write of the queue per period.
#include "kit/jack/cycle.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/virtual/virtual_kit.hpp"
#include "live/cycle_path.hpp"
#include "live/output_queue.hpp"
#include "shell/application.hpp"
#include "support/cycle_guard.hpp"
#include "support/effect_fixture.hpp"
#include "support/offline_take.hpp"
#include "transport/song_buffer.hpp"
#include "transport/take_notes.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "ui/message_queue.hpp"
#include "view/traffic_tap.hpp"

namespace quavette::kit::jack {
namespace {

// The guard itself: each kind of call it watches is recorded under its
// name when made inside the cycle, and the queue's wake-up is counted, not
// recorded; outside the cycle nothing is.
TEST(CycleGuard, RecordsEachWatchedCallInsideTheCycleAndCountsTheWakeUp) {
  ui::MessageQueue queue{4};
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  std::mutex mutex;
  std::condition_variable condition;
  const std::uint64_t one = 1;
  std::uint64_t got = 0;
  const struct {
    const char* name;
    std::function<void()> call;
    bool allocates = false;  // watched only where the guard keeps the malloc family
  } cases[] = {
      {"write", [&] { EXPECT_EQ(::write(pipeFds[1], &one, 1), 1); }},
      {"read", [&] { EXPECT_EQ(::read(pipeFds[0], &got, 1), 1); }},
      {"poll", [&] { ::poll(nullptr, 0, 0); }},
      {"nanosleep", [] { std::this_thread::sleep_for(std::chrono::nanoseconds(1)); }},
      {"usleep", [] { ::usleep(0); }},
      {"pthread_mutex_lock", [&] { std::lock_guard<std::mutex> lock(mutex); }},
      {"pthread_cond_signal", [&] { condition.notify_one(); }},
      {"syscall", [] { ::syscall(SYS_getpid); }},
      {"open", [] { ::close(::open("/dev/null", O_RDONLY)); }},
      {"mmap",
       [] {
         void* p = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         ::munmap(p, 4096);
       }},
      {"fprintf", [&] { std::fprintf(sink, "%d", 1); }},
      {"fwrite", [&] { std::fwrite("x", 1, 1, sink); }},
      {"operator new",
       [] {
         int* volatile p = new int(1);
         delete p;
       }},
      {"malloc",
       [] {
         void* volatile p = std::malloc(16);
         std::free(p);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.allocates && !quavette::testing::cycleGuardWatchesMalloc()) continue;
    quavette::testing::CycleGuard guard(queue.fd());
    c.call();
    const quavette::testing::CycleGuardReport report = guard.finish();
    EXPECT_GE(report.faults, 1);
    EXPECT_STREQ(report.first, c.name);
    EXPECT_EQ(report.wakeUps, 0u);
    c.call();  // outside: not recorded
    EXPECT_EQ(quavette::testing::CycleGuard(-1).finish().faults, 0);
  }
  {
    quavette::testing::CycleGuard guard(queue.fd());
    queue.wake();
    queue.wake();
    EXPECT_EQ(::write(queue.fd(), &one, 1), -1);  // not a wake-up: an eventfd takes 8 bytes
    const quavette::testing::CycleGuardReport report = guard.finish();
    EXPECT_EQ(report.faults, 0);
    EXPECT_EQ(report.wakeUps, 2u);
    EXPECT_EQ(report.wakeFaults, 1u);
  }
  std::fclose(sink);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

struct Written {
  std::uint64_t frame = 0;  // since the first period
  std::uint8_t size = 0;
  std::array<std::uint8_t, 3> bytes{};
};

// A period's buffers as arrays: input given before the run, output kept
// with its absolute frame; `room` messages fit into one period's output.
class FakePeriod final : public PeriodIo {
 public:
  struct In {
    std::uint32_t offset;
    std::array<std::uint8_t, 3> bytes;
  };

  FakePeriod() { out_.reserve(1 << 16); }

  std::uint32_t inputCount() override { return static_cast<std::uint32_t>(in_.size()); }
  bool input(std::uint32_t index, PeriodEvent* event) override {
    const In& e = in_[index];
    *event = PeriodEvent{e.offset, e.bytes.data(), e.bytes[0] >= 0xF8 ? 1u : 3u};
    return true;
  }
  bool write(std::uint32_t offset, const std::uint8_t* bytes, std::size_t size) override {
    if (writtenThisPeriod_ >= room || out_.size() == out_.capacity()) return false;
    ++writtenThisPeriod_;
    Written w;
    w.frame = start_ + offset;
    w.size = static_cast<std::uint8_t>(size);
    std::copy(bytes, bytes + size, w.bytes.begin());
    out_.push_back(w);
    return true;
  }

  // One period, under the real-time guard: nothing but the wake-up of
  // `wakeFd`'s queue, at most once.
  void run(Cycle& cycle, std::uint32_t frames, std::vector<In> input = {}) {
    in_ = std::move(input);
    writtenThisPeriod_ = 0;
    quavette::testing::CycleGuard guard(wakeFd);
    cycle.run(frames, *this);
    const quavette::testing::CycleGuardReport report = guard.finish();
    EXPECT_EQ(report.faults, 0) << "the cycle called " << (report.first ? report.first : "?")
                                << " (" << report.faults << " calls in all)";
    EXPECT_LE(report.wakeUps, 1u) << "the cycle woke the queue more than once";
    EXPECT_EQ(report.wakeFaults, 0u) << "the cycle wrote to the queue's eventfd";
    start_ += frames;
  }
  void runPeriods(Cycle& cycle, std::uint32_t count, std::uint32_t frames = 128) {
    for (std::uint32_t i = 0; i < count; ++i) run(cycle, frames);
  }

  std::vector<Written> with(std::uint8_t status) const {
    std::vector<Written> found;
    for (const Written& w : out_)
      if (w.bytes[0] == status) found.push_back(w);
    return found;
  }
  const std::vector<Written>& out() const { return out_; }
  std::size_t room = 1 << 16;
  int wakeFd = -1;  // the eventfd of the queue the cycle may wake

 private:
  std::vector<In> in_;
  std::vector<Written> out_;
  std::size_t writtenThisPeriod_ = 0;
  std::uint64_t start_ = 0;
};

struct CycleFixture : ::testing::Test {
  CycleFixture() {
    period.wakeFd = window.fd();
    cycle->setSampleRate(48000);
    cycle->clockWindow.store(&window);
    cycle->inputWindow.store(&window);
    cycle->outputWindow.store(&window);
    cycle->outputOpen.store(true);
    cycle->outputSync.store(true);
  }

  void command(Command c) { ASSERT_TRUE(cycle->commands.push(c)); }
  void tempo(std::uint32_t microsPerQuarter) {
    Command c;
    c.kind = Command::kTempo;
    c.value = microsPerQuarter;
    command(c);
  }
  // STARTSYNC: the clock starts at frame 0 of the next period, which
  // frameAtStart names.
  void start(std::uint32_t atGeneration = 0) {
    Command c;
    c.kind = Command::kStart;
    c.atGeneration = atGeneration;
    command(c);
    period.run(*cycle, 128);
  }
  static constexpr std::uint64_t frameAtStart = 128;

  std::vector<ui::Message> messages() {
    std::vector<ui::Message> got;
    while (const auto m = window.take()) got.push_back(*m);
    return got;
  }
  static int count(const std::vector<ui::Message>& got, std::uint32_t id) {
    return static_cast<int>(
        std::count_if(got.begin(), got.end(), [&](const ui::Message& m) { return m.id == id; }));
  }
  // How many wake-ups the queue's fd holds (and clears them).
  std::uint64_t wakeUps() {
    std::uint64_t n = 0;
    return ::read(window.fd(), &n, sizeof n) == sizeof n ? n : 0;
  }

  ui::MessageQueue window{64};
  std::unique_ptr<Cycle> cycle = std::make_unique<Cycle>();
  FakePeriod period;
};

TEST_F(CycleFixture, EventsDueFarAheadNeverWrapIntoThePeriod) {
  start();
  // 85,899,364 ticks at 50 frames a tick is 2^32 frames and a little:
  // compared in 32 bits its wait wrapped into the first period.
  for (const std::uint64_t tick : {std::uint64_t{85'899'364}, std::uint64_t{1} << 40}) {
    TimedEvent event;
    event.tick = tick;
    event.event = MidiEvent{0, 0x90, 60, 100, 0};
    ASSERT_TRUE(cycle->timed.push(event));
  }
  period.runPeriods(*cycle, 100);
  EXPECT_TRUE(period.with(0x90).empty());
  // Only the clock's own: Start, and a pulse every 1000 frames.
  EXPECT_EQ(period.with(0xFA).size(), 1u);
  EXPECT_EQ(period.with(0xF8).size(), 13u);
  EXPECT_EQ(cycle->pulsesSkipped.load(), 0u);
  EXPECT_EQ(cycle->timed.size(), 2u);
}

TEST_F(CycleFixture, TempoIsHeldWithinItsRangeSoPulsesPerSecondAreBounded) {
  const struct {
    std::uint32_t asked;
    std::uint32_t held;
    std::size_t pulsesInASecond;
  } cases[] = {
      {1, 60000, 400},  // 1000 per minute: a pulse every 120 frames
      {60000, 60000, 400},   {500000, 500000, 48},
      {6000000, 6000000, 4}, {0xFFFFFFFFu, 6000000, 4},  // 10 per minute: every 12000 frames
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    cycle = std::make_unique<Cycle>();
    period = FakePeriod();
    cycle->setSampleRate(48000);
    cycle->outputOpen.store(true);
    cycle->outputSync.store(true);
    tempo(c.asked);
    start();
    EXPECT_EQ(cycle->tempo.load(), c.held);
    period.runPeriods(*cycle, 375);  // 48000 frames
    EXPECT_EQ(period.with(0xF8).size(), c.pulsesInASecond);
    EXPECT_EQ(cycle->pulsesSkipped.load(), 0u);
  }
}

TEST_F(CycleFixture, APeriodHandlesAtMostItsCapOfPulsesAndBeatsAndSkipsTheRest) {
  tempo(60000);  // a pulse every 120 frames, a beat every 2880
  start();
  period.run(*cycle, 65536);  // 547 pulses and 22 beats are due
  EXPECT_EQ(period.with(0xF8).size(), kMaxPulsesPerPeriod);
  EXPECT_EQ(cycle->pulsesSkipped.load(), 547u - kMaxPulsesPerPeriod);
  EXPECT_EQ(cycle->beatsSkipped.load(), 22u - kMaxBeatsPerPeriod);
  EXPECT_EQ(count(messages(), kit::kBeatMessage), static_cast<int>(kMaxBeatsPerPeriod));
  // The next period starts in time: pulse 547 at frame 65640.
  period.run(*cycle, 128);
  const std::vector<Written> pulses = period.with(0xF8);
  ASSERT_EQ(pulses.size(), kMaxPulsesPerPeriod + 1);
  EXPECT_EQ(pulses.back().frame, frameAtStart + 547 * 120);
}

// A program that stops taking its messages is owed at most kMaxBeatsOwed
// beats: the rest are skipped and counted, so that it is not flooded when it
// takes again; then it receives the owed ones, and nothing else is lost.
// Held against a program with room for every beat.
TEST(CycleBeats, AProgramThatStallsIsOwedAtMostItsCapOfBeats) {
  struct Seen {
    int atStall = 0, received = 0;
    std::uint64_t skippedAtStall = 0, skipped = 0;
  };
  const auto play = [](std::size_t room) {
    ui::MessageQueue queue{room};
    Cycle cycle;
    FakePeriod period;
    period.wakeFd = queue.fd();
    cycle.setSampleRate(48000);
    cycle.clockWindow.store(&queue);
    cycle.outputOpen.store(true);
    Command tempo;
    tempo.kind = Command::kTempo;
    tempo.value = 60000;  // a beat every 2880 frames
    Command start;
    start.kind = Command::kStart;
    EXPECT_TRUE(cycle.commands.push(tempo) && cycle.commands.push(start));
    Seen seen;
    const auto take = [&] {
      while (const auto m = queue.take()) seen.received += m->id == kit::kBeatMessage;
    };
    for (int i = 0; i < 2000; ++i) period.run(cycle, 128);  // about 89 beats, none taken
    take();
    seen.atStall = seen.received;
    seen.skippedAtStall = cycle.beatsSkipped.load();
    for (int i = 0; i < 100; ++i) {  // taken after every period
      period.run(cycle, 128);
      take();
    }
    seen.skipped = cycle.beatsSkipped.load();
    return seen;
  };
  const Seen all = play(4096);
  const Seen stalled = play(2);
  ASSERT_GT(all.atStall, static_cast<int>(2 + kMaxBeatsOwed));  // the stall outlasts the cap
  EXPECT_EQ(all.skipped, 0u);
  ASSERT_GE(stalled.atStall, 1);  // what the queue had room for
  EXPECT_EQ(stalled.skippedAtStall,
            static_cast<std::uint64_t>(all.atStall - stalled.atStall) - kMaxBeatsOwed);
  EXPECT_EQ(stalled.skipped, stalled.skippedAtStall);
  EXPECT_EQ(static_cast<std::uint64_t>(stalled.received) + stalled.skipped,
            static_cast<std::uint64_t>(all.received));
}

TEST_F(CycleFixture, MidiOutAtPlaysByTickAndEqualTicksInTheOrderGiven) {
  cycle->outputSync.store(false);
  struct Expected {
    std::uint64_t tick;
    int index;
  };
  std::vector<Expected> expected;
  for (int i = 0; i < 2000; ++i) {
    TimedEvent event;
    event.tick = static_cast<std::uint64_t>((i * 37) % 50);
    event.generation = 1;
    event.event = MidiEvent{0, 0x90, static_cast<std::uint8_t>(i & 0x7F),
                            static_cast<std::uint8_t>(1 + (i >> 7)), 0};
    ASSERT_TRUE(cycle->atTick.push(event));
    expected.push_back({event.tick, i});
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Expected& a, const Expected& b) { return a.tick < b.tick; });
  start(1);
  period.runPeriods(*cycle, 20);
  const std::vector<Written> notes = period.with(0x90);
  ASSERT_EQ(notes.size(), expected.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].frame, frameAtStart + expected[i].tick * 50) << i;
    EXPECT_EQ(notes[i].bytes[1] | (notes[i].bytes[2] - 1) << 7, expected[i].index) << i;
  }
  EXPECT_EQ(cycle->atRetired.load(), 2000u);
}

TEST_F(CycleFixture, AFullBufferCarriesTheRestToTheNextPeriodsInOrder) {
  period.room = 4;
  for (std::uint8_t key = 0; key < 10; ++key) {
    Command send;
    send.kind = Command::kSend;
    send.asap = true;
    send.size = 3;
    send.bytes[0] = 0x90;
    send.bytes[1] = key;
    send.bytes[2] = 100;
    command(send);
  }
  period.runPeriods(*cycle, 3);
  const std::vector<Written>& out = period.out();
  ASSERT_EQ(out.size(), 10u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].bytes[1], i);
    EXPECT_EQ(out[i].frame, i < 4 ? 0u : i < 8 ? 128u : 256u) << i;
  }
  EXPECT_EQ(cycle->outputCarried.load(), 6u);
  EXPECT_EQ(cycle->outputDropped.load(), 0u);
}

TEST_F(CycleFixture, ABatchOfManyNotesInOnePeriodIsQueuedInOrderWithOneWakeUp) {
  cycle->inputOpen.store(true);
  cycle->inputStarted.store(true);
  start();
  wakeUps();
  messages();
  std::vector<FakePeriod::In> batch;
  for (std::uint32_t i = 0; i < 300; ++i)
    batch.push_back({i * 128 / 300, {0x90, static_cast<std::uint8_t>(i & 0x7F), 100}});
  period.run(*cycle, 128, batch);
  ASSERT_EQ(cycle->input.size(), 300u);
  for (std::uint32_t i = 0; i < 300; ++i) {
    const InputRecord* record = cycle->input.front();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->event.data1, i & 0x7F);
    EXPECT_EQ(record->frame, frameAtStart + i * 128 / 300);
    cycle->input.pop();
  }
  // One 963 per record up to the bound on waiting ones, and one wake-up.
  EXPECT_EQ(count(messages(), kit::kMidiInputMessage), static_cast<int>(kMaxInputWakeUps));
  EXPECT_EQ(wakeUps(), 1u);
  EXPECT_EQ(cycle->inputDropped.load(), 0u);
}

TEST_F(CycleFixture, AnswersLeaveAtTheirFrameAndALateOneAtTheFirstFreeFrameCounted) {
  cycle->outputSync.store(false);
  const struct {
    std::uint32_t frame;  // the frame each is due at
    std::uint64_t leaves;
  } answers[] = {{130, 130}, {200, 200}, {250, 250}, {100, 250}};  // the last: due before
  period.run(*cycle, 128);                                         // frames 0..127
  for (const auto& a : answers) {
    Command send;
    send.kind = Command::kSend;
    send.size = 3;
    send.bytes[0] = 0x90;
    send.bytes[1] = static_cast<std::uint8_t>(a.frame & 0x7F);
    send.bytes[2] = 1;
    send.frame = a.frame;
    command(send);
  }
  period.runPeriods(*cycle, 2);  // frames 128..255, 256..383
  const std::vector<Written> notes = period.with(0x90);
  ASSERT_EQ(notes.size(), std::size(answers));
  for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i].frame, answers[i].leaves);
  EXPECT_EQ(cycle->lateAnswers.load(), 1u);
}

// ---- the live path inside the cycle ----

// The song's two sides as one preallocated list: nothing allocates in a run.
class ArrayStore final : public live::InputStore, public live::OutputStore {
 public:
  struct Item {
    bool input;
    std::uint8_t status, data1;
    std::int64_t time;
  };
  void storeInput(const MidiEvent& bytes, std::uint32_t currentTime) override {
    if (count < items.size()) items[count++] = {true, bytes.status, bytes.data1, currentTime};
  }
  void storeOutput(const MidiEvent& bytes, std::int32_t time) override {
    if (count < items.size()) items[count++] = {false, bytes.status, bytes.data1, time};
  }
  std::array<Item, 4096> items{};
  std::size_t count = 0;
};

// The program's side of the hand-over, as the application plays it: the
// records the cycle queued for MIDIIN, taken in order.
struct LiveFixture : CycleFixture {
  explicit LiveFixture(const std::string& effect) {
    cycle->inputOpen.store(true);
    cycle->inputStarted.store(true);
    if (!fx.load("# test\n" + effect)) ADD_FAILURE() << fx.message();
    fx.m().saveInput = 1;
    path = std::make_unique<live::CyclePath>(parts(), fx.host);
    cycle->live.store(path.get());
    cycle->lendLive();
  }
  live::InputParts parts() { return {kit, 0, 0, *fx.engine, livePath, queue, store, store}; }
  std::vector<int> queuedForMidiIn() {
    std::vector<int> keys;
    while (const InputRecord* r = cycle->input.front()) {
      keys.push_back(r->event.data1);
      cycle->input.pop();
    }
    return keys;
  }
  static FakePeriod::In note(std::uint32_t offset, int key) {
    return {offset, {0x90, static_cast<std::uint8_t>(key), 100}};
  }

  testing::EffectFixture fx;
  VirtualMidiKit kit;  // the program's kit: not reached from the cycle
  live::LivePath livePath;
  live::OutputQueue queue;
  ArrayStore store;
  std::unique_ptr<live::CyclePath> path;
};

struct Transposing : LiveFixture {
  Transposing() : LiveFixture("LABEL MAIN\nNOTE+= 5\nOUTMIDI") {}
};

// 300 notes in one period: each is stored and answered, in order, at its own
// frame (0 added frames); nothing waits for MIDIIN, nothing is posted.
TEST_F(Transposing, ABatchInOnePeriodIsAnsweredAtEachNotesFrame) {
  start();
  messages();
  std::vector<FakePeriod::In> batch;
  for (std::uint32_t i = 0; i < 300; ++i)
    batch.push_back(note(i * 128 / 300, static_cast<int>(20 + i % 100)));
  period.run(*cycle, 128, batch);
  const std::vector<Written> answers = period.with(0x90);
  ASSERT_EQ(answers.size(), 300u);
  for (std::uint32_t i = 0; i < 300; ++i) {
    EXPECT_EQ(answers[i].frame, frameAtStart + i * 128 / 300) << i;
    EXPECT_EQ(answers[i].bytes[1], 25 + i % 100) << i;
  }
  ASSERT_EQ(store.count, 600u);  // each note stored, then its answer
  for (std::size_t i = 0; i < 600; ++i) EXPECT_EQ(store.items[i].input, i % 2 == 0) << i;
  EXPECT_EQ(cycle->input.size(), 0u);
  EXPECT_EQ(count(messages(), kit::kMidiInputMessage), 0);
  EXPECT_EQ(path->handled(), 300u);
  EXPECT_FALSE(cycle->reclaimLive(false, 0));  // the cycle holds it
}

// The cycle, owning the machine, publishes the chosen key definition's
// values after each record it handles.
struct Counting : LiveFixture {
  Counting()
      : LiveFixture(
            "LABEL MAIN\nV=NOTE 5\nOUTMIDI\nLABEL PICK\nEND\nKEYDEF C D PICK Pick Last 5 0") {}
};

TEST_F(Counting, EachRecordHandledPublishesTheChosenKeyDefinitionsValues) {
  engine::ParameterSnapshot snapshot;
  snapshot.select(0);
  path->publishParameters(&snapshot);
  start();
  messages();
  period.run(*cycle, 128, {note(10, 60), note(20, 67)});
  engine::ParameterSnapshot::Values v;
  ASSERT_TRUE(snapshot.read(v));
  EXPECT_EQ(v.publishes, 2u);
  ASSERT_EQ(v.count, 1);
  EXPECT_EQ(v.variables[0], 5);
  EXPECT_EQ(v.values[0], 67.0f);
}

// Note 64 runs to the run's bound: more than the period's budget. Its run is
// undone in the cycle and given back with its record; it and the rest of
// its period take the program's path, in order, counted; the notes before
// it were answered at their frames. Lent again, the cycle answers at once.
struct Runaway : LiveFixture {
  Runaway()
      : LiveFixture(
            "LABEL MAIN\nOUTMIDI\nNOTE< 64\nEND\nNOTE> 64\nEND\nLABEL SPIN\nV+= 2 1\nGOTO SPIN") {}
};

TEST_F(Runaway, ARunBeyondTheBudgetIsUndoneAndGivenBackWithTheRestOfItsPeriod) {
  start();
  messages();
  period.run(*cycle, 128, {note(10, 60), note(20, 61), note(30, 64), note(40, 62), note(50, 63)});
  std::vector<int> answered;
  for (const Written& w : period.with(0x90)) answered.push_back(w.bytes[1]);
  EXPECT_EQ(answered, (std::vector<int>{60, 61}));
  EXPECT_EQ(cycle->lateInCycle.load(), 3u);
  EXPECT_EQ(fx.var(2), 0.0f);                 // the undone run left nothing in the machine
  ASSERT_TRUE(cycle->reclaimLive(false, 0));  // the program's
  EXPECT_EQ(count(messages(), kit::kMidiInputMessage), 3);  // one for each record given
  const live::GivenBack given = path->takeGivenBack();
  ASSERT_EQ(given.kind, live::GivenBack::kEntry);
  EXPECT_EQ(given.entry.entry.event.data1, 64);
  EXPECT_EQ(given.entry.arrival & 0xFFFFFFFFu,
            frameAtStart + 30);  // the frame answers are timed from
  EXPECT_NE(given.entry.arrival >> 32, 0u);
  EXPECT_EQ(queuedForMidiIn(), (std::vector<int>{62, 63}));
  // The program makes the whole run, without the cycle's cap: it stops at
  // its bound, reported once, and its answer is kept.
  live::runEntry(parts(), given.entry.entry);
  EXPECT_EQ(fx.host.stops.size(), 1u);
  EXPECT_GT(fx.var(2), 0.0f);
  EXPECT_EQ(path->takeGivenBack().kind, live::GivenBack::kNothing);

  cycle->lendLive();
  period.run(*cycle, 128, {note(7, 65)});
  ASSERT_EQ(period.with(0x90).size(), 3u);
  EXPECT_EQ(period.with(0x90).back().frame, frameAtStart + 128 + 7);
  EXPECT_EQ(cycle->lateInCycle.load(), 3u);
}

// Each note runs about 15,000 instructions, too few to be timed, so the
// budget stays the build's: one run fits a period's budget, a hundred do
// not. The runs of a period share it: the first notes are answered at their
// frames, the one that no longer fits and every note after it are given
// back in order and counted; the next period has the whole budget again.
struct Working : LiveFixture {
  Working() : LiveFixture("LABEL MAIN\nV= 1 0\nLABEL L\nV+= 1 1\nV< 1 5000\nGOTO L\nOUTMIDI") {}
};

TEST_F(Working, TheRunsOfAPeriodShareItsBudgetAndTheNextPeriodHasItAgain) {
  start();
  messages();
  constexpr int kNotes = 100;
  std::vector<FakePeriod::In> batch;
  for (int i = 0; i < kNotes; ++i) batch.push_back(note(static_cast<std::uint32_t>(i), 20 + i));
  period.run(*cycle, 128, batch);
  const std::vector<Written> answered = period.with(0x90);
  ASSERT_GE(answered.size(), 1u);
  ASSERT_LT(answered.size(), static_cast<std::size_t>(kNotes));
  const int fitted = static_cast<int>(answered.size());
  for (int i = 0; i < fitted; ++i) {
    EXPECT_EQ(answered[static_cast<std::size_t>(i)].bytes[1], 20 + i) << i;
    EXPECT_EQ(answered[static_cast<std::size_t>(i)].frame, frameAtStart + static_cast<unsigned>(i));
  }
  EXPECT_EQ(cycle->lateInCycle.load(), static_cast<std::uint64_t>(kNotes - fitted));
  ASSERT_TRUE(cycle->reclaimLive(false, 0));
  const live::GivenBack given = path->takeGivenBack();
  ASSERT_EQ(given.kind, live::GivenBack::kEntry);
  EXPECT_EQ(given.entry.entry.event.data1, 20 + fitted);
  std::vector<int> rest;
  for (int i = fitted + 1; i < kNotes; ++i) rest.push_back(20 + i);
  EXPECT_EQ(queuedForMidiIn(), rest);
  live::runEntry(parts(), given.entry.entry);

  cycle->lendLive();
  std::vector<FakePeriod::In> next;
  for (int i = 0; i < fitted; ++i) next.push_back(note(static_cast<std::uint32_t>(i), 20 + i));
  period.run(*cycle, 128, next);
  EXPECT_EQ(period.with(0x90).size(), 2u * static_cast<std::size_t>(fitted));
  EXPECT_EQ(period.with(0x90).back().frame, frameAtStart + 128 + static_cast<unsigned>(fitted - 1));
  EXPECT_EQ(cycle->lateInCycle.load(), static_cast<std::uint64_t>(kNotes - fitted));
}

// The program takes the state back for a command: the cycle gives it back at
// its next period's start, so what came before was the cycle's and what
// comes after queues for MIDIIN in order; lent again, the cycle takes it only
// once the program has taken every queued record.
TEST_F(Transposing, TheStateChangesHandsBetweenPeriodsInTheOrderOfTheInput) {
  start();
  period.run(*cycle, 128, {note(5, 60)});
  EXPECT_EQ(period.with(0x90).size(), 1u);
  std::atomic<bool> back{false};
  std::thread program([&] { back = cycle->reclaimLive(true, 5000); });
  while (!back) period.run(*cycle, 128);  // the command waits for a period's start
  program.join();
  period.run(*cycle, 128, {note(5, 61), note(6, 62)});
  cycle->lendLive();  // with 61 and 62 still queued
  period.run(*cycle, 128, {note(5, 63)});
  EXPECT_EQ(period.with(0x90).size(), 1u);  // none answered in the cycle since
  EXPECT_EQ(queuedForMidiIn(), (std::vector<int>{61, 62, 63}));
  ASSERT_TRUE(cycle->reclaimLive(false, 0));  // not taken: the queue was not empty
  cycle->lendLive();
  period.run(*cycle, 128, {note(9, 64)});
  ASSERT_EQ(period.with(0x90).size(), 2u);
  EXPECT_EQ(period.with(0x90).back().bytes[1], 69);
  EXPECT_EQ(cycle->lateInCycle.load(), 0u);  // a command's wait is not counted
}

// A kit around the fake cycle: the live state's token only.
class TokenKit final : public MidiKit {
 public:
  explicit TokenKit(Cycle& cycle) : cycle_(&cycle) {}
  std::string_view backendName() const override { return "token"; }
  int GETMIDIINDESCRIPTION(int, char (&)[kDeviceNameSize]) override { return 0; }
  int GETMIDIOUTDESCRIPTION(int, char (&)[kDeviceNameSize]) override { return 0; }
  std::string errorText(std::int32_t) const override { return {}; }
  std::int32_t OPENSYNC(Handle*, ui::MessageQueue&, int, int) override { return 0; }
  void CLOSESYNC(Handle*) override {}
  void STARTSYNC(Handle) override {}
  void STOPSYNC(Handle) override {}
  void SETTEMPO(Handle, std::uint32_t) override {}
  std::uint32_t GETTEMPO(Handle) const override { return 0; }
  void SETRESOLUTION(Handle, std::uint16_t) override {}
  std::uint16_t GETRESOLUTION(Handle) const override { return 0; }
  void SETSTARTFRAME(Handle, std::uint32_t) override {}
  std::int32_t OPENMIDIIN(Handle*, ui::MessageQueue&, int, Handle, std::uint32_t) override {
    return 0;
  }
  std::int32_t OPENMIDIOUT(Handle*, ui::MessageQueue&, int, Handle, std::uint32_t) override {
    return 0;
  }
  void CLOSEMIDIIN(Handle*) override {}
  void CLOSEMIDIOUT(Handle*) override {}
  void STARTMIDIIN(Handle) override {}
  void STOPMIDIIN(Handle) override {}
  void RESETMIDIOUT(Handle) override {}
  void SETMIDIINFILTERS(Handle, std::uint32_t) override {}
  void SETMIDIOUTFILTERS(Handle, std::uint32_t) override {}
  std::uint32_t GETMIDIINFILTERS(Handle) const override { return 0; }
  std::uint32_t GETMIDIOUTFILTERS(Handle) const override { return 0; }
  bool MIDIIN(Handle, MidiEvent*) override { return false; }
  std::int32_t MIDIOUT(Handle, const MidiEvent&) override { return 0; }
  bool waitOutputSpace(Handle, int) override { return false; }
  std::uint64_t droppedInput() const override { return 0; }
  bool attachLive(Handle, Handle, CycleLive* live) override {
    cycle_->live.store(live, std::memory_order_release);
    return live != nullptr;
  }
  void lendLive() override { cycle_->lendLive(); }
  bool reclaimLive(bool wait) override { return cycle_->reclaimLive(wait, 5000); }

 private:
  Cycle* cycle_;
};

// With the monitor's tap on the kit the live path still runs in the cycle:
// each record the cycle hands in, then its answer, reaches the tap's ring in
// order, posted from the cycle without an allocation, each record with a
// stamp of its own (two at one frame, a chord, too); a clock call of the
// program's while the cycle holds the state waits for it to be given back,
// so the ring never has two producers at once.
struct Tapped : Transposing {
  Tapped() : tap(std::make_unique<TokenKit>(*cycle)) {
    EXPECT_TRUE(tap.attachLive(1, 2, path.get()));
    tap.lendLive();
  }
  std::vector<view::TrafficEntry> entries() {
    std::vector<view::TrafficEntry> got;
    while (const view::TrafficEntry* e = tap.ring().front()) {
      got.push_back(*e);
      tap.ring().pop();
    }
    return got;
  }
  view::TrafficTap tap;
};

TEST_F(Tapped, TheCyclePostsEachRecordThenItsAnswerAndTheProgramWaitsForTheState) {
  using Kind = view::TrafficEntry::Kind;
  start();
  period.run(*cycle, 128, {note(10, 60), note(20, 61), note(20, 62)});
  ASSERT_EQ(period.with(0x90).size(), 3u);
  EXPECT_EQ(cycle->input.size(), 0u);  // none took MIDIIN's way
  const std::vector<view::TrafficEntry> got = entries();
  ASSERT_EQ(got.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) {
    const view::TrafficEntry& in = got[2 * i];
    const view::TrafficEntry& answer = got[2 * i + 1];
    EXPECT_EQ(in.kind, Kind::In) << i;
    EXPECT_EQ(in.record.data1, 60 + i) << i;
    EXPECT_NE(in.arrival, 0u) << i;
    EXPECT_EQ(answer.kind, Kind::Answer) << i;
    EXPECT_EQ(answer.record.data1, 65 + i) << i;
    EXPECT_EQ(answer.arrival, in.arrival) << i;  // it stands under its input
  }
  EXPECT_LT(got[0].arrival, got[2].arrival);
  EXPECT_LT(got[2].arrival, got[4].arrival);
  EXPECT_EQ(got[2].arrival & 0xFFFFFFFFu, got[4].arrival & 0xFFFFFFFFu);  // one frame

  std::atomic<bool> done{false};
  std::thread program([&] {
    tap.SETTEMPO(1, 400000);
    done = true;
  });
  while (!done) period.run(*cycle, 128);  // it waits for a period's start
  program.join();
  EXPECT_TRUE(cycle->reclaimLive(false, 0));  // the program's since
  const std::vector<view::TrafficEntry> after = entries();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].kind, Kind::Tempo);
  EXPECT_EQ(after[0].arrival, 400000u);
  EXPECT_FALSE(tap.attachLive(1, 2, nullptr));
}

// Exact timing in the cycle: the answer leaves at the note's frame, the
// repeat 120 ticks later waits in the cycle's heap and leaves on its own
// frame, and the take stores it once the clock's time-only records reach it.
struct Echoing : LiveFixture {
  Echoing() : LiveFixture("LABEL MAIN\nOUTMIDI\nTIME+= 120\nOUTMIDI") {}
};

TEST_F(Echoing, ARepeatLeavesOnItsOwnFrameAndIsStoredWhenReached) {
  livePath.exactTiming = true;
  livePath.lookAhead = 100;  // as Record Start sets it
  cycle->inputPulses.store(true);
  start();  // 500000 us a quarter, 480 ticks: 50 frames a tick from frame 128
  period.run(*cycle, 128, {note(110, 60)});  // frame 238: tick 2
  for (int i = 0; i < 60; ++i) period.run(*cycle, 128);
  std::vector<std::uint64_t> frames;
  for (const Written& w : period.with(0x90)) frames.push_back(w.frame);
  EXPECT_EQ(frames, (std::vector<std::uint64_t>{238, 128 + 122 * 50}));
  ASSERT_EQ(store.count, 3u);
  EXPECT_EQ(store.items[0].time, 2);  // the note
  EXPECT_EQ(store.items[1].time, 2);  // its answer
  EXPECT_FALSE(store.items[2].input);
  EXPECT_EQ(store.items[2].time, 122);  // the repeat, at its own time
  EXPECT_EQ(cycle->input.size(), 0u);
}

// The repeat is handed to the cycle's heap in a later turn (a clock pulse's)
// than its note's: the monitor's tap gets it with the note's stamp, late.
TEST_F(Echoing, TheTapGetsTheRepeatWithItsNotesStamp) {
  using Kind = view::TrafficEntry::Kind;
  livePath.exactTiming = true;
  livePath.lookAhead = 100;
  cycle->inputPulses.store(true);
  view::TrafficTap tap(std::make_unique<TokenKit>(*cycle));
  ASSERT_TRUE(tap.attachLive(1, 2, path.get()));
  tap.lendLive();
  start();
  period.run(*cycle, 128, {note(110, 60)});
  for (int i = 0; i < 60; ++i) period.run(*cycle, 128);
  std::uint64_t noteStamp = 0;
  std::vector<view::TrafficEntry> answers;
  while (const view::TrafficEntry* e = tap.ring().front()) {
    if (e->kind == Kind::In && e->record.status == 0x90) noteStamp = e->arrival;
    if (e->kind == Kind::Answer || e->kind == Kind::OutAt) answers.push_back(*e);
    tap.ring().pop();
  }
  ASSERT_NE(noteStamp, 0u);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].kind, Kind::Answer);  // at once, in the note's own turn
  EXPECT_EQ(answers[0].arrival, noteStamp);
  EXPECT_FALSE(answers[0].late);
  EXPECT_EQ(answers[1].kind, Kind::OutAt);
  EXPECT_EQ(answers[1].record.time, 122u);
  EXPECT_EQ(answers[1].arrival, noteStamp);
  EXPECT_TRUE(answers[1].late);
  // The program detaches the tap's side (taking the state back at a period's start).
  std::atomic<bool> done{false};
  std::thread program([&] {
    tap.attachLive(1, 2, nullptr);
    done = true;
  });
  while (!done) period.run(*cycle, 128);
  program.join();
}

// A take played in the cycle with exact timing gives the song the offline
// run gives over the same input (the table the program's path is held to in
// exact_timing_test): the same events at the same times, in the same order.
// Every shipped effect fits the cycle: the cycle takes every record and no
// answer falls back to the program. (The offline run has no clock, so an
// effect that plays on the beat is held to fitting only.)
TEST(LiveInCycleTake, EqualsTheOfflineRun) {
  using quavette::testing::Rows;
  const std::vector<quavette::testing::Played>& input = quavette::testing::kTakeInput;
  std::vector<std::string> shipped;
  for (const auto& entry : std::filesystem::directory_iterator(QUAVETTE_EXAMPLES_DIR))
    if (entry.path().extension() == ".mpl") shipped.push_back(entry.path().filename());
  std::sort(shipped.begin(), shipped.end());
  ASSERT_GE(shipped.size(), 2u);
  const std::set<std::string> onTheBeat = {"arpeggio.mpl", "metronome.mpl"};
  for (const std::string& name : shipped) {
    SCOPED_TRACE(name);
    const std::string path = std::string(QUAVETTE_EXAMPLES_DIR) + "/" + name;
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    struct Take : LiveFixture {
      explicit Take(const std::string& source) : LiveFixture(source) {}
      void TestBody() override {}
    } f(text.str());
    transport::SongBuffer song;
    f.path = std::make_unique<live::CyclePath>(
        live::InputParts{f.kit, 0, 0, *f.fx.engine, f.livePath, f.queue, song, song}, f.fx.host);
    f.cycle->live.store(f.path.get());
    f.cycle->inputPulses.store(true);
    // Record Start: the running values, INIT and what it plays at tick 0.
    f.livePath.exactTiming = true;
    f.livePath.lookAhead = 100;
    f.fx.engine->initEntry();
    f.queue.sendDue(f.kit, 0, 0, 0, song, true);
    f.start();  // 50 frames a tick from frame 128
    std::uint64_t frame = 128;
    std::size_t next = 0;
    while (next < input.size() || frame < 128 + 50ull * (1900 + 4000)) {
      std::vector<FakePeriod::In> in;
      for (; next < input.size() && 128 + 50ull * input[next].tick < frame + 128; ++next)
        in.push_back({static_cast<std::uint32_t>(128 + 50ull * input[next].tick - frame),
                      {input[next].status, input[next].data1, input[next].data2}});
      f.period.run(*f.cycle, 128, in);
      frame += 128;
    }
    EXPECT_FALSE(f.cycle->reclaimLive(false, 0));  // the cycle held the state to the end
    EXPECT_EQ(f.path->handled(), input.size());    // and took every record
    EXPECT_EQ(f.cycle->input.size(), 0u);
    EXPECT_EQ(f.cycle->lateInCycle.load(), 0u);  // nothing fell back for want of time
    if (onTheBeat.count(name) != 0) continue;
    // Record Stop: what was handed is stored, the notes left sounding end.
    f.queue.storeHanded(song);
    transport::endSoundingNotes(song, static_cast<std::int32_t>(f.livePath.currentTime));

    const Rows take = quavette::testing::songRows(song);
    ASSERT_FALSE(take.empty());
    EXPECT_EQ(take, quavette::testing::offlineTake(path, input, take.back()[0]));
  }
}

}  // namespace
}  // namespace quavette::kit::jack
