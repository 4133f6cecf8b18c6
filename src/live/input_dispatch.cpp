#include "live/input_dispatch.hpp"

namespace quavette::live {

namespace {

constexpr std::uint8_t kTimingClock = 0xF8;

void flush(const InputParts& parts, std::uint32_t lookAhead) {
  if (parts.output != nullptr) {
    parts.queue.sendDue(*parts.output, parts.live.currentTime, lookAhead, parts.outputs,
                        parts.live.exactTiming);
    return;
  }
  parts.queue.sendDue(parts.kit, parts.outputPort, parts.live.currentTime, lookAhead, parts.outputs,
                      parts.live.exactTiming);
}

// A record that is not routed still moves time on, as a time-only one.
void skipRecord(LivePath& live, const kit::MidiEvent& record) {
  live.timeOnlyTicks += record.time;
  live.heldTicks += record.time;
}

bool endsNote(const kit::MidiEvent& record) {
  const int kind = record.status & 0xF0;
  return kind == 0x80 || (kind == 0x90 && record.data2 == 0);
}

}  // namespace

InputEntry prepareInput(const InputParts& parts, const kit::MidiEvent& record) {
  LivePath& live = parts.live;
  if (record.status == kit::kTimeOnlyStatus) {
    live.timeOnlyTicks += record.time;
    live.heldTicks += record.time;
    if (live.exactTiming) {
      live.currentTime += live.heldTicks;
      live.heldTicks = 0;
    }
    return {};
  }
  if (kit::hasBadDataByte(record)) {
    // No device sends it: dropped and counted, its time kept for the next.
    ++live.malformedInput;
    skipRecord(live, record);
    return {};
  }
  const std::uint32_t delta = live.timeOnlyTicks + record.time;  // since the last real record
  engine::EventSlot event{static_cast<std::int32_t>(delta), record.status, record.data1,
                          record.data2, record.data3};
  live.currentTime += live.heldTicks + record.time;
  live.timeOnlyTicks = 0;
  live.heldTicks = 0;
  // What is due by now leaves (or, handed ahead, is stored) before this
  // record is stored and answered, so the song stays in time order.
  if (live.exactTiming) flush(parts, 0);
  if (record.status == kTimingClock) {
    const std::uint32_t interval = live.currentTime - live.lastClockTime;
    // Bounded as without a clock: a slow or stray clock must not release
    // every later event at once.
    const double followed = 0.3 * interval + 0.7 * live.lookAhead;
    live.lookAhead = followed > LivePath::kMaxClockLookAhead ? LivePath::kMaxClockLookAhead
                                                             : static_cast<std::uint32_t>(followed);
    live.lastClockTime = live.currentTime;
  }
  if (record.status >= 0x80 && record.status <= 0xA0) {
    if (record.status < 0xA0) {
      live.heldInput[record.status & 0x0F][record.data1 & 0x7F] =
          record.status >= 0x90 && record.data2 > 0 ? 1 : 0;
    }
    if (parts.engine.machine.saveInput == 1)
      parts.inputs.storeInput({0, record.status, record.data1, record.data2, record.data3},
                              live.currentTime);
    event.time = static_cast<std::int32_t>(live.currentTime);
    return {InputEntry::kNote, event};
  }
  if (parts.engine.program.mapperLabel != -1) return {InputEntry::kMapper, event};
  return {};
}

void runEntry(const InputParts& parts, const InputEntry& entry) {
  switch (entry.kind) {
    case InputEntry::kNote:
      parts.engine.noteEntry(entry.event);
      break;
    case InputEntry::kMapper:
      parts.engine.mapperEntry(entry.event);
      break;
    case InputEntry::kNone:
      break;
  }
}

void routeInputEvent(const InputParts& parts, const kit::MidiEvent& record) {
  runEntry(parts, prepareInput(parts, record));
}

std::size_t drainInput(const InputParts& parts, const FirstEntry* first) {
  // Each record's answers are marked with its arrival, so that the kit times
  // them from it although they leave only after the batch (or after a later
  // record's delta, with exact timing).
  parts.queue.beginBatch();
  if (first != nullptr) {
    parts.queue.answering(first->arrival);
    runEntry(parts, first->entry);
  }
  kit::MidiEvent record;
  std::size_t messages = 0;
  while (parts.kit.MIDIIN(parts.inputPort, &record)) {
    // Behind by more than 100 ms (an effect that cannot keep up): an answer
    // now would come seconds late, so the record is dropped and counted;
    // the end of a note never is, so no key is left on.
    if (record.status != kit::kTimeOnlyStatus && !endsNote(record) &&
        parts.kit.MIDIINWAITED(parts.inputPort) > LivePath::kMaxInputWaitMicros) {
      ++parts.live.staleInput;
      skipRecord(parts.live, record);
      continue;
    }
    if (record.status != kit::kTimeOnlyStatus) {
      parts.queue.answering(parts.kit.MIDIINARRIVAL(parts.inputPort));
      ++messages;
    }
    routeInputEvent(parts, record);
  }
  flush(parts, parts.live.lookAhead);
  parts.queue.answering(0);
  return messages + (first != nullptr ? 1 : 0);
}

int endHeldInput(const InputParts& parts) {
  parts.queue.beginBatch();
  int ended = 0;
  for (int channel = 0; channel < 16; ++channel) {
    for (int key = 0; key < 128; ++key) {
      if (parts.live.heldInput[channel][key] == 0) continue;
      routeInputEvent(parts, {0, static_cast<std::uint8_t>(0x80 | channel),
                              static_cast<std::uint8_t>(key), 0, 0});
      ++ended;
    }
  }
  flush(parts, parts.live.lookAhead);
  return ended;
}

}  // namespace quavette::live
