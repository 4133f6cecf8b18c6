#pragma once
// One MIDI message in words, as a musician reads it: "Note On C4 vel 100",
// "Control 64 (Sustain) 127", "Pitch Bend +8191", "Tempo 120 bpm". The
// record forms are the kit's (status 0 a tempo record, status 0xF0 one byte
// of a system-exclusive message, kit::kTimeOnlyStatus a time-only record).
#include <cstdint>
#include <string>

#include "kit/midi_event.hpp"

namespace quavette::view {

// The words for a record; system-exclusive bytes as "SysEx byte F0".
std::string messageWords(const kit::MidiEvent& record);

// 1..16 for a channel message, 0 for the others.
int channelNumber(std::uint8_t status);

}  // namespace quavette::view
