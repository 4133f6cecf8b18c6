/*
 * Turns elapsed steady-clock time into ticks, sends the pending output that is due and tells the
 * caller how long it may wait. tickAt counts from the last anchor, so anchor has to be called as
 * input moves time on.
 */
#include "live/exact_timing.hpp"

namespace quavette::live {

void ExactTiming::anchor(std::uint32_t currentTime, Clock::time_point now) {
  tick_ = currentTime;
  at_ = now;
}

std::uint32_t ExactTiming::tickAt(Clock::time_point now, std::uint32_t tempo,
                                  std::uint16_t resolution) const {
  // A time before the anchor would otherwise turn into a huge unsigned tick count.
  if (tempo == 0 || now <= at_) return tick_;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - at_).count();
  return tick_ +
         static_cast<std::uint32_t>(static_cast<std::uint64_t>(micros) * resolution / tempo);
}

int ExactTiming::release(OutputQueue& queue, kit::MidiKit& kit, kit::Handle port,
                         OutputStore& store, Clock::time_point now, std::uint32_t tempo,
                         std::uint16_t resolution) {
  if (tempo == 0 || resolution == 0) return -1;
  const std::uint32_t tick = tickAt(now, tempo, resolution);
  queue.sendDue(kit, port, tick, 0, store);
  const OutputNode* next = queue.takeEarliest();
  if (next == nullptr) return -1;
  // Pending times are never negative; the next one is later than `tick`.
  const std::uint64_t ticks = static_cast<std::uint32_t>(next->event.time) - tick;
  // Rounded up so the wait does not end before the tick: 5 ticks at tempo 500000 and resolution
  // 480 give 5209 microseconds, then 6 ms.
  const std::uint64_t micros = (ticks * tempo + resolution - 1) / resolution;
  const std::uint64_t ms = (micros + 999) / 1000;
  return ms > 60000 ? 60000 : static_cast<int>(ms < 1 ? 1 : ms);
}

}  // namespace quavette::live
