#include "app/traffic_monitor.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace quavette::app {

namespace {

// How often the ring is looked at when it was empty: the lines lag the
// music by at most this, and an idle monitor wakes 100 times a second.
constexpr auto kIdleWait = std::chrono::milliseconds(10);

void writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // a reader that went away: the lines are lost, the music goes on
    p += done;
    n -= static_cast<std::size_t>(done);
  }
}

}  // namespace

TrafficMonitor::TrafficMonitor(view::TrafficTap& tap, int fd, std::uint16_t resolution,
                               std::uint32_t microsPerQuarter)
    : tap_(&tap), fd_(fd), lines_(resolution, microsPerQuarter) {
  thread_ = std::thread([this] { run(); });
}

TrafficMonitor::~TrafficMonitor() {
  stop_.store(true, std::memory_order_release);
  thread_.join();
}

void TrafficMonitor::run() {
  while (!stop_.load(std::memory_order_acquire)) {
    if (!drain()) std::this_thread::sleep_for(kIdleWait);
  }
  while (drain()) {
  }
}

bool TrafficMonitor::drain() {
  std::vector<view::TrafficEntry> batch;
  auto& ring = tap_->ring();
  while (view::TrafficEntry* e = ring.front()) {
    batch.push_back(*e);
    ring.pop();
  }
  std::string text;
  const std::uint64_t dropped = tap_->dropped();
  if (dropped != toldDropped_) {
    text += "(monitor: " + std::to_string(dropped - toldDropped_) +
            (dropped - toldDropped_ == 1 ? " message" : " messages") +
            " not shown, the lines fell behind)\n";
    toldDropped_ = dropped;
  }
  if (batch.empty() && text.empty()) return false;
  std::vector<std::string> out;
  lines_.format(batch, out);
  for (const std::string& line : out) text += line + "\n";
  writeAll(fd_, text);
  return !batch.empty();
}

}  // namespace quavette::app
