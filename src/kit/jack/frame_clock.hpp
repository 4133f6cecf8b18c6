#pragma once
// FrameClock: the tempo clock counted in audio frames, exact to the frame.
// Ticks advance at resolution * 10^6 / tempo per second and Timing Clock
// pulses at 24 * 10^6 / tempo per second; both keep the fraction of a tick
// (or pulse) that a frame leaves over, in units of 1 / (tempo * sampleRate),
// so nothing drifts however long the clock runs. A tempo change rescales the
// fractions to the new unit. The tempo is held within TempoClock's range, so
// the pulses per frame are bounded. Waits are counted in 64 bits. Pure
// arithmetic: no allocation, no system call, safe in the process callback.
#include <cstdint>

#include "kit/clock.hpp"

namespace quavette::kit::jack {

__extension__ typedef unsigned __int128 Wide;  // products of tempo, rate and frames

class FrameClock {
 public:
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  // The ticks the fastest clock (the fastest tempo, the highest resolution)
  // runs in a day.
  static constexpr std::uint64_t kDayTicks =
      std::uint64_t{86400} * TempoClock::kMaxResolution * 1'000'000u / TempoClock::kFastestTempo;

  explicit FrameClock(std::uint32_t sampleRate = 48000) : rate_(sampleRate) {}

  void setSampleRate(std::uint32_t sampleRate) { rescale(tempo_, sampleRate); }
  // 0 is refused; the rest is held within TempoClock's range.
  void setTempo(std::uint32_t microsPerQuarter) {
    if (microsPerQuarter != 0) rescale(TempoClock::clampTempo(microsPerQuarter), rate_);
  }
  // 0 stands the ticks still (the pulses go on).
  void setResolution(std::uint16_t ticksPerQuarter) { resolution_ = ticksPerQuarter; }

  // Restarts from tick 0 and pulse 0 and runs.
  void start() {
    tick_ = pulse_ = tickFrac_ = pulseFrac_ = 0;
    running_ = true;
  }
  void stop() { running_ = false; }

  bool running() const { return running_; }
  std::uint32_t tempo() const { return tempo_; }
  std::uint16_t resolution() const { return resolution_; }
  std::uint64_t tick() const { return tick_; }
  std::uint64_t pulse() const { return pulse_; }

  // Moves the clock on by `frames` frames (nothing while stopped).
  void advance(std::uint32_t frames) {
    if (!running_ || frames == 0) return;
    const Wide unit = unit128();
    Wide t = tickFrac_ + static_cast<Wide>(frames) * tickStep();
    tick_ += static_cast<std::uint64_t>(t / unit);
    tickFrac_ = static_cast<std::uint64_t>(t % unit);
    Wide p = pulseFrac_ + static_cast<Wide>(frames) * kPulseStep;
    pulse_ += static_cast<std::uint64_t>(p / unit);
    pulseFrac_ = static_cast<std::uint64_t>(p % unit);
  }

  // Frames to advance until tick() >= target: 0 when it already is, kNever
  // when stopped or standing still.
  std::uint64_t framesUntilTick(std::uint64_t target) const {
    if (target <= tick_) return 0;
    if (!running_) return kNever;
    return framesUntil(target - tick_, tickFrac_, tickStep());
  }
  std::uint64_t framesUntilPulse(std::uint64_t target) const {
    if (target <= pulse_) return 0;
    if (!running_) return kNever;
    return framesUntil(target - pulse_, pulseFrac_, kPulseStep);
  }

 private:
  static constexpr std::uint64_t kPulseStep = 24'000'000;  // per frame, in fraction units

  std::uint64_t tickStep() const { return std::uint64_t{resolution_} * 1'000'000u; }
  Wide unit128() const { return static_cast<Wide>(tempo_) * rate_; }

  std::uint64_t framesUntil(std::uint64_t whole, std::uint64_t frac, std::uint64_t step) const {
    if (step == 0) return kNever;
    const Wide need = static_cast<Wide>(whole) * unit128() - frac;
    const Wide frames = (need + step - 1) / step;
    return frames >= kNever ? kNever : static_cast<std::uint64_t>(frames);
  }

  void rescale(std::uint32_t tempo, std::uint32_t rate) {
    const Wide from = unit128();
    const Wide to = static_cast<Wide>(tempo) * rate;
    tickFrac_ = static_cast<std::uint64_t>(tickFrac_ * to / from);
    pulseFrac_ = static_cast<std::uint64_t>(pulseFrac_ * to / from);
    tempo_ = tempo;
    rate_ = rate;
  }

  std::uint32_t rate_;
  std::uint32_t tempo_ = 500000;
  std::uint16_t resolution_ = 480;
  bool running_ = false;
  std::uint64_t tick_ = 0;
  std::uint64_t pulse_ = 0;
  std::uint64_t tickFrac_ = 0;
  std::uint64_t pulseFrac_ = 0;
};

}  // namespace quavette::kit::jack
