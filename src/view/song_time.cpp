/*
 * Converts ticks to bar positions and seconds and back, and names keys. Both time conversions walk
 * the tempo changes, adding up whole stretches of constant tempo and then the partial last one. A
 * resolution of 0 counts as 480 throughout, as in readScore.
 */
#include "view/song_time.hpp"

#include "engine/effect.hpp"

namespace quavette::view {

BarBeatTick barBeatTick(std::uint32_t tick, std::uint16_t resolution) {
  const std::uint32_t quarter = resolution == 0 ? 480u : resolution;
  const std::uint32_t beats = tick / quarter;
  // Bars and beats count from 1, ticks from 0: at 480 per quarter and four beats a bar, tick 2000
  // is 2:1:80.
  return {beats / kBeatsPerBar + 1, beats % kBeatsPerBar + 1, tick % quarter};
}

std::string barBeatTickText(std::uint32_t tick, std::uint16_t resolution) {
  const BarBeatTick b = barBeatTick(tick, resolution);
  return std::to_string(b.bar) + ":" + std::to_string(b.beat) + ":" + std::to_string(b.tick);
}

// The tempo changes must be in tick order. At 480 per quarter, a change from 500000 to 1000000
// microseconds at tick 480 puts tick 960 at 0.5 + 1.0 = 1.5 seconds.
double secondsAt(std::uint32_t tick, std::uint16_t resolution,
                 std::span<const TempoChange> tempos) {
  const double quarter = resolution == 0 ? 480.0 : resolution;
  double seconds = 0;
  std::uint32_t from = 0;
  std::uint32_t micros = kDefaultMicrosPerQuarter;
  for (const TempoChange& t : tempos) {
    if (t.tick >= tick) break;
    seconds += (t.tick - from) * (micros / 1e6) / quarter;
    from = t.tick;
    micros = t.microsPerQuarter;
  }
  return seconds + (tick - from) * (micros / 1e6) / quarter;
}

std::uint32_t tickAtSeconds(double seconds, std::uint16_t resolution,
                            std::span<const TempoChange> tempos, std::uint32_t startMicros) {
  // Written as a negation so that NaN also gives 0.
  if (!(seconds > 0)) return 0;
  const double quarter = resolution == 0 ? 480.0 : resolution;
  double at = 0;  // the seconds at tick `from`
  std::uint32_t from = 0;
  double micros = startMicros == 0 ? kDefaultMicrosPerQuarter : startMicros;
  for (const TempoChange& t : tempos) {
    // A zero tempo would later be divided by, and a tick before `from` would wrap the unsigned
    // subtraction.
    if (t.microsPerQuarter == 0 || t.tick < from) continue;
    const double span = (t.tick - from) * (micros / 1e6) / quarter;
    if (at + span > seconds) break;
    at += span;
    from = t.tick;
    micros = t.microsPerQuarter;
  }
  const double tick = from + (seconds - at) * 1e6 / micros * quarter;
  // Capped before the cast, since converting a double too large for the type is undefined;
  // fractions of a tick are dropped.
  return tick >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(tick);
}

std::string noteName(int key) {
  const int k = key < 0 ? 0 : key;
  // Key 60 gives pitch class 0 and octave 60 / 12 - 1 = 4, so C4.
  return std::string(engine::pitchClassNames[static_cast<std::size_t>(k % 12)]) +
         std::to_string(k / 12 - 1);
}

bool isBlackKey(int key) {
  const int pc = key % 12;
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

}  // namespace quavette::view
