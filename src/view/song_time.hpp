#pragma once
// Song time in the words a musician reads: bar:beat:tick, seconds through the
// tempo changes, and note names. Bars are of four beats: the song buffer
// keeps no time signature (the file reader skips those meta events), so 4/4
// is assumed throughout.
#include <cstdint>
#include <span>
#include <string>

#include "view/score.hpp"

namespace quavette::view {

inline constexpr std::uint32_t kBeatsPerBar = 4;
inline constexpr std::uint32_t kDefaultMicrosPerQuarter = 500000;

inline std::uint32_t ticksPerBar(std::uint16_t resolution) {
  return kBeatsPerBar * (resolution == 0 ? 480u : resolution);
}

struct BarBeatTick {
  std::uint32_t bar = 1;   // from 1
  std::uint32_t beat = 1;  // 1..4
  std::uint32_t tick = 0;  // 0..resolution - 1
};

BarBeatTick barBeatTick(std::uint32_t tick, std::uint16_t resolution);
// "12:3:240"
std::string barBeatTickText(std::uint32_t tick, std::uint16_t resolution);

// Seconds from tick 0 to `tick` at the given tempo changes (in tick order;
// 120 per minute before the first).
double secondsAt(std::uint32_t tick, std::uint16_t resolution, std::span<const TempoChange> tempos);

// The tick that `seconds` from tick 0 reach, through the tempo changes (in
// tick order), at startMicros per quarter note before the first (0: 120 per
// minute): where a song played from its start is. Negative seconds are tick
// 0; a tick beyond 32 bits is the largest.
std::uint32_t tickAtSeconds(double seconds, std::uint16_t resolution,
                            std::span<const TempoChange> tempos, std::uint32_t startMicros);

// "C4" for 60, "F#-1" for 6, "G9" for 127.
std::string noteName(int key);
bool isBlackKey(int key);

}  // namespace quavette::view
