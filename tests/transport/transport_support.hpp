#pragma once
// Helpers for the song and transport tests: the MIDI file support of all
// tests, and note events.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/midi_event.hpp"
#include "kit/smf.hpp"
#include "support/midi_files.hpp"

namespace quavette::transport::testing {

using namespace ::quavette::testing;

inline const Bytes kEndOfTrack = endOfTrack();

inline kit::MidiEvent noteOn(std::uint32_t delta, int note, int velocity = 100, int channel = 0) {
  return {delta, static_cast<std::uint8_t>(0x90 + channel), static_cast<std::uint8_t>(note),
          static_cast<std::uint8_t>(velocity), 0};
}

}  // namespace quavette::transport::testing
