/*
 * Resolves paths from an open root descriptor and hands back owned descriptors, so that later
 * checks and reads act on the file that was opened, whatever happens to its name. The overloads
 * that take a root path open it and pass its descriptor on. Regular files, new folders and
 * existence tests all go through openBeneath, which asks the kernel first and turns to walkBeneath
 * when that call is unavailable. Failures come back as an invalid Fd, false or an empty path.
 */
#include "setup/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace setup {
namespace {

namespace fs = std::filesystem;

// Our own walk, for kernels without openat2: one component at a time, and
// a symbolic link anywhere is refused, whether it would stay inside or not.
Fd walkBeneath(int rootFd, const fs::path& below, int flags, mode_t mode) {
  // Works on a duplicate, because cur is closed and replaced at each level while rootFd stays the
  // caller's.
  Fd cur(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (!cur) return cur;
  std::vector<std::string> parts;
  for (const auto& part : below) {
    const std::string s = part.string();
    if (s.empty() || s == ".") continue;
    // An absolute path yields "/" as its first part. ".." is refused even where it would stay
    // inside, as in "a/../b".
    if (s == ".." || s == "/") {
      errno = EXDEV;
      return Fd();
    }
    parts.push_back(s);
  }
  if (parts.empty()) return Fd(::openat(cur.get(), ".", flags, mode));
  // For "a/b/c" the loop opens a and b as folders; c is left for the open with the caller's own
  // flags.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next(::openat(cur.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return next;
    cur = std::move(next);
  }
  Fd last(::openat(cur.get(), parts.back().c_str(), flags | O_NOFOLLOW, mode));
  struct stat st {};
  if (last && ::fstat(last.get(), &st) == 0 && S_ISLNK(st.st_mode)) {  // O_PATH opens a link
    errno = ELOOP;
    return Fd();
  }
  return last;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool Fd::close() {
  // The member is cleared before closing, so the destructor cannot close the same number again,
  // even after an error.
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

Fd openRoot(const fs::path& root) {
  return Fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

Fd openBeneath(const fs::path& root, const fs::path& below, int flags, mode_t mode) {
  const Fd rootFd = openRoot(root);
  if (!rootFd) return Fd();
  return openBeneath(rootFd.get(), below, flags, mode);
}

Fd openBeneath(int rootFd, const fs::path& below, int flags, mode_t mode) {
  flags |= O_CLOEXEC;
  // openat2 rejects O_PATH together with O_NONBLOCK (EINVAL), where openat would ignore the extra
  // flag.
  if ((flags & O_PATH) == 0) flags |= O_NONBLOCK;
  const std::string rel = below.empty() ? std::string(".") : below.string();
  struct open_how how {};
  how.flags = static_cast<__u64>(static_cast<unsigned>(flags));
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<__u64>(mode) : 0U;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  do {
    fd = ::syscall(SYS_openat2, rootFd, rel.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EAGAIN || errno == EINTR));  // a rename raced the walk
  if (fd >= 0) return Fd(static_cast<int>(fd));
  // Without openat2 (an old kernel, or a sandbox that forbids it) walk by hand.
  if (errno != ENOSYS && errno != EPERM) return Fd();
  return walkBeneath(rootFd, below, flags, mode);
}

Fd openBeneathByWalk(const fs::path& root, const fs::path& below, int flags, mode_t mode) {
  flags |= O_CLOEXEC;
  if ((flags & O_PATH) == 0) flags |= O_NONBLOCK;
  const Fd rootFd = openRoot(root);
  if (!rootFd) return Fd();
  return walkBeneath(rootFd.get(), below, flags, mode);
}

Fd openRegularBeneath(const fs::path& root, const fs::path& below, struct stat& st) {
  const Fd rootFd = openRoot(root);
  if (!rootFd) return Fd();
  return openRegularBeneath(rootFd.get(), below, st);
}

Fd openRegularBeneath(int rootFd, const fs::path& below, struct stat& st) {
  Fd fd = openBeneath(rootFd, below, O_RDONLY);
  if (!fd) return fd;
  if (::fstat(fd.get(), &st) != 0) return Fd();
  // The type is tested on the open descriptor, not the name, so the file cannot be exchanged
  // between test and use.
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return Fd();
  }
  // Regular files do not block; reads then behave as usual.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool makeFolderBeneath(const fs::path& root, const fs::path& below, mode_t mode) {
  const Fd rootFd = openRoot(root);
  return rootFd && makeFolderBeneath(rootFd.get(), below, mode);
}

bool makeFolderBeneath(int rootFd, const fs::path& below, mode_t mode) {
  const fs::path name = below.filename();
  // A path ending in a slash has an empty filename, so "a/b/" fails here like "." does.
  if (name.empty() || name == "." || name == "..") {
    errno = EEXIST;
    return false;
  }
  // Only the parent is resolved; mkdirat does not follow a link at the last name but fails with
  // EEXIST.
  const Fd parent = openBeneath(rootFd, below.parent_path(), O_PATH | O_DIRECTORY);
  return parent && ::mkdirat(parent.get(), name.c_str(), mode) == 0;
}

bool existsBeneath(int rootFd, const fs::path& below) {
  return static_cast<bool>(openBeneath(rootFd, below, O_PATH));
}

fs::path realPathOf(int fd) {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? fs::path() : p;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A short write continues where it stopped: 4 of 10 bytes taken leaves 6 for the next round.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace setup
