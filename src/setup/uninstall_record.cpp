#include "setup/uninstall_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace setup {

bool addUninstallLine(const DriveMap& drives, char targetDrive, std::string_view targetPath,
                      UninstallType type, std::string_view path) {
  std::string dos;
  dos.push_back(targetDrive);
  dos += ':';
  dos += targetPath;
  dos += '\\';
  dos += kUninstallName;
  const auto host = drives.resolve(dos);
  if (!host) return false;
  const int fd = ::open(host->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::string line = std::to_string(static_cast<int>(type));
  line += ',';
  line += path;
  line += "\r\n";
  // One write of the whole line, so a line is never split by a short write
  // going unnoticed; a short write is reported.
  std::size_t done = 0;
  bool ok = true;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace setup
