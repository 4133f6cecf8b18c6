#include "setup/uninstall_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "setup/beneath.hpp"
#include "setup/new_file.hpp"

namespace setup {
namespace {

// The whole content of an open regular file; false when it cannot be read.
bool readAll(int fd, std::string& out) {
  out.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Whether `text` holds `line` (ended by its line end) as one of its lines.
bool holdsLine(std::string_view text, std::string_view line) {
  for (std::size_t at = text.find(line); at != std::string_view::npos; at = text.find(line, at + 1))
    if (at == 0 || text[at - 1] == '\n') return true;
  return false;
}

}  // namespace

void UninstallRecord::add(UninstallType type, std::string_view path) {
  lines_ += std::to_string(static_cast<int>(type));
  lines_ += ',';
  lines_ += path;
  lines_ += "\r\n";
}

bool UninstallRecord::commit(const DriveMap& drives, char targetDrive,
                             std::string_view targetPath) const {
  if (lines_.empty()) return true;
  std::string dos;
  dos.push_back(targetDrive);
  dos += ':';
  dos += targetPath;
  dos += '\\';
  dos += kUninstallName;
  // Below the target drive's folder only; the old record only from a regular file.
  const auto host = drives.locate(dos);
  if (!host) return false;
  const Fd folder = openBeneath(host->rootFd, host->below.parent_path(), O_PATH | O_DIRECTORY);
  if (!folder) return false;
  const std::string name = host->below.filename().string();
  std::string text;
  std::string lines = lines_;
  struct stat st {};
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return false;  // a link, a FIFO, a folder: not ours to replace
    const Fd old(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!old || !readAll(old.get(), text)) return false;
  } else if (errno == ENOENT) {
    lines += "1," + dos + "\r\n";  // the record is a file the run made too
  } else {
    return false;
  }
  // A record cut by an earlier failure would glue this run's first line to it.
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  // Only the lines the record does not hold yet: a second run of the same
  // installation leaves the record as it is.
  const std::string before = text;
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t end = lines.find('\n', start) + 1;
    const std::string_view line = std::string_view(lines).substr(start, end - start);
    start = end;
    if (!holdsLine(text, line)) text += line;
  }
  if (text == before && !before.empty()) return true;
  return replaceFile(folder.get(), name, text, 0644);
}

}  // namespace setup
