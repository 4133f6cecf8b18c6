// The cycle tests' real-time guard (see cycle_guard.hpp). Each watched C
// library call is defined here, in the test program, so that it is the one
// every caller reaches (the program's own code and the shared libraries it
// loads); it checks the thread's mark and forwards to the C library's own
// definition, found once at start-up with dlsym(RTLD_NEXT) so that no lookup
// (which may allocate) happens inside a period.
//
// Only calls that go through the symbol are seen: the C library's calls to
// itself are not, nor a system call made without the library.
#undef _FORTIFY_SOURCE  // its inline wrappers would stand in for the definitions below
#include "support/cycle_guard.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro. Clang is asked through __has_feature below, in a
// nested #if, because a compiler without __has_feature could not parse the two tests in one
// condition.
#define QUAVETTE_GUARD_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUAVETTE_GUARD_MALLOC 0
#endif
#endif
#ifndef QUAVETTE_GUARD_MALLOC
// Reached when neither test above found the sanitizer. The value decides at compile time whether
// the malloc family is defined in this program and what cycleGuardWatchesMalloc() returns.
#define QUAVETTE_GUARD_MALLOC 1
#endif

namespace {

// The thread's state: plain thread-locals of this program (no call to reach).
thread_local bool inside = false;
// -1 stands for no queue. write() tests for a non-negative descriptor as well, so a write to
// descriptor -1 cannot match it.
thread_local int allowedWakeFd = -1;
// The counters keep their values after finish() and are cleared when the next guard is constructed
// on this thread.
thread_local int faultCount = 0;
// Points to a string literal passed to fault(), so the pointer stays valid in a report after the
// period has ended.
thread_local const char* firstFault = nullptr;
thread_local std::uint32_t wakeCount = 0;
// Counted apart from faultCount: a write of the wrong size to the allowed descriptor raises this
// number and leaves the report's faults as they were.
thread_local std::uint32_t wakeFaultCount = 0;

// True (and the call recorded) when the thread is inside the cycle.
inline bool fault(const char* name) {
  // Outside a period nothing is written, so calls made by the test itself before and after the
  // cycle leave no trace in the counters.
  if (!inside) return false;
  // The old count is tested, so the name is stored for the first fault alone. A read followed by a
  // close gives a count of 2 with "read" as the first name.
  if (faultCount++ == 0) firstFault = name;
  return true;
}

// Fills the slot on first use and returns it. A call arriving before the start-up function has
// run, say from another constructor, therefore still finds its target. A name that dlsym does not
// find leaves the slot null, and the next use looks again.
template <typename Fn>
Fn next(Fn& slot, const char* name) {
  // RTLD_NEXT starts the search after this program, which skips the definitions below. A search
  // from the beginning would find the wrapper itself, and the wrapper would then call itself
  // without end.
  if (slot == nullptr) slot = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
  return slot;
}

}  // namespace

// The real definitions, each found on first use or at start-up (below).
namespace {

// Lets a function pointer type be written in front of a variable's name. "int (*)(int) real_close"
// is not valid C++, while "Pointer<int (*)(int)> real_close" is.
template <typename T>
using Pointer = T;

}  // namespace

// For close this makes the slot real_close and the function real_close_get(), which looks up
// "close" when the slot is empty. The name is used only with # and ##, so a C library macro of the
// same name is not expanded first. The slot's null is a constant initializer, set before any
// constructor runs, so it cannot overwrite a pointer already found.
#define QUAVETTE_REAL(name, ...)              \
  Pointer<__VA_ARGS__> real_##name = nullptr; \
  Pointer<__VA_ARGS__> real_##name##_get() {  \
    return next(real_##name, #name);          \
  }

