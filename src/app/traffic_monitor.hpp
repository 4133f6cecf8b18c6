#pragma once
// quavette live --monitor: a thread of its own that reads the traffic the
// live path posts into the TrafficTap's ring and writes one line per message
// on standard output (TrafficLines), flushed as it goes, so that it can be
// piped into grep. It writes with write(2), never through stdio's lock, so a
// reader that is slow to take the lines stalls only this thread: the ring
// then fills and the tap drops (and counts) entries; the live path never
// waits. A line tells how many entries were dropped when it happens.
#include <atomic>
#include <cstdint>
#include <thread>

#include "view/traffic_lines.hpp"
#include "view/traffic_tap.hpp"

namespace quavette::app {

class TrafficMonitor {
 public:
  // Starts the thread; resolution and tempo are the clock's at the start.
  TrafficMonitor(view::TrafficTap& tap, int fd, std::uint16_t resolution,
                 std::uint32_t microsPerQuarter);
  // Takes what is still in the ring, writes it and ends the thread.
  ~TrafficMonitor();
  TrafficMonitor(const TrafficMonitor&) = delete;
  TrafficMonitor& operator=(const TrafficMonitor&) = delete;

  std::uint64_t dropped() const { return tap_->dropped(); }

 private:
  void run();
  // Reads the ring and writes its lines; false when nothing was waiting.
  bool drain();

  view::TrafficTap* tap_;
  int fd_;
  view::TrafficLines lines_;
  std::uint64_t toldDropped_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quavette::app
