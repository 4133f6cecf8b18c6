#include "setup/new_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace setup {
namespace {

// A hidden name beside `name` that no other run picks.
std::string temporaryName(const std::string& name) {
  std::array<unsigned char, 6> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    static_assert(sizeof(pid_t) <= 6);
    const pid_t pid = ::getpid();
    for (std::size_t i = 0; i < sizeof pid; ++i)
      bytes[i] = static_cast<unsigned char>(pid >> (8 * i));
  }
  std::string out = "." + name + ".setup-";
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (unsigned char b : bytes) out.push_back(kDigits[b % 36]);
  return out;
}

}  // namespace

NewFile::NewFile(int dirFd, std::string name, mode_t mode) : dirFd_(dirFd), name_(std::move(name)) {
  fd_ = Fd(::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (fd_) return;
  // No unnamed files here: a hidden name, made new (never an existing file).
  for (int attempt = 0; attempt < 8 && !fd_; ++attempt) {
    tempName_ = temporaryName(name_);
    fd_ = Fd(::openat(dirFd_, tempName_.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd_ && errno != EEXIST) break;
  }
  if (!fd_) tempName_.clear();
}

NewFile::~NewFile() {
  discard();
}

void NewFile::discard() {
  fd_.close();
  if (!tempName_.empty()) ::unlinkat(dirFd_, tempName_.c_str(), 0);
  tempName_.clear();
}

bool NewFile::write(std::string_view data) {
  if (!fd_ || failed_) return false;
  if (!writeAll(fd_.get(), data.data(), data.size())) failed_ = true;
  return !failed_;
}

bool NewFile::commit(Keep keep) {
  if (!fd_ || failed_) {
    discard();
    return false;
  }
  // A file that replaces another is on the disk before the rename, so that
  // a crash leaves the old one or the new one. A new name risks no old
  // content.
  struct stat st {};
  const bool replacing = ::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && S_ISDIR(st.st_mode)) {
    discard();
    errno = EISDIR;
    return false;
  }
  int rc = 0;
  if (replacing) {
    do {
      rc = ::fsync(fd_.get());
    } while (rc != 0 && errno == EINTR);
  }
  if (rc != 0) {
    discard();
    return false;
  }
  std::array<char, 32> self{};
  std::snprintf(self.data(), self.size(), "/proc/self/fd/%d", fd_.get());
  if (tempName_.empty() && !replacing) {
    // An unnamed file for a free name: linking it there is the whole step
    // (and fails, EEXIST, if the name was taken meanwhile).
    if (::linkat(AT_FDCWD, self.data(), dirFd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (fd_.close()) return true;
      const int e = errno;
      ::unlinkat(dirFd_, name_.c_str(), 0);  // ours, a moment old: never an older file
      errno = e;
      return false;
    }
    if (errno != EEXIST || keep == Keep::Existing) {
      const int e = errno;
      discard();
      errno = e;
      return false;
    }
  }
  if (tempName_.empty()) {
    // Give the unnamed file a hidden name first: rename needs one.
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::string candidate = temporaryName(name_);
      if (::linkat(AT_FDCWD, self.data(), dirFd_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        tempName_ = candidate;
        break;
      }
      if (errno != EEXIST) break;
    }
    if (tempName_.empty()) {
      discard();
      return false;
    }
  }
  if (!fd_.close()) {
    discard();
    return false;
  }
  const unsigned flags = keep == Keep::Existing ? RENAME_NOREPLACE : 0U;
  if (::renameat2(dirFd_, tempName_.c_str(), dirFd_, name_.c_str(), flags) != 0) {
    const int e = errno;
    discard();
    errno = e;
    return false;
  }
  tempName_.clear();
  if (replacing) {  // the rename itself is on the disk once the folder is
    const Fd folder(::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) (void)::fsync(folder.get());
  }
  return true;
}

bool replaceFile(int dirFd, const std::string& name, std::string_view text, mode_t mode) {
  NewFile file(dirFd, name, mode);
  return file && file.write(text) && file.commit();
}

}  // namespace setup
