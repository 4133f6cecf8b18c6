#pragma once
// Exact timing for the command line's live take: beyond the flush after each
// batch of input (which sends what is due within the look-ahead, and nothing
// while no input comes), each pending output event is also sent when the
// running clock reaches its own tick, so an echo or an arpeggio plays on time
// while the player holds still. The window keeps the input-driven flush only.
//
// The clock's tick is estimated on the program thread: the input time
// (currentTime) of the last batch, at the moment it was handled, plus the
// time since at the clock's tempo and resolution. Each batch of input
// re-anchors the estimate, so it cannot drift from the kit's clock by more
// than the rounding of one gap between notes. Released events are stored in
// the take with their own times, as the flush stores them.
#include <chrono>
#include <cstdint>

#include "kit/midi_kit.hpp"
#include "live/output_queue.hpp"

namespace quavette::live {

class ExactTiming {
 public:
  using Clock = std::chrono::steady_clock;

  // currentTime was the input time at `now` (after a batch; 0 at the start).
  void anchor(std::uint32_t currentTime, Clock::time_point now);
  // The estimated tick at `now`; the anchor's tick when tempo is 0.
  std::uint32_t tickAt(Clock::time_point now, std::uint32_t tempo, std::uint16_t resolution) const;

  // Sends (at once) and stores every pending event due by the tick at `now`,
  // and returns the milliseconds until the next pending event is due (at
  // least 1), or -1 when nothing is pending or the clock has no tempo.
  int release(OutputQueue& queue, kit::MidiKit& kit, kit::Handle port, OutputStore& store,
              Clock::time_point now, std::uint32_t tempo, std::uint16_t resolution);

 private:
  std::uint32_t tick_ = 0;
  Clock::time_point at_{};
};

}  // namespace quavette::live
