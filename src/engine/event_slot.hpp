#pragma once
// EventSlot: one event inside the engine and on its way to the output queue.
// The same record is the machine's current-event registers (TIME, STATUS or
// CHAN, DATA1 or NOTE, DATA2 or VEL, DATA3 or DATA), the slots of the event
// table and what OUTMIDI hands to the output queue. Times are absolute ticks.
// No field is ever clamped to a MIDI range. The kit's record of the same event,
// with a delta time and bytes, is kit::MidiEvent (kit/midi_event.hpp).
#include <cstdint>

namespace quavette::engine {

struct EventSlot {
  std::int32_t time = 0;
  std::int16_t status = 0;
  std::int16_t data1 = 0;
  std::int16_t data2 = 0;
  std::int16_t data3 = 0;

  friend bool operator==(const EventSlot&, const EventSlot&) = default;
};
static_assert(sizeof(EventSlot) == 12);

}  // namespace quavette::engine
