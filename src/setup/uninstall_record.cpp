#include "setup/uninstall_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "setup/beneath.hpp"

namespace setup {

bool addUninstallLine(const DriveMap& drives, char targetDrive, std::string_view targetPath,
                      UninstallType type, std::string_view path) {
  std::string dos;
  dos.push_back(targetDrive);
  dos += ':';
  dos += targetPath;
  dos += '\\';
  dos += kUninstallName;
  // Below the target drive's folder only, and only into a regular file.
  const auto host = drives.locate(dos);
  if (!host) return false;
  Fd fd = openBeneath(host->root, host->below, O_WRONLY | O_APPEND | O_CREAT, 0666);
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string line = std::to_string(static_cast<int>(type));
  line += ',';
  line += path;
  line += "\r\n";
  // A short write is reported, never left unnoticed.
  const bool ok = writeAll(fd.get(), line.data(), line.size());
  return fd.close() && ok;
}

}  // namespace setup