namespace {
// The type given must match the C library's function exactly, since dlsym's result is cast to it
// without a check. A new entry also needs its line in findTheRealDefinitions(), or its first use
// inside a period would do the lookup there.
QUAVETTE_REAL(write, ssize_t (*)(int, const void*, size_t))
QUAVETTE_REAL(read, ssize_t (*)(int, void*, size_t))
QUAVETTE_REAL(writev, ssize_t (*)(int, const iovec*, int))
QUAVETTE_REAL(readv, ssize_t (*)(int, const iovec*, int))
QUAVETTE_REAL(pwrite, ssize_t (*)(int, const void*, size_t, off_t))
QUAVETTE_REAL(pread, ssize_t (*)(int, void*, size_t, off_t))
QUAVETTE_REAL(poll, int (*)(pollfd*, nfds_t, int))
QUAVETTE_REAL(ppoll, int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*))
QUAVETTE_REAL(select, int (*)(int, fd_set*, fd_set*, fd_set*, timeval*))
QUAVETTE_REAL(epoll_wait, int (*)(int, epoll_event*, int, int))
QUAVETTE_REAL(epoll_pwait, int (*)(int, epoll_event*, int, int, const sigset_t*))
QUAVETTE_REAL(nanosleep, int (*)(const timespec*, timespec*))
QUAVETTE_REAL(clock_nanosleep, int (*)(clockid_t, int, const timespec*, timespec*))
QUAVETTE_REAL(usleep, int (*)(useconds_t))
QUAVETTE_REAL(sleep, unsigned (*)(unsigned))
QUAVETTE_REAL(sched_yield, int (*)())
QUAVETTE_REAL(pthread_mutex_lock, int (*)(pthread_mutex_t*))
QUAVETTE_REAL(pthread_mutex_timedlock, int (*)(pthread_mutex_t*, const timespec*))
QUAVETTE_REAL(pthread_cond_wait, int (*)(pthread_cond_t*, pthread_mutex_t*))
QUAVETTE_REAL(pthread_cond_timedwait, int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*))
QUAVETTE_REAL(pthread_cond_clockwait,
              int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*))
QUAVETTE_REAL(pthread_cond_signal, int (*)(pthread_cond_t*))
QUAVETTE_REAL(pthread_cond_broadcast, int (*)(pthread_cond_t*))
QUAVETTE_REAL(syscall, long (*)(long, ...))
QUAVETTE_REAL(open, int (*)(const char*, int, ...))
QUAVETTE_REAL(open64, int (*)(const char*, int, ...))
QUAVETTE_REAL(openat, int (*)(int, const char*, int, ...))
QUAVETTE_REAL(openat64, int (*)(int, const char*, int, ...))
QUAVETTE_REAL(close, int (*)(int))
QUAVETTE_REAL(mmap, void* (*)(void*, size_t, int, int, int, off_t))
QUAVETTE_REAL(mmap64, void* (*)(void*, size_t, int, int, int, off64_t))
QUAVETTE_REAL(munmap, int (*)(void*, size_t))
QUAVETTE_REAL(vfprintf, int (*)(FILE*, const char*, va_list))
QUAVETTE_REAL(puts, int (*)(const char*))
QUAVETTE_REAL(fputs, int (*)(const char*, FILE*))
QUAVETTE_REAL(fputc, int (*)(int, FILE*))
QUAVETTE_REAL(putc, int (*)(int, FILE*))
QUAVETTE_REAL(putchar, int (*)(int))
QUAVETTE_REAL(fwrite, size_t (*)(const void*, size_t, size_t, FILE*))
QUAVETTE_REAL(fflush, int (*)(FILE*))
#if QUAVETTE_GUARD_MALLOC
QUAVETTE_REAL(aligned_alloc, void* (*)(size_t, size_t))
QUAVETTE_REAL(posix_memalign, int (*)(void**, size_t, size_t))
QUAVETTE_REAL(reallocarray, void* (*)(void*, size_t, size_t))
#endif

// Every lookup before main(): none is left for a period to make.
__attribute__((constructor)) void findTheRealDefinitions() {
  // The returned pointers are dropped; the calls are made to fill the slots. Once a slot is filled
  // it is only read, so threads started later can share it without a lock.
  real_write_get();
  real_read_get();
  real_writev_get();
  real_readv_get();
  real_pwrite_get();
  real_pread_get();
  real_poll_get();
  real_ppoll_get();
  real_select_get();
  real_epoll_wait_get();
  real_epoll_pwait_get();
  real_nanosleep_get();
  real_clock_nanosleep_get();
  real_usleep_get();
  real_sleep_get();
  real_sched_yield_get();
  real_pthread_mutex_lock_get();
  real_pthread_mutex_timedlock_get();
  real_pthread_cond_wait_get();
  real_pthread_cond_timedwait_get();
  real_pthread_cond_clockwait_get();
  real_pthread_cond_signal_get();
  real_pthread_cond_broadcast_get();
  real_syscall_get();
  real_open_get();
  real_open64_get();
  real_openat_get();
  real_openat64_get();
  real_close_get();
  real_mmap_get();
  real_mmap64_get();
  real_munmap_get();
  real_vfprintf_get();
  real_puts_get();
  real_fputs_get();
  real_fputc_get();
  real_putc_get();
  real_putchar_get();
  real_fwrite_get();
  real_fflush_get();
#if QUAVETTE_GUARD_MALLOC
  // These three have slots because they are forwarded by lookup, unlike malloc, calloc and free,
  // which call the library's internal names directly.
  real_aligned_alloc_get();
  real_posix_memalign_get();
  real_reallocarray_get();
#endif
}

}  // namespace

