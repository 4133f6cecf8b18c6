#pragma once
// The input dispatch: what the program does with message 963. drainInput
// takes every waiting record from the kit's input queue, in order, and for
// each one, in this order:
//   1. currentTime += the record's delta (modulo 2^32);
//   2. Timing Clock (0xF8): lookAhead := 0.3 * (currentTime - lastClockTime)
//      + 0.7 * lookAhead, both unsigned, truncated, at most 100 (as without a
//      clock, so a slow or stray clock cannot release all later output at
//      once); lastClockTime := currentTime;
//   3. 0x80 <= status <= 0xA0 (Note Off, Note On, key pressure on channel 1):
//      stored first when saveInput is 1, then noteEntry with time currentTime;
//   4. any other status (the tempo record 0 and sysex bytes included): the
//      MAPPER label, when there is one, with the record's own delta as time;
//      without one the message is dropped (its delta still counted).
// Then, once per message 963 and also when nothing was waiting, sendDue.
// Nothing is allocated: each record is copied into one EventSlot.
//
// A short message with a data byte above 127 (a peer's malformed message) is
// dropped before step 1 and counted (LivePath::malformedInput); its delta
// passes to the next record. So is a record that waited in the kit's queue
// longer than 100 ms (MIDIINWAITED: the program fell behind), unless it ends
// a note (LivePath::staleInput).
//
// Before a real record is routed, its arrival stamp (MIDIINARRIVAL) is given
// to the output queue: what the effect answers to it is sent as the answer to
// that record (MIDIOUTANSWER), not to the last record of the batch.
//
// Time-only records (kit::kTimeOnlyStatus, the kit's wake-ups of exact
// timing) go through none of steps 2 to 4: with exactTiming they only move
// currentTime on, so the flush after the batch releases what came due; without
// it their ticks wait for the next real record. Either way the MAPPER's TIME
// is the delta since the previous real record. With exactTiming, before step 2
// of each real record, what is due at the new currentTime leaves (or, handed
// to the kit earlier, is stored), and sendDue hands later output to the kit
// with its tick (OutputQueue).
#include <cstddef>
#include <cstdint>

#include "engine/engine.hpp"
#include "kit/midi_kit.hpp"
#include "live/live_path.hpp"
#include "live/output_queue.hpp"

namespace quavette::live {

// Where incoming notes are recorded (the song buffer's storeInput).
class InputStore {
 public:
  virtual ~InputStore() = default;
  virtual void storeInput(const kit::MidiEvent& bytes, std::uint32_t currentTime) = 0;
  // Appends that fit before the store is full (and would tell its owner).
  virtual std::uint32_t room() const { return UINT32_MAX; }
};

// What the dispatch works with; owned by the application object.
struct InputParts {
  kit::MidiKit& kit;
  kit::Handle inputPort;
  kit::Handle outputPort;
  engine::Engine& engine;
  LivePath& live;
  OutputQueue& queue;
  InputStore& inputs;
  OutputStore& outputs;
  // Where the flushes send; null: the kit's output port (outputPort).
  kit::OutputSink* output = nullptr;
};

// The engine entry a record leads to, once steps 1 to 3 are done.
struct InputEntry {
  enum Kind : std::uint8_t { kNone, kNote, kMapper };
  Kind kind = kNone;
  engine::EventSlot event;
};
// Steps 1 to 3 for one record (the store of step 3 included); the entry of
// step 3 or 4 is left to runEntry.
InputEntry prepareInput(const InputParts& parts, const kit::MidiEvent& record);
void runEntry(const InputParts& parts, const InputEntry& entry);
// Steps 1 to 4 for one record.
void routeInputEvent(const InputParts& parts, const kit::MidiEvent& record);
// What drainInput runs first, within its batch: the entry of a record whose
// steps 1 to 3 were done elsewhere (the audio cycle, which gave it back),
// answering the record with this arrival stamp.
struct FirstEntry {
  InputEntry entry;
  std::uint64_t arrival = 0;
};
// The number of records of MIDI messages taken (time-only records not counted).
std::size_t drainInput(const InputParts& parts, const FirstEntry* first = nullptr);
// The input device has gone with notes held: each held note is ended as if
// its Note Off had arrived now (stored when saveInput is set, run through the
// effect, so that the effect ends exactly its answers to it), then what is due
// is flushed. The number of notes ended.
int endHeldInput(const InputParts& parts);

}  // namespace quavette::live
