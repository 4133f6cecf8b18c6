#pragma once
// The running values of the live path, one instance for the program's life
// (owned by the application object). Record Start, Play Start and the offline
// run set them; the input dispatch advances them; the output flushes read them.
#include <cstdint>

namespace quavette::live {

struct LivePath {
  // Absolute time of the input stream in ticks: the sum of the input deltas
  // since the last start. Wraps modulo 2^32; compared as signed.
  std::uint32_t currentTime = 0;
  // Ticks beyond currentTime that the output flush releases.
  std::uint32_t lookAhead = 0;
  // currentTime at the previous incoming Timing Clock message.
  std::uint32_t lastClockTime = 0;
  // Beat messages since the last start; the argument of the BEATS entry.
  std::int16_t beatCount = 0;
};

}  // namespace quavette::live
