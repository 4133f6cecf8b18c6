#include "setup/interrupt.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace setup {
namespace {

// The one thing a signal handler may touch: set once, read by the run.
volatile std::sig_atomic_t received = 0;

extern "C" void noteSignal(int signal) {
  if (received == 0) received = signal;
  // A read of a disk prompt's answer that has not started yet would wait
  // for ever: from now on standard input is at its end (a read already
  // waiting ends with EINTR). open, dup2 and close are async-signal-safe.
  const int saved = errno;
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::close(null);
  }
  errno = saved;
}

}  // namespace

void catchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = noteSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  // A file size limit is a failed write (EFBIG), reported as a full disk is.
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

int stopSignal() {
  return received;
}

}  // namespace setup