#undef QUAVETTE_REAL

namespace quavette::testing {

// Clears what an earlier period on this thread left behind, then sets the mark last. The state is
// thread-local, so calls from other threads are not counted, and the guard must be finished on the
// thread that made it. A second guard inside the first would wipe its counts and end its period
// early.
CycleGuard::CycleGuard(int wakeFd) {
  allowedWakeFd = wakeFd;
  faultCount = 0;
  firstFault = nullptr;
  wakeCount = 0;
  wakeFaultCount = 0;
  inside = true;
}

// Ends the period when the scope is left without finish(), for example by an early return. The
// report is then discarded.
CycleGuard::~CycleGuard() {
  if (inside_) finish();
}

// Clears the mark before it builds the report, so that what the caller does with the report is not
// counted. A second call returns the same numbers as long as no new guard has been started on this
// thread.
CycleGuardReport CycleGuard::finish() {
  inside = false;
  inside_ = false;
  CycleGuardReport report;
  report.faults = faultCount;
  report.first = firstFault;
  report.wakeUps = wakeCount;
  report.wakeFaults = wakeFaultCount;
  return report;
}

// The macro is known in this source file alone, so other test sources ask through this function.
bool cycleGuardWatchesMalloc() {
  return QUAVETTE_GUARD_MALLOC != 0;
}

}  // namespace quavette::testing

// ---- operator new: every form, throwing and not ----

