#include "shell/file_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace quavette::shell {

bool FileWatch::watch(const std::string& path) {
  stop();
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) return false;
  if (inotify_add_watch(inotify, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    close(inotify);
    return false;
  }
  stopper_ = eventfd(0, EFD_CLOEXEC);
  if (stopper_ < 0) {
    close(inotify);
    return false;
  }
  thread_ = std::thread(&FileWatch::run, this, inotify, stopper_, std::move(name));
  return true;
}

void FileWatch::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  (void)!write(stopper_, &one, sizeof one);
  thread_.join();
  close(stopper_);
  stopper_ = -1;
}

void FileWatch::run(int inotify, int stopper, std::string name) {
  pollfd fds[2] = {{inotify, POLLIN, 0}, {stopper, POLLIN, 0}};
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    if (poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) break;
    bool saved = false;
    for (;;) {
      const ssize_t n = read(inotify, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const char* file = buffer + at + sizeof event;
        if (event.len > 0 && name == std::string(file, strnlen(file, event.len))) saved = true;
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    if (saved) queue_->post({kEffectSavedMessage, 0, 0});
  }
  close(inotify);
}

}  // namespace quavette::shell
