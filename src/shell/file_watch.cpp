/*
 * Turns inotify events for one file into messages on the window's queue. watch() builds a
 * SaveWatch and an eventfd, then starts run(), which sleeps in poll on both until a save arrives
 * or stop() writes to the eventfd.
 */
#include "shell/file_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quavette::shell {

SaveWatch::SaveWatch(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // The slash stays in the folder part, so "/a.mpl" watches "/" and not an empty path.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return;
  }
  if (inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    error_ = std::strerror(errno);
    close(fd_);
    fd_ = -1;
  }
}

SaveWatch::~SaveWatch() {
  if (fd_ >= 0) close(fd_);
}

bool SaveWatch::saved() {
  bool hit = false;
  // The descriptor is non-blocking, so the loop ends once the waiting events are drained; several
  // saves read together give one true.
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      // The kernel pads names with zero bytes up to len, which strnlen cuts off before comparing.
      if (event.len > 0 && name_ == std::string(name, strnlen(name, event.len))) hit = true;
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return hit;
}

bool FileWatch::watch(const std::string& path) {
  stop();
  auto watch = std::make_unique<SaveWatch>(path);
  if (watch->fd() < 0) return false;
  stopper_ = eventfd(0, EFD_CLOEXEC);
  if (stopper_ < 0) return false;
  watch_ = std::move(watch);
  thread_ = std::thread(&FileWatch::run, this);
  return true;
}

void FileWatch::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  (void)!write(stopper_, &one, sizeof one);
  // The thread polls both descriptors, so it must have ended before either is closed.
  thread_.join();
  close(stopper_);
  stopper_ = -1;
  watch_.reset();
}

void FileWatch::run() {
  pollfd fds[2] = {{watch_->fd(), POLLIN, 0}, {stopper_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) break;
    if (watch_->saved()) queue_->post({kEffectSavedMessage, 0, 0});
  }
}

}  // namespace quavette::shell
