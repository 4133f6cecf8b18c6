/*
 * Names the anchor of a help context and checks, by opening it, that the help file is readable.
 */
#include "ui/help_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quavette::ui {

std::string helpAnchor(std::uint32_t context) {
  return context == 0 ? std::string("index") : std::to_string(context);
}

std::optional<std::string> helpFileProblem(std::string_view path) {
  const std::string p(path);
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; the fstat test then rejects
  // it, as it does a directory.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "Cannot open the help file " + p + ": " + std::strerror(errno);
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return "Cannot open the help file " + p + ": not a regular file";
  return std::nullopt;
}

}  // namespace quavette::ui