namespace {

// The fault is recorded before the allocation. When malloc is watched too, the std::malloc call
// reaches the definition below and is recorded again: one operator new in the cycle then counts 2,
// with "operator new" as the first name. Under AddressSanitizer it counts 1.
void* allocate(std::size_t size) {
  fault("operator new");
  // malloc(0) may return null, which would be taken for exhausted memory here. Asking for one byte
  // gives a zero-sized new its own non-null pointer.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The replaced operator new takes its memory from malloc, so free is the
// matching release; GCC cannot see that once it inlines both into a caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  return allocate(size);
}
// The array form shares allocate(), so it is recorded under the same name as the single form.
void* operator new[](std::size_t size) {
  return allocate(size);
}
// Does not use allocate(), whose bad_alloc would end the program in a noexcept function. Failure
// is returned as null instead.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  fault("operator new");
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept {
  // Deleting null does no work, so it is no fault.
  if (p != nullptr) fault("operator delete");
  std::free(p);
}
void operator delete[](void* p) noexcept {
  if (p != nullptr) fault("operator delete");
  std::free(p);
}
// The size is not needed, because free finds the block from its pointer.
void operator delete(void* p, std::size_t) noexcept {
  if (p != nullptr) fault("operator delete");
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  if (p != nullptr) fault("operator delete");
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

// ---- the C library's calls ----

namespace {

// open's third argument, given only when the flags create a file.
mode_t modeOf(int flags, va_list args) {
  // O_TMPFILE consists of several bits, O_DIRECTORY among them, so the whole pattern is compared.
  // Opening a folder with O_DIRECTORY shares a bit with it but passes no mode, and a plain bit
  // test would read an argument that was never given.
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(args, unsigned))
             : 0;
}

}  // namespace

extern "C" {

// Sorts a write in the cycle three ways: 8 bytes to the allowed eventfd is a wake-up, another size
// to it is a wake fault, and a write to another descriptor is an ordinary fault. In each case the
// write is still carried out.
ssize_t write(int fd, const void* bytes, size_t size) {
  if (inside) {
    if (fd >= 0 && fd == allowedWakeFd) {
      // An eventfd write takes a 64-bit counter value, hence exactly 8 bytes.
      if (size == sizeof(std::uint64_t)) {
        ++wakeCount;
      } else {
        ++wakeFaultCount;
      }
    } else {
      fault("write");
    }
  }
  // The real call comes last, so its result and errno reach the caller unchanged.
  return real_write_get()(fd, bytes, size);
}

// The allowed descriptor has no exemption here: reading the eventfd inside the cycle is a fault.
ssize_t read(int fd, void* bytes, size_t size) {
  fault("read");
  return real_read_get()(fd, bytes, size);
}

// Recorded even for the allowed descriptor, because a wake-up is recognised in write() alone.
ssize_t writev(int fd, const iovec* parts, int count) {
  fault("writev");
  return real_writev_get()(fd, parts, count);
}

ssize_t readv(int fd, const iovec* parts, int count) {
  fault("readv");
  return real_readv_get()(fd, parts, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) {
  fault("pwrite");
  return real_pwrite_get()(fd, bytes, size, at);
}

ssize_t pread(int fd, void* bytes, size_t size, off_t at) {
  fault("pread");
  return real_pread_get()(fd, bytes, size, at);
}

// Recorded whatever the timeout: a poll with timeout 0 does not wait but still enters the kernel.
int poll(pollfd* fds, nfds_t count, int timeout) {
  fault("poll");
  return real_poll_get()(fds, count, timeout);
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  fault("ppoll");
  return real_ppoll_get()(fds, count, timeout, mask);
}

int select(int count, fd_set* in, fd_set* out, fd_set* error, timeval* timeout) {
  fault("select");
  return real_select_get()(count, in, out, error, timeout);
}

int epoll_wait(int fd, epoll_event* events, int count, int timeout) {
  fault("epoll_wait");
  return real_epoll_wait_get()(fd, events, count, timeout);
}

int epoll_pwait(int fd, epoll_event* events, int count, int timeout, const sigset_t* mask) {
  fault("epoll_pwait");
  return real_epoll_pwait_get()(fd, events, count, timeout, mask);
}

int nanosleep(const timespec* duration, timespec* left) {
  fault("nanosleep");
  return real_nanosleep_get()(duration, left);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* duration, timespec* left) {
  fault("clock_nanosleep");
  return real_clock_nanosleep_get()(clock, flags, duration, left);
}

int usleep(useconds_t micros) {
  fault("usleep");
  return real_usleep_get()(micros);
}

unsigned sleep(unsigned seconds) {
  fault("sleep");
  return real_sleep_get()(seconds);
}

// The noexcept here and on others below repeats the C library's own declaration; a definition with
// a different exception specification would not compile.
int sched_yield() noexcept {
  fault("sched_yield");
  return real_sched_yield_get()();
}

// The check comes before the lock is tried, so a mutex that happens to be free counts as well. The
// fault shows that the cycle could have blocked, not that it did.
int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
  fault("pthread_mutex_lock");
  return real_pthread_mutex_lock_get()(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until) noexcept {
  fault("pthread_mutex_timedlock");
  return real_pthread_mutex_timedlock_get()(mutex, until);
}

// Counts once: the library releases and retakes the mutex internally, without passing through
// pthread_mutex_lock above.
int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
  fault("pthread_cond_wait");
  return real_pthread_cond_wait_get()(cond, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* until) {
  fault("pthread_cond_timedwait");
  return real_pthread_cond_timedwait_get()(cond, mutex, until);
}

int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                           const timespec* until) {
  fault("pthread_cond_clockwait");
  return real_pthread_cond_clockwait_get()(cond, mutex, clock, until);
}

// Signalling does not wait for the condition, but it may enter the kernel to wake a waiting
// thread.
int pthread_cond_signal(pthread_cond_t* cond) noexcept {
  fault("pthread_cond_signal");
  return real_pthread_cond_signal_get()(cond);
}

int pthread_cond_broadcast(pthread_cond_t* cond) noexcept {
  fault("pthread_cond_broadcast");
  return real_pthread_cond_broadcast_get()(cond);
}

// Every system call made through the library's generic entry (a futex wait
// or wake among them); the arguments are passed on as six words, as the
// kernel takes them.
long syscall(long number, ...) noexcept {
  fault("syscall");
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& word : a) word = va_arg(args, long);
  va_end(args);
  return real_syscall_get()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int open(const char* path, int flags, ...) {
  fault("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  // The mode is passed on in any case. It is 0 when the flags create no file, and open then
  // ignores it.
  return real_open_get()(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  // Recorded under "open", so a report does not tell the two forms apart.
  fault("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  return real_open64_get()(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  fault("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  return real_openat_get()(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  fault("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  return real_openat64_get()(dir, path, flags, mode);
}

int close(int fd) {
  fault("close");
  return real_close_get()(fd);
}

void* mmap(void* at, size_t size, int protection, int flags, int fd, off_t offset) noexcept {
  fault("mmap");
  return real_mmap_get()(at, size, protection, flags, fd, offset);
}

void* mmap64(void* at, size_t size, int protection, int flags, int fd, off64_t offset) noexcept {
  fault("mmap");
  return real_mmap64_get()(at, size, protection, flags, fd, offset);
}

int munmap(void* at, size_t size) noexcept {
  fault("munmap");
  return real_munmap_get()(at, size);
}

int vfprintf(FILE* stream, const char* format, va_list args) {
  fault("vfprintf");
  return real_vfprintf_get()(stream, format, args);
}

int vprintf(const char* format, va_list args) {
  // Recorded under its own name and sent straight to the real vfprintf. Going through the vfprintf
  // defined above would count the call twice.
  fault("vprintf");
  return real_vfprintf_get()(stdout, format, args);
}

int fprintf(FILE* stream, const char* format, ...) {
  fault("fprintf");
  va_list args;
  va_start(args, format);
  // A variable argument list cannot be passed on as "...", so the arguments go to the real
  // vfprintf as a va_list.
  const int n = real_vfprintf_get()(stream, format, args);
  va_end(args);
  return n;
}

int printf(const char* format, ...) {
  fault("printf");
  va_list args;
  va_start(args, format);
  const int n = real_vfprintf_get()(stdout, format, args);
  va_end(args);
  return n;
}

int puts(const char* text) {
  // Text that would only reach the stream's buffer counts too, since the stream's lock or a flush
  // may block.
  fault("puts");
  return real_puts_get()(text);
}

int fputs(const char* text, FILE* stream) {
  fault("fputs");
  return real_fputs_get()(text, stream);
}

int fputc(int c, FILE* stream) {
  fault("fputc");
  return real_fputc_get()(c, stream);
}

int putc(int c, FILE* stream) {
  fault("putc");
  return real_putc_get()(c, stream);
}

int putchar(int c) {
  fault("putchar");
  return real_putchar_get()(c);
}

size_t fwrite(const void* items, size_t size, size_t count, FILE* stream) {
  fault("fwrite");
  return real_fwrite_get()(items, size, count, stream);
}

int fflush(FILE* stream) {
  fault("fflush");
  return real_fflush_get()(stream);
}

#if QUAVETTE_GUARD_MALLOC
// The library's own allocator under its exported internal names: no lookup,
// so dlsym may itself allocate through these.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);

void* malloc(size_t size) noexcept {
  fault("malloc");
  // No slot is used here: dlsym may allocate, and a lookup from malloc could then lead back into
  // malloc before the slot was filled.
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  fault("calloc");
  // Count and size are passed on separately, which leaves the check for an overflowing product to
  // the library.
  return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) noexcept {
  // Counts once, even when the library has to allocate a new block, copy and free the old one.
  fault("realloc");
  return __libc_realloc(p, size);
}

void free(void* p) noexcept {
  // Freeing null does nothing and is not recorded, as with operator delete.
  if (p != nullptr) fault("free");
  __libc_free(p);
}

void* memalign(size_t alignment, size_t size) noexcept {
  fault("memalign");
  return __libc_memalign(alignment, size);
}

void* valloc(size_t size) noexcept {
  fault("valloc");
  return __libc_valloc(size);
}

void* pvalloc(size_t size) noexcept {
  fault("pvalloc");
  return __libc_pvalloc(size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  fault("aligned_alloc");
  // Goes through a slot. Its lookup can allocate through the malloc above without needing this
  // function.
  return real_aligned_alloc_get()(alignment, size);
}

int posix_memalign(void** p, size_t alignment, size_t size) noexcept {
  fault("posix_memalign");
  // The error code is the return value and the block is stored through p; both are left to the
  // library.
  return real_posix_memalign_get()(p, alignment, size);
}

void* reallocarray(void* p, size_t count, size_t size) noexcept {
  fault("reallocarray");
  return real_reallocarray_get()(p, count, size);
}
#endif

}  // extern "C"
