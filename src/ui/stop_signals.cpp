/*
 * Routes the stop signals into a descriptor by blocking them first and opening a signalfd on the
 * same set; take() then reads one record and lifts the block.
 */
#include "ui/stop_signals.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace quavette::ui {

StopSignals::StopSignals() {
  sigemptyset(&watched_);
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction inherited {};
    // A null new action only queries the current one, so nothing is changed here.
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaddset(&watched_, signal);
  }
  if (const int error = pthread_sigmask(SIG_BLOCK, &watched_, nullptr); error != 0) {
    errno = error;
    return;
  }
  // If both signals were ignored the set is empty: the descriptor is valid but never becomes
  // readable.
  fd_ = signalfd(-1, &watched_, SFD_NONBLOCK | SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
  if (fd_ >= 0) ::close(fd_);
}

int StopSignals::take() noexcept {
  if (fd_ < 0) return 0;
  signalfd_siginfo info{};
  for (;;) {
    const ssize_t got = ::read(fd_, &info, sizeof info);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof info)) return 0;
    break;
  }
  pthread_sigmask(SIG_UNBLOCK, &watched_, nullptr);
  return static_cast<int>(info.ssi_signo);
}

}  // namespace quavette::ui
