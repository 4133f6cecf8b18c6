#pragma once
// The kit's tempo clock as the song-buffer commands and the Tempo dialog see
// it: resolution (ticks per quarter note), tempo (microseconds per quarter
// note) and start frame. It starts at 480 ticks and 500000 us (120 per minute).
// The tempo is held between 10 and 1000 quarter notes per minute.
//
// This is the clock's state and its setters; the running clock (ticks, beat
// messages, sync output) belongs to the live backends, which read this state.
#include <cstdint>

namespace quavette::kit {

class TempoClock {
 public:
  static constexpr std::uint16_t kDefaultResolution = 480;
  static constexpr std::uint16_t kMaxResolution = 960;
  static constexpr std::uint32_t kDefaultTempo = 500000;
  // The tempi a clock accepts: 1000 down to 10 quarter notes per minute. A
  // tempo beyond is held at the nearer end, so a clock's work per second (24
  // Timing Clock pulses per quarter note) stays bounded.
  static constexpr std::uint32_t kFastestTempo = 60000;
  static constexpr std::uint32_t kSlowestTempo = 6000000;
  static constexpr std::uint32_t clampTempo(std::uint32_t microsPerQuarter) {
    return microsPerQuarter < kFastestTempo   ? kFastestTempo
           : microsPerQuarter > kSlowestTempo ? kSlowestTempo
                                              : microsPerQuarter;
  }

  // Values above kMaxResolution are ignored (the resolution stays).
  void SETRESOLUTION(std::uint16_t ticksPerQuarter);
  // 0 is refused: the tempo stays; the rest is held within the range above.
  void SETTEMPO(std::uint32_t microsPerQuarter);
  void SETSTARTFRAME(std::uint32_t frame);
  std::uint32_t GETTEMPO() const { return tempo_; }

  std::uint16_t resolution() const { return resolution_; }
  std::uint32_t startFrame() const { return startFrame_; }

 private:
  std::uint16_t resolution_ = kDefaultResolution;
  std::uint32_t tempo_ = kDefaultTempo;
  std::uint32_t startFrame_ = 0;
};

}  // namespace quavette::kit
