#pragma once
// The real-time guard of the cycle tests: while a thread is marked as inside
// the audio cycle, every allocation and every C library call that enters the
// kernel or may block is recorded as a fault, and the test reports it when
// the period is over. The cycle's one allowed system call, the wake-up write
// of a message queue's eventfd, is counted instead.
//
// Link cycle_guard.cpp into exactly one test program (never the product): it
// replaces the global operator new and, in the C library's place, the calls
// it watches (write, read, poll, epoll_wait, the sleeps, the mutex and
// condition waits, syscall, open and close, mmap, the malloc family, the
// stdio writes); each forwards to the real one after its check. Under
// AddressSanitizer the malloc family is left to the sanitizer, which must own
// it; operator new is still watched.
//
// A fault inside the cycle is only recorded (a few words, no call), never
// reported there: the period runs to its end as it would without the guard.
#include <cstdint>

namespace quavette::testing {

struct CycleGuardReport {
  int faults = 0;                // watched calls made inside the cycle
  const char* first = nullptr;   // the name of the first one
  std::uint32_t wakeUps = 0;     // eventfd writes to the allowed queue
  std::uint32_t wakeFaults = 0;  // writes to it that were no wake-up (size)
};

// Marks this thread as inside the cycle from construction until finish()
// (or the end of the scope); `wakeFd` is the eventfd of the queue the cycle
// may wake (-1: none). Not nested.
class CycleGuard {
 public:
  explicit CycleGuard(int wakeFd);
  ~CycleGuard();
  CycleGuard(const CycleGuard&) = delete;
  CycleGuard& operator=(const CycleGuard&) = delete;

  // Leaves the cycle and says what it did.
  CycleGuardReport finish();

 private:
  bool inside_ = true;
};

// False under AddressSanitizer, which keeps the malloc family (see above).
bool cycleGuardWatchesMalloc();

}  // namespace quavette::testing
