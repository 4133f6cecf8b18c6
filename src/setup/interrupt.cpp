#include "setup/interrupt.hpp"

#include <csignal>

namespace setup {
namespace {

// The one thing a signal handler may touch: set once, read by the run.
volatile std::sig_atomic_t received = 0;

extern "C" void noteSignal(int signal) {
  if (received == 0) received = signal;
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
