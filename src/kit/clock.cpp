/*
 * Filters resolution and tempo before storing them; any start frame is taken as given.
 */
#include "kit/clock.hpp"

namespace quavette::kit {

void TempoClock::SETRESOLUTION(std::uint16_t ticksPerQuarter) {
  if (ticksPerQuarter <= kMaxResolution) resolution_ = ticksPerQuarter;
}

void TempoClock::SETTEMPO(std::uint32_t microsPerQuarter) {
  // 50000 is stored as 60000, so GETTEMPO can differ from the value passed.
  if (microsPerQuarter != 0) tempo_ = clampTempo(microsPerQuarter);
}

void TempoClock::SETSTARTFRAME(std::uint32_t frame) {
  startFrame_ = frame;
}

}  // namespace quavette::kit
