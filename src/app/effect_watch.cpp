#include "app/effect_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/command_line.hpp"
#include "language/effect_display.hpp"
#include "ui/message_queue.hpp"

namespace quavette::app {

EffectWatch::EffectWatch(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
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

EffectWatch::~EffectWatch() {
  if (fd_ >= 0) close(fd_);
}

bool EffectWatch::saved() {
  bool hit = false;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      if (event.len > 0 && name_ == std::string(name, strnlen(name, event.len))) hit = true;
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return hit;
}

namespace {

class KitMessages final : public ui::MessageHandler {
 public:
  explicit KitMessages(shell::Application& app) : app_(&app) {}
  void handle(const ui::Message& message) override { app_->handleKitMessage(message); }

 private:
  shell::Application* app_;
};

void printDisplay(shell::Application& app) {
  for (const std::string& line : language::effectDisplayLines(app.engine(), app.effectFileName)) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

}  // namespace

bool runWatchingUntilStopped(shell::Application& app, int signals, EffectWatch& watch,
                             const std::string& path) {
  KitMessages handler(app);
  pollfd fds[3] = {{app.messages().fd(), POLLIN, 0}, {signals, POLLIN, 0}, {watch.fd(), POLLIN, 0}};
  std::string toldFault;
  for (;;) {
    app.messages().dispatchPending(handler);
    std::fflush(stdout);
    if (std::string fault = app.midiKit().fault(); fault != toldFault) {
      if (!fault.empty()) printError(fault);
      toldFault = std::move(fault);
    }
    // A keyboard that went with keys down leaves nothing sounding.
    app.endGoneInput();
    if (poll(fds, 3, 500) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      signalfd_siginfo info;
      if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) return true;
    }
    if ((fds[2].revents & POLLIN) != 0 && watch.saved()) {
      if (app.reloadEffect(path)) {
        printError("reloaded " + path);
        printDisplay(app);
      } else {
        printError("not reloaded: the effect before it plays on");
      }
    }
  }
}

}  // namespace quavette::app
