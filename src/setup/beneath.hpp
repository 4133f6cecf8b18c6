// Files below a folder, reached so that nothing leads out of it.
//
// Every file the installer reads or writes on a drive is opened relative to
// the drive's root folder: no component of the path, a symbolic link
// included, may resolve to anything above that root. A link that points out
// of the root is refused (EXDEV), as if the file were not there. The kernel
// does the walk (openat2 with RESOLVE_BENEATH); where it cannot, the walk is
// ours and refuses every link. The root itself is whatever the user mapped.
//
// Opens never block: a FIFO or a device is opened without waiting and then
// refused by the callers that need a regular file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

namespace setup {

// An open file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor away; this Fd no longer closes it.
  int release();
  // Closes now; false when the close reports an error (data not written).
  bool close();

 private:
  int fd_ = -1;
};

// Opens a root folder once, as the descriptor every later open is made
// relative to: swapping the folder's path for a link afterwards changes
// nothing of what is reached through it.
Fd openRoot(const std::filesystem::path& root);

// Opens root/below (below relative, without ".."; empty is the root) with
// `flags` (O_CLOEXEC and O_NONBLOCK are added) and `mode` for O_CREAT. An
// invalid Fd with errno set when it cannot be opened or would leave root.
Fd openBeneath(int rootFd, const std::filesystem::path& below, int flags, mode_t mode = 0);
// The same from the root's path, opened for this one call.
Fd openBeneath(const std::filesystem::path& root, const std::filesystem::path& below, int flags,
               mode_t mode = 0);

// The walk used where openat2 is missing, one component at a time, refusing
// every symbolic link; openBeneath falls back to it by itself.
Fd openBeneathByWalk(const std::filesystem::path& root, const std::filesystem::path& below,
                     int flags, mode_t mode = 0);

// Opens a regular file below root for reading: fails (errno EINVAL) for
// anything else, a FIFO or a device included; `st` is its status.
Fd openRegularBeneath(int rootFd, const std::filesystem::path& below, struct stat& st);
Fd openRegularBeneath(const std::filesystem::path& root, const std::filesystem::path& below,
                      struct stat& st);

// Makes the folder root/below (one level: its parent must exist below root).
bool makeFolderBeneath(int rootFd, const std::filesystem::path& below, mode_t mode);
bool makeFolderBeneath(const std::filesystem::path& root, const std::filesystem::path& below,
                       mode_t mode);

// Whether root/below exists, reached without leaving root.
bool existsBeneath(int rootFd, const std::filesystem::path& below);

// The path the kernel gives an open descriptor (its real path, links resolved).
std::filesystem::path realPathOf(int fd);

// Writes all of `size` bytes; false on an error or a write that makes no progress.
bool writeAll(int fd, const char* data, std::size_t size);

}  // namespace setup
