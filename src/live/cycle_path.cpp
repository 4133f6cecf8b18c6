#include "live/cycle_path.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "live/devices.hpp"

namespace quavette::live {

namespace {

// A run shorter than this is not timed: its fixed costs would hide the
// engine's speed.
constexpr std::int64_t kTimedRun = 20'000;

void copyText(char* to, std::size_t room, std::string_view text) {
  const std::size_t n = std::min(room - 1, text.size());
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

}  // namespace

CyclePath::CyclePath(const InputParts& parts, engine::EngineHost& programHost)
    : parts_(parts), programHost_(&programHost), copy_(std::make_unique<engine::EffectMachine>()) {}

void CyclePath::periodStart(const kit::CycleTurn&, std::uint32_t frames, std::uint32_t rate) {
  const double seconds = rate == 0 ? 0.0 : static_cast<double>(frames) / rate;
  budget_ = static_cast<std::int64_t>(0.5 * seconds * 1e9 / nanosPerInstruction_);
  used_ = 0;
}

// The most one record can append: its own store, every event the queue holds
// (a flush stores each), and the effect's outputs of the run.
bool CyclePath::songHasRoom() const {
  if (!watchSongRoom_) return true;
  const auto most = static_cast<std::uint32_t>(1 + parts_.queue.inUse() + engine::kEventCapacity);
  return parts_.inputs.room() > most;
}

template <typename Run>
bool CyclePath::runCapped(Run run, bool alwaysCopy) {
  engine::Engine& engine = parts_.engine;
  engine.capRuns(left());
  const bool mayCut = engine.capBinds() || alwaysCopy;
  if (mayCut) *copy_ = engine.machine;
  const std::int64_t before = engine.executedInstructions();
  const auto start = std::chrono::steady_clock::now();
  engine.setHost(*this);
  run();
  engine.setHost(*programHost_);
  const std::int64_t work = engine.executedInstructions() - before;
  used_ += work;
  if (work >= kTimedRun) {
    const double nanos = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count()) /
                         static_cast<double>(work);
    // Slower at once, faster only slowly and never below the build's
    // figure: a budget too large makes the cycle late for every client.
    nanosPerInstruction_ =
        nanos > nanosPerInstruction_
            ? std::min(nanos, 1000.0)
            : std::max(0.9 * nanosPerInstruction_ + 0.1 * nanos, kNanosPerInstruction);
  }
  const bool cut = engine.cutShort();
  engine.capRuns(-1);
  if (!cut && !beatEventsOverflowed_) return true;
  if (mayCut) {
    engine.machine = *copy_;
    return false;
  }
  return true;  // not reached: a run without a copy cannot be cut
}

kit::CycleLive::Taken CyclePath::record(const kit::CycleTurn& turn, const kit::MidiEvent& record) {
  if (!songHasRoom()) return Taken::kRefused;
  parts_.output = &turn.output();
  news_ = LiveNews{};
  OutputQueue& queue = parts_.queue;
  queue.beginBatch();
  const bool message = record.status != kit::kTimeOnlyStatus;
  if (message) queue.answering(turn.arrival());
  const InputEntry entry = prepareInput(parts_, record);
  if (entry.kind != InputEntry::kNone && !runCapped([&] { runEntry(parts_, entry); }, false)) {
    // Steps 1 to 3 stand (their output has left); the program makes the run.
    givenBack_ = GivenBack{GivenBack::kEntry, FirstEntry{entry, turn.arrival()}};
    queue.answering(0);
    return Taken::kPending;
  }
  queue.sendDue(turn.output(), parts_.live.currentTime, parts_.live.lookAhead, parts_.outputs,
                parts_.live.exactTiming);
  queue.answering(0);
  if (message) handled_.fetch_add(1, std::memory_order_relaxed);
  publish();
  commitNews(turn);
  return Taken::kHandled;
}

kit::CycleLive::Taken CyclePath::beat(const kit::CycleTurn& turn) {
  if (!songHasRoom()) return Taken::kRefused;
  news_ = LiveNews{};
  const std::int16_t beatCount = parts_.live.beatCount;
  beatEventCount_ = 0;
  beatEventsOverflowed_ = false;
  holdingBeatEvents_ = true;
  const bool stands = runCapped([&] { beatMessage(parts_.engine, parts_.live, nullptr, 0); }, true);
  holdingBeatEvents_ = false;
  if (!stands) {
    parts_.live.beatCount = beatCount;
    givenBack_ = GivenBack{GivenBack::kBeat, {}};
    return Taken::kPending;
  }
  for (std::size_t i = 0; i < beatEventCount_; ++i) parts_.queue.queueEvent(beatEvents_[i]);
  news_.beat = parts_.engine.machine.beat;
  publish();
  commitNews(turn);
  return Taken::kHandled;
}

void CyclePath::publish() {
  const engine::Engine& engine = parts_.engine;
  if (parameters_ != nullptr) parameters_->publish(engine.program, engine.machine);
  if (display_ != nullptr) display_->publish(engine.program, engine.machine);
}

void CyclePath::commitNews(const kit::CycleTurn& turn) {
  if (!news_.any()) return;
  newsRing_.push(news_);  // a program far behind misses display news only
  turn.tell();
}

void CyclePath::queueEvent(const engine::EventSlot& event) {
  if (!holdingBeatEvents_) {
    parts_.queue.queueEvent(event);
  } else if (beatEventCount_ < beatEvents_.size()) {
    beatEvents_[beatEventCount_++] = event;
  } else {
    beatEventsOverflowed_ = true;  // the program makes this beat's run
  }
}

void CyclePath::drawEffect() {
  news_.drawEffect = true;
}

void CyclePath::drawCommandNote(int field, std::string_view text) {
  const int f = field == 0 ? 0 : 1;
  copyText(news_.commandNote[f], sizeof news_.commandNote[f], text);
  news_.commandNotes = static_cast<std::uint8_t>(news_.commandNotes | (1 << f));
}

void CyclePath::runStopped(std::string_view message) {
  news_.stopped = true;
  copyText(news_.stopText, sizeof news_.stopText, message);
}

// The cycle is the snapshot's writer now: the values it publishes from
// this record on are the new key definition's.
void CyclePath::keyDefSelected(int keyDef) {
  news_.keyDef = static_cast<std::int16_t>(keyDef);
  if (parameters_ != nullptr) parameters_->select(keyDef);
}

GivenBack CyclePath::takeGivenBack() {
  const GivenBack given = givenBack_;
  givenBack_ = GivenBack{};
  return given;
}

bool CyclePath::takeNews(LiveNews* news) {
  LiveNews* front = newsRing_.front();
  if (front == nullptr) return false;
  *news = *front;
  newsRing_.pop();
  return true;
}

int CyclePath::lockInMemory(const void* songStorage, std::size_t songBytes) {
  int refused = 0;
  const auto lock = [&](const void* at, std::size_t bytes) {
    if (::mlock(at, bytes) != 0 && refused == 0) refused = errno;
  };
  lock(this, sizeof *this);
  lock(copy_.get(), sizeof *copy_);
  lock(&parts_.engine, sizeof parts_.engine);
  lock(&parts_.live, sizeof parts_.live);
  lock(parts_.queue.storage(), OutputQueue::kStorageBytes);
  lock(newsRing_.storage(), newsRing_.storageBytes());
  if (songStorage != nullptr) lock(songStorage, songBytes);
  if (display_ != nullptr) lock(display_, sizeof *display_);
  return refused;
}

}  // namespace quavette::live
