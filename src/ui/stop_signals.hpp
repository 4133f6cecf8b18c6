#pragma once
// SIGINT and SIGTERM as something the program thread reads, not a handler:
// the constructor blocks both in the calling thread, so every thread started
// afterwards (the kit's) inherits the block and none of them is interrupted,
// and opens a signalfd that is readable once one has arrived. Make it on the
// program thread before any other thread starts.
//
// A signal that the program was started ignoring stays ignored and is not
// watched (a shell ignores SIGINT for the background jobs of a script, so
// that Ctrl-C ends the script and not them).
//
// take() reads the signal that arrived. After the first one the signals are
// unblocked again on the program thread: a second one, while the program is
// still stopping, ends it at once with the signal's default action (the usual
// way to insist). The block stays until then, also after the object is gone.
#include <signal.h>

namespace quavette::ui {

class StopSignals {
 public:
  // ok() is false (errno says why) when the signals cannot be watched.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Readable while a signal waits to be taken.
  int fd() const { return fd_; }
  // SIGINT or SIGTERM when one arrived, else 0. Never blocks.
  int take() noexcept;

 private:
  sigset_t watched_;
  int fd_ = -1;
};

}  // namespace quavette::ui
