/*
 * Moves whole files between disk and memory with plain POSIX calls. Reading gathers chunks into
 * one string; writing fills a hidden temporary, gives it its mode and swaps it in by rename. A
 * failed system call is reported through `why` and the return value, not by an exception. The two
 * functions share nothing but the process's umask, which writing clears for a moment to learn its
 * value.
 */
#include "xpl/source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quavette::xpl {

std::optional<std::string> readSource(const std::string& path, std::string& why) {
  // O_NONBLOCK: opening a named pipe must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  // Asked of the open descriptor, not of the path, so the file checked is the file read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "not a regular file";
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Exactly kMaxSourceBytes still passes. Checking after each chunk bounds the text to one
    // buffer past the limit.
    if (text.size() > kMaxSourceBytes) {
      ::close(fd);
      why = "larger than 16 MB";
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

bool writeTarget(const std::string& path, std::string_view text, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    why = "it exists and is not a regular file";
    return false;
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Same directory as the target, because rename cannot cross file systems: "out/a.mpl" gives
  // "out/.a.mpl.XXXXXX".
  std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; an effect file is as readable as any
  // file the user creates.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = std::strerror(errno);
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report a write error that came late; an earlier reason in `why` is kept.
  if (::close(fd) != 0 && ok) {
    why = std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    why = std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace quavette::xpl
