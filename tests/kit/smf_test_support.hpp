#pragma once
// Helpers shared by the SMF codec tests: the MIDI file support of all tests,
// and generated event streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/midi_event.hpp"
#include "kit/smf.hpp"
#include "support/midi_files.hpp"

namespace quavette::kit::testing {

using namespace ::quavette::testing;

// A stream of the kinds of events the program stores, in the form a reader
// yields back: channel messages in runs of one status, tempo changes and sysex.
inline std::vector<MidiEvent> generatedStream(std::uint32_t count, std::uint32_t seed) {
  std::vector<MidiEvent> out;
  out.reserve(count);
  std::uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  static constexpr std::uint8_t kStatuses[] = {0x90, 0x80, 0xB3, 0xC5, 0xD1, 0xE0, 0xAF, 0x9F};
  std::uint8_t status = 0x90;
  while (out.size() < count) {
    const std::uint32_t r = next();
    const std::uint32_t delta = (r % 7 == 0) ? r % 200000 : r % 120;
    if (r % 97 == 0 && out.size() + 6 <= count) {
      out.push_back(MidiEvent{delta, kSysexStatus, 0xF0, 0, 0});
      for (int b : {0x43, 0x10, static_cast<int>(r & 0x7F), 0xF7})
        out.push_back(MidiEvent{0, kSysexStatus, static_cast<std::uint8_t>(b), 0, 0});
      continue;
    }
    if (r % 89 == 0) {
      out.push_back(MidiEvent{delta, kTempoStatus, static_cast<std::uint8_t>(r >> 16),
                              static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r)});
      continue;
    }
    if (r % 11 == 0) status = kStatuses[(r >> 4) % 8];
    const bool two = (status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0;
    out.push_back(MidiEvent{delta, status, static_cast<std::uint8_t>((r >> 3) & 0x7F),
                            static_cast<std::uint8_t>(two ? (r >> 10) & 0x7F : 0), 0});
  }
  return out;
}

}  // namespace quavette::kit::testing
