#include "kit/jack/cycle.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "kit/detail/held_notes.hpp"
#include "ui/message_queue.hpp"

namespace quavette::kit::jack {

using detail::shortMessageSize;

int Cycle::lockInMemory() {
  int refused = 0;
  const auto lock = [&](const void* at, std::size_t bytes) {
    if (::mlock(at, bytes) != 0 && refused == 0) refused = errno;
  };
  lock(this, sizeof *this);
  lock(commands.storage(), commands.storageBytes());
  lock(timed.storage(), timed.storageBytes());
  lock(atTick.storage(), atTick.storageBytes());
  lock(input.storage(), input.storageBytes());
  lock(carry.storage(), carry.storageBytes());
  return refused;
}

void Cycle::write(std::uint32_t offset, const std::uint8_t* bytes, std::uint8_t size) {
  if (size == 0) return;
  held.apply(bytes[0], size > 1 ? bytes[1] : 0, size > 2 ? bytes[2] : 0);
  if (!spilled && io->write(offset, bytes, size)) {
    messagesSent.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  spilled = true;
  CarriedMessage message;
  message.size = size;
  std::memcpy(message.bytes, bytes, size);
  if (carry.push(message)) {
    outputCarried.fetch_add(1, std::memory_order_relaxed);
  } else {
    outputDropped.fetch_add(1, std::memory_order_relaxed);
  }
}

void Cycle::writeSync(std::uint32_t offset, std::uint8_t status) {
  if (!outputOpen.load(std::memory_order_relaxed) || !outputSync.load(std::memory_order_relaxed) ||
      filterBlocks(outputFilter.load(std::memory_order_relaxed), status))
    return;
  write(offset, &status, 1);
}

void Cycle::releaseHeld(std::uint32_t offset) {
  held.releaseAll([&](int channel, int key) {
    const std::uint8_t off[3] = {static_cast<std::uint8_t>(0x80 | channel),
                                 static_cast<std::uint8_t>(key), 0};
    write(offset, off, 3);
  });
}

void Cycle::flushCarry() {
  while (CarriedMessage* message = carry.front()) {
    if (!io->write(0, message->bytes, message->size)) {
      spilled = true;
      return;
    }
    messagesSent.fetch_add(1, std::memory_order_relaxed);
    carry.pop();
  }
}

// The first timed event of the current generation, stale ones thrown away.
TimedEvent* Cycle::timedHead() {
  while (TimedEvent* event = timed.front()) {
    if (event->generation != generation &&
        static_cast<std::int32_t>(event->generation - generation) < 0) {
      timed.pop();
      continue;
    }
    return event->generation == generation ? event : nullptr;
  }
  return nullptr;
}

std::uint32_t Cycle::nextSerial() {
  if (++inputSerial == 0) inputSerial = 1;
  return inputSerial;
}

// False when the record went nowhere for MIDIIN: taken by the live path in
// the cycle, or dropped.
bool Cycle::pushInput(const MidiEvent& event, std::uint32_t frame) {
  const std::uint32_t serial = nextSerial();
  if (handIn(event, frame, serial)) return false;
  if (input.size() >= inputLimit.load(std::memory_order_relaxed) ||
      !input.push(InputRecord{event, frame, serial})) {
    inputDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

std::uint32_t Cycle::takeInputDelta() {
  const std::uint64_t now = clock.tick();
  const auto delta = static_cast<std::uint32_t>(now - lastInputTick);
  lastInputTick = now;
  return delta;
}

void Cycle::receive(const PeriodEvent& event, std::uint32_t frame) {
  if (!inputOpen.load(std::memory_order_relaxed) || !inputStarted.load(std::memory_order_relaxed) ||
      event.size == 0)
    return;
  const std::uint8_t status = event.bytes[0];
  if (status < 0x80 || filterBlocks(inputFilter.load(std::memory_order_relaxed), status)) return;
  if (status == kSysexStatus) {
    if (!inputSysex.load(std::memory_order_relaxed)) return;
    // A record a byte: the message goes in whole or not at all (its time
    // passes to the next record), so it never crowds out a note-off.
    if (input.size() + event.size > inputLimit.load(std::memory_order_relaxed)) {
      sysexDropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    MidiEvent record;
    record.status = kSysexStatus;
    record.time = takeInputDelta();
    bool queued = false;
    for (std::size_t i = 0; i < event.size; ++i) {
      record.data1 = event.bytes[i];
      queued = pushInput(record, frame) || queued;
      record.time = 0;
    }
    if (queued) ++wakeUpsToPost;
    return;
  }
  MidiEvent record;
  record.status = status;
  if (event.size > 1) record.data1 = event.bytes[1];
  if (event.size > 2) record.data2 = event.bytes[2];
  // The end of a delivered note is never dropped: it may use the ring beyond
  // the queue's limit.
  const bool ending =
      detail::HeldNotes::endsNote(status, record.data2) && inputHeld.holds(status, record.data1);
  if (!ending && input.size() >= inputLimit.load(std::memory_order_relaxed)) {
    inputDropped.fetch_add(1, std::memory_order_relaxed);  // its time passes to the next
    return;
  }
  record.time = takeInputDelta();
  const std::uint32_t serial = nextSerial();
  if (handIn(record, frame, serial)) {
    inputHeld.apply(status, record.data1, record.data2);
    return;
  }
  if (!input.push(InputRecord{record, frame, serial})) {
    inputDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  inputHeld.apply(status, record.data1, record.data2);
  ++wakeUpsToPost;
}

void Cycle::insertTempoRecord(std::uint32_t microsPerQuarter, std::uint32_t frame) {
  if (!inputOpen.load(std::memory_order_relaxed) || !inputStarted.load(std::memory_order_relaxed))
    return;
  MidiEvent record;
  record.time = takeInputDelta();
  record.status = kTempoStatus;
  record.data1 = static_cast<std::uint8_t>(microsPerQuarter >> 16);
  record.data2 = static_cast<std::uint8_t>(microsPerQuarter >> 8);
  record.data3 = static_cast<std::uint8_t>(microsPerQuarter);
  if (pushInput(record, frame)) ++wakeUpsToPost;
}

void Cycle::setClockTempo(std::uint32_t microsPerQuarter) {
  clock.setTempo(microsPerQuarter);
  tempo.store(clock.tempo(), std::memory_order_relaxed);
}

// MIDIOUTAT: the events of an older generation are thrown away; those of
// the current one move from their ring into the heap atWaiting, the earliest
// tick on top and equal ticks in the order given: O(log n) per event.
bool Cycle::AtEntry::later(const AtEntry& a, const AtEntry& b) {
  return a.event.tick != b.event.tick ? a.event.tick > b.event.tick : a.order > b.order;
}

void Cycle::discardAt(std::uint32_t newGeneration) {
  atRetired.fetch_add(atCount, std::memory_order_release);
  atCount = 0;
  atGeneration = newGeneration;
  takeAt();
}

void Cycle::takeAt() {
  while (TimedEvent* event = atTick.front()) {
    if (event->generation != atGeneration) {
      if (static_cast<std::int32_t>(event->generation - atGeneration) > 0) return;  // not yet
      atTick.pop();
      atRetired.fetch_add(1, std::memory_order_release);
      continue;
    }
    if (atCount == atWaiting.size()) return;  // the program keeps to the bound: not reached
    insertAt(*event);
    atTick.pop();
  }
}

void Cycle::insertAt(const TimedEvent& event) {
  atWaiting[atCount++] = AtEntry{event, atOrder++};
  std::push_heap(atWaiting.begin(), atWaiting.begin() + static_cast<std::ptrdiff_t>(atCount),
                 AtEntry::later);
}

void Cycle::playFirstAt(std::uint32_t offset) {
  std::pop_heap(atWaiting.begin(), atWaiting.begin() + static_cast<std::ptrdiff_t>(atCount),
                AtEntry::later);
  const TimedEvent first = atWaiting[--atCount].event;
  atRetired.fetch_add(1, std::memory_order_release);
  playTimed(first, offset, false);
}

void Cycle::pushTimeOnly(std::uint32_t frame) {
  if (!inputPulses.load(std::memory_order_relaxed) || !inputOpen.load(std::memory_order_relaxed) ||
      !inputStarted.load(std::memory_order_relaxed))
    return;
  MidiEvent record;
  record.time = takeInputDelta();
  record.status = kTimeOnlyStatus;
  if (pushInput(record, frame)) ++wakeUpsToPost;
}

// Runs a command at `offset` of the period that starts at cycleStart.
void Cycle::execute(const Command& command, std::uint32_t offset, std::uint32_t cycleStart) {
  switch (command.kind) {
    case Command::kSend:
      write(offset, command.bytes, command.size);
      break;
    case Command::kReset:
      generation = command.value;
      discardAt(command.atGeneration);
      releaseHeld(offset);
      break;
    case Command::kStart:
      startSeen = false;
      discardAt(command.atGeneration);
      clock.start();
      lastInputTick = 0;
      beatsPassed = 0;
      pulsesSent = 0;
      doneArmed = true;
      doneTaken = 0;
      doneWait = 2;  // STARTSYNC returns within them: the program feeds first
      writeSync(offset, 0xFA);
      break;
    case Command::kStop:
      if (clock.running() && !command.quiet) writeSync(offset, 0xFC);
      clock.stop();
      doneArmed = false;
      generation = command.value;
      discardAt(command.atGeneration);
      releaseHeld(offset);
      break;
    case Command::kTempo:
      setClockTempo(command.value);
      if (command.announce && clock.running())
        insertTempoRecord(clock.tempo(), cycleStart + offset);
      break;
    case Command::kResolution:
      clock.setResolution(static_cast<std::uint16_t>(command.value));
      break;
  }
}

void Cycle::playTimed(const TimedEvent& event, std::uint32_t offset, bool stream) {
  if (stream) playedTimed = true;
  const MidiEvent& record = event.event;
  if (record.status == kTempoStatus) {
    setClockTempo(static_cast<std::uint32_t>(record.data1) << 16 |
                  static_cast<std::uint32_t>(record.data2) << 8 | record.data3);
    return;
  }
  const int size = shortMessageSize(record.status);
  if (size == 0) return;  // system-exclusive bytes are not played
  const std::uint8_t bytes[3] = {record.status, record.data1, record.data2};
  write(offset, bytes, static_cast<std::uint8_t>(size));
}

void Cycle::post(std::atomic<ui::MessageQueue*>& window, std::uint32_t id, bool* ok,
                 std::int64_t lParam) {
  ui::MessageQueue* queue = window.load(std::memory_order_acquire);
  if (queue == nullptr) {
    *ok = true;
    return;
  }
  *ok = queue->postQuietly(ui::Message{id, 0, lParam});
  if (!*ok) return;
  for (std::size_t i = 0; i < wakeCount; ++i)
    if (toWake[i] == queue) return;
  toWake[wakeCount++] = queue;
}

// The period's messages are posted without a wake-up each; each queue that
// got one is woken once at the end, so the cycle makes at most one system
// call per queue whatever the period held.
void Cycle::postPending() {
  wakeCount = 0;
  bool ok = true;
  while (beatsToPost > 0 && ok) {
    post(clockWindow, kBeatMessage, &ok);
    if (ok) --beatsToPost;
  }
  if (refillToPost) {
    post(outputWindow, kRefillMessage, &ok);
    if (ok) refillToPost = false;
  }
  if (doneToPost) {
    post(clockWindow, kOutputDoneMessage, &ok, static_cast<std::int64_t>(doneTaken));
    if (ok) doneToPost = false;
  }
  if (liveNews) {
    post(inputWindow, kLiveNewsMessage, &ok);
    if (ok) liveNews = false;
  }
  // One wake-up per arrival, but never more waiting than the drain needs:
  // one 963 empties the whole input queue, and the rest of the program's
  // queue stays free for beats and refills.
  while (wakeUpsToPost > 0) {
    if (inputWakeUps.load(std::memory_order_acquire) >= kMaxInputWakeUps) {
      wakeUpsToPost = 1;  // owed: posted once the program has drained
      break;
    }
    post(inputWindow, kMidiInputMessage, &ok);
    if (!ok) break;
    inputWakeUps.fetch_add(1, std::memory_order_acq_rel);
    --wakeUpsToPost;
  }
  for (std::size_t i = 0; i < wakeCount; ++i) toWake[i]->wake();
}

// A period that reached a cap leaves its other pulses and beats unhandled:
// the clock skips past the ones whose frame has come, and counts them, so the
// next period starts in time instead of owing them.
void Cycle::skipPassedPulsesAndBeats() {
  if (!clock.running()) return;
  if (pulsesThisPeriod >= kMaxPulsesPerPeriod && clock.pulse() + 1 > pulsesSent) {
    pulsesSkipped.fetch_add(clock.pulse() + 1 - pulsesSent, std::memory_order_relaxed);
    pulsesSent = clock.pulse() + 1;
  }
  if (clock.resolution() > 0 && beatsThisPeriod >= kMaxBeatsPerPeriod) {
    const std::uint64_t passed = clock.tick() / clock.resolution();
    if (passed > beatsPassed) {
      beatsSkipped.fetch_add(passed - beatsPassed, std::memory_order_relaxed);
      beatsPassed = passed;
    }
  }
}

// After each period: the refill request while the timed queue drains, and
// the end of play once nothing timed is left of what MIDIOUT took.
void Cycle::watchQueues() {
  if (!clock.running()) return;
  // What was taken is read before the queue is looked at: an event taken
  // after this makes the program's count larger than the one reported, so
  // the program knows such a message for stale.
  const std::uint64_t taken = timedTaken.load(std::memory_order_acquire);
  timedHead();
  const std::size_t waiting = timed.size();
  if (playedTimed && waiting <= static_cast<std::size_t>(kOutputQueueEvents / 4))
    refillToPost = true;
  playedTimed = false;
  if (!doneArmed && taken != doneTaken) doneArmed = true;  // fed again
  if (doneWait > 0) {
    --doneWait;
    return;
  }
  if (doneArmed && waiting == 0) {
    doneToPost = true;
    doneTaken = taken;
    doneArmed = false;
  }
}

// ---- the live state's token ----

void Cycle::lendLive() {
  int owner = kProgramOwns;
  liveOwner.compare_exchange_strong(owner, kLent, std::memory_order_acq_rel);
}

bool Cycle::reclaimLive(bool wait, int timeoutMs) {
  int owner = liveOwner.load(std::memory_order_acquire);
  for (;;) {
    if (owner == kProgramOwns) return true;
    if (owner == kLent) {
      if (liveOwner.compare_exchange_weak(owner, kProgramOwns, std::memory_order_acq_rel))
        return true;
      continue;
    }
    if (!wait) return false;
    if (owner == kCycleOwns &&
        !liveOwner.compare_exchange_weak(owner, kWanted, std::memory_order_acq_rel))
      continue;
    break;
  }
  // The cycle gives it back at its next period's start (or before, when a
  // record does not fit).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (liveOwner.load(std::memory_order_acquire) != kProgramOwns) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// At a period's start: a state the program wants back is given back; a lent
// one is taken once no record waits for MIDIIN (those the program must
// handle first, in order).
void Cycle::takeLive(std::uint32_t frames) {
  liveNow = nullptr;
  int owner = liveOwner.load(std::memory_order_acquire);
  if (owner == kWanted) {
    liveOwner.store(kProgramOwns, std::memory_order_release);
    return;
  }
  CycleLive* const path = live.load(std::memory_order_acquire);
  if (path == nullptr) return;
  if (owner == kLent) {
    if (input.size() != 0 ||
        !liveOwner.compare_exchange_strong(owner, kCycleOwns, std::memory_order_acq_rel))
      return;
    owner = kCycleOwns;
    countLate = false;
  }
  if (owner != kCycleOwns) return;
  liveNow = path;
  const CycleTurn turn(liveSink, 0, liveNews);
  path->periodStart(turn, frames, sampleRate);
}

void Cycle::giveLiveBack(bool late) {
  liveNow = nullptr;
  liveOwner.store(kProgramOwns, std::memory_order_release);
  if (late) countLate = true;
  ++wakeUpsToPost;  // the program finishes what was given back
}

// True when the live path took the record (handled it, or begun it and
// given it back to the program as its first task); false: it goes to MIDIIN.
bool Cycle::handIn(const MidiEvent& record, std::uint32_t frame, std::uint32_t serial) {
  if (liveNow == nullptr) {
    if (countLate && record.status != kTimeOnlyStatus)
      lateInCycle.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const CycleTurn turn(liveSink, stampOf(frame, serial), liveNews);
  switch (liveNow->record(turn, record)) {
    case CycleLive::Taken::kHandled:
      return true;
    case CycleLive::Taken::kPending:
      if (record.status != kTimeOnlyStatus) lateInCycle.fetch_add(1, std::memory_order_relaxed);
      giveLiveBack(true);
      return true;
    case CycleLive::Taken::kRefused:
      giveLiveBack(false);
      return false;
  }
  return false;
}

// True when the live path took the beat; false: it is posted (kBeatMessage).
bool Cycle::beatInCycle() {
  if (liveNow == nullptr) return false;
  const CycleTurn turn(liveSink, 0, liveNews);
  switch (liveNow->beat(turn)) {
    case CycleLive::Taken::kHandled:
      return true;
    case CycleLive::Taken::kPending:
      giveLiveBack(false);
      return true;
    case CycleLive::Taken::kRefused:
      giveLiveBack(false);
      return false;
  }
  return false;
}

// What the live path sends now leaves at the frame the merge stands at: the
// frame of the record it answers.
std::int32_t Cycle::LiveSink::send(const MidiEvent& given, std::uint64_t, std::uint64_t) {
  Cycle& c = *cycle_;
  const MidiEvent record = onTheWire(given);
  if (!c.outputOpen.load(std::memory_order_relaxed) || record.time != kSendNow) return -1;
  if (filterBlocks(c.outputFilter.load(std::memory_order_relaxed), record.status) ||
      record.status == kSysexStatus)
    return 0;
  if (record.status == kTempoStatus) {
    const std::uint32_t microsPerQuarter = static_cast<std::uint32_t>(record.data1) << 16 |
                                           static_cast<std::uint32_t>(record.data2) << 8 |
                                           record.data3;
    if (microsPerQuarter != 0) c.setClockTempo(microsPerQuarter);
    return 0;
  }
  const int size = shortMessageSize(record.status);
  if (size == 0) return 0;
  const std::uint8_t bytes[3] = {record.status, record.data1, record.data2};
  c.write(c.periodAt, bytes, static_cast<std::uint8_t>(size));
  return 0;
}

std::int32_t Cycle::LiveSink::sendAt(const MidiEvent& given, std::uint64_t, std::uint64_t) {
  Cycle& c = *cycle_;
  const MidiEvent record = onTheWire(given);
  if (!c.outputOpen.load(std::memory_order_relaxed)) return -1;
  if (filterBlocks(c.outputFilter.load(std::memory_order_relaxed), record.status) ||
      record.status == kSysexStatus)
    return 0;
  c.takeAt();  // what the program handed before keeps its place among equal ticks
  if (c.atCount == c.atWaiting.size()) return 1;
  TimedEvent event;
  event.tick = record.time;
  event.generation = c.atGeneration;
  event.event = record;
  c.insertAt(event);
  c.atTakenInCycle.fetch_add(1, std::memory_order_release);
  return 0;
}

void Cycle::run(std::uint32_t frames, PeriodIo& period) {
  io = &period;
  spilled = false;
  flushCarry();
  // Frames are counted by the periods this client has run, as every other
  // client counts them: the server's own frame time jumps and repeats when
  // its cycles are late (seen on the dummy driver under load), and a clock
  // that followed it would play a period early or late against its peers.
  const std::uint32_t cycleStart = frameCount;
  frameCount += frames;
  framesRun.store(frameCount, std::memory_order_relaxed);
  periodStart = cycleStart;
  periodAt = 0;
  takeLive(frames);
  const std::uint32_t inCount = io->inputCount();
  std::uint32_t inIndex = 0;
  std::uint32_t at = 0;  // the clock stands at this offset of the period
  pulsesThisPeriod = 0;
  beatsThisPeriod = 0;

  enum Source { kNone, kCommand, kInput, kTimed, kAt, kPulse, kBeat };
  for (;;) {
    Source source = kNone;
    std::uint32_t next = frames;
    PeriodEvent inEvent{};
    bool late = false;
    const Command* command = commands.front();
    const TimedEvent* event = nullptr;

    if (command != nullptr) {
      std::uint32_t offset = at;
      // The clock starts at the first frame of the period after the one
      // that finds STARTSYNC: the program has that period to queue what is
      // timed from the start (the first events of a song land on their
      // frame), and STARTSYNC itself never waits.
      if (command->kind == Command::kStart && !startSeen) {
        startSeen = true;
        offset = frames;
      } else if (command->kind == Command::kStart && at != 0) {
        offset = frames;
      }
      if (command->kind == Command::kSend && !command->asap) {
        const auto due = static_cast<std::int32_t>(command->frame - cycleStart);
        if (due >= static_cast<std::int32_t>(at) && due < static_cast<std::int32_t>(4 * frames)) {
          offset = static_cast<std::uint32_t>(due);
        } else if (due < static_cast<std::int32_t>(at)) {
          late = true;
        }
      }
      if (offset < next) {
        next = offset;
        source = kCommand;
      }
    }
    if (inIndex < inCount && io->input(inIndex, &inEvent)) {
      const std::uint32_t offset = std::max(inEvent.offset, at);
      if (offset < next) {
        next = offset;
        source = kInput;
      }
    } else if (inIndex < inCount) {
      ++inIndex;
      continue;
    }
    // A wait is in 64 bits and compared with what is left of the period, so
    // an event due days ahead never wraps into this one.
    const auto sooner = [&](std::uint64_t wait, Source from) {
      if (wait < next - at) {
        next = at + static_cast<std::uint32_t>(wait);
        source = from;
      }
    };
    takeAt();
    if (atCount > 0)
      sooner(clock.running() ? clock.framesUntilTick(atWaiting[0].event.tick) : 0,
             kAt);  // stopped: at once
    if (clock.running()) {
      event = timedHead();
      if (event != nullptr) sooner(clock.framesUntilTick(event->tick), kTimed);
      if (pulsesThisPeriod < kMaxPulsesPerPeriod)
        sooner(clock.framesUntilPulse(pulsesSent), kPulse);
      if (clock.resolution() > 0 && beatsThisPeriod < kMaxBeatsPerPeriod)
        sooner(clock.framesUntilTick((beatsPassed + 1) * clock.resolution()), kBeat);
    }
    if (source == kNone) break;

    clock.advance(next - at);
    at = next;
    periodAt = at;
    switch (source) {
      case kCommand: {
        const Command copy = *command;
        commands.pop();
        if (late) lateAnswers.fetch_add(1, std::memory_order_relaxed);
        execute(copy, at, cycleStart);
        break;
      }
      case kInput:
        receive(inEvent, cycleStart + at);
        ++inIndex;
        break;
      case kTimed: {
        const TimedEvent copy = *event;
        timed.pop();
        playTimed(copy, at);
        break;
      }
      case kAt:
        playFirstAt(at);
        break;
      case kPulse:
        ++pulsesSent;
        ++pulsesThisPeriod;
        writeSync(at, 0xF8);
        pushTimeOnly(cycleStart + at);
        break;
      case kBeat:
        ++beatsPassed;
        ++beatsThisPeriod;
        if (beatInCycle()) {
          break;
        } else if (beatsToPost < kMaxBeatsOwed) {
          ++beatsToPost;
        } else {
          beatsSkipped.fetch_add(1, std::memory_order_relaxed);  // the program is far behind
        }
        break;
      case kNone:
        break;
    }
  }
  clock.advance(frames - at);
  skipPassedPulsesAndBeats();
  watchQueues();
  postPending();
  liveNow = nullptr;
  cycles.fetch_add(1, std::memory_order_release);
  io = nullptr;
}

}  // namespace quavette::kit::jack
