/*
 * Turns DOS paths into host paths, with one table entry per drive letter holding the host folder
 * and an open descriptor for it. Paths go through locate(), which splits the text and then walks
 * down from that descriptor, matching names as it goes; resolve() just joins its result. Letters
 * are upper-cased on entry, so either case finds the same drive. The descriptors and folder
 * listings are mutable caches, filled in by const lookups.
 */
#include "setup/drive_map.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <system_error>
#include <vector>

#include "setup/dos_text.hpp"
#include "setup/host_names.hpp"
#include "setup/user_folder.hpp"

namespace setup {

void DriveMap::map(char letter, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(folder, ec);
  if (ec) abs = folder;
  Drive& d = drives_[dosUpper(letter)];
  d.folder = abs.lexically_normal();
  d.fd = openRoot(d.folder);
}

int DriveMap::rootFd(char letter) const {
  auto it = drives_.find(dosUpper(letter));
  if (it == drives_.end()) return -1;
  // A failed open is not remembered: each later call tries again, so a folder that appears after
  // map() is picked up.
  if (!it->second.fd) it->second.fd = openRoot(it->second.folder);
  return it->second.fd.get();
}

bool DriveMap::isMapped(char letter) const {
  return drives_.count(dosUpper(letter)) != 0;
}

std::optional<std::filesystem::path> DriveMap::root(char letter) const {
  auto it = drives_.find(dosUpper(letter));
  if (it == drives_.end()) return std::nullopt;
  return it->second.folder;
}

std::string DriveMap::letters() const {
  std::string out;
  for (const auto& [letter, folder] : drives_) out.push_back(letter);
  return out;
}

void DriveMap::setCurrentDrive(char letter) {
  current_ = dosUpper(letter);
}

std::optional<std::filesystem::path> DriveMap::resolve(std::string_view dosPath) const {
  const auto located = locate(dosPath);
  if (!located) return std::nullopt;
  return located->full();
}

// Works on text first, then on the disk. With WINDOWS present but no "new" in it,
// "c:\windows\new\a.txt" gives WINDOWS/new/a.txt below the root of C:. "C:X" and "C:\X" give the
// same result, as empty parts are dropped.
std::optional<HostPath> DriveMap::locate(std::string_view dosPath) const {
  char letter = current_;
  if (dosPath.size() >= 2 && dosPath[1] == ':' && isDriveLetter(dosPath[0])) {
    letter = dosUpper(dosPath[0]);
    dosPath.remove_prefix(2);
  }
  const auto base = root(letter);
  if (!base) return std::nullopt;
  std::vector<std::string> parts;
  while (!dosPath.empty()) {
    const std::size_t sep = dosPath.find_first_of("\\/");
    const std::string_view part = dosPath.substr(0, sep);
    dosPath.remove_prefix(sep == std::string_view::npos ? dosPath.size() : sep + 1);
    // A NUL would end the name early in the C calls below, so another file would be looked up.
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Purely textual: "X\..\Y" becomes Y even when X does not exist.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  // Look each component up without case, as far as the host has it; the
  // rest keeps the spelling of the DOS path (it is about to be made). Every
  // folder is reached from the drive's open root, never by its path.
  HostPath host{*base, {}, rootFd(letter), {}};
  Fd folder = host.rootFd >= 0 ? openBeneath(host.rootFd, {}, O_PATH | O_DIRECTORY) : Fd();
  for (const auto& part : parts) {
    if (folder) {
      std::optional<std::string> found;
      struct stat st {};
      if (::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        found = part;
      } else {
        // The key uses the host's spelling found so far, so "windows" and "WINDOWS" share one
        // listing.
        const auto key = std::make_pair(letter, host.below.string());
        auto it = names_.find(key);
        if (it == names_.end()) {
          FolderNames names;
          if (names.read(folder.get())) it = names_.emplace(key, std::move(names)).first;
        }
        const auto matches =
            it == names_.end() ? std::vector<std::string>{} : it->second.find(part);
        if (matches.size() == 1) found = matches.front();
        if (matches.size() > 1 && host.clash.empty()) host.clash = clashText(matches);
      }
      if (found) {
        host.below /= *found;
        // Fails when the name is a plain file; the empty descriptor then stops further lookups,
        // and later parts are kept as typed.
        folder = openBeneath(host.rootFd, host.below, O_PATH | O_DIRECTORY);
        continue;
      }
      folder = Fd();
    }
    host.below /= part;
  }
  return host;
}

std::optional<std::uint64_t> DriveMap::freeSpace(char letter) const {
  letter = dosUpper(letter);
  if (!isMapped(letter)) return std::nullopt;
  if (auto it = pinnedFree_.find(letter); it != pinnedFree_.end()) return it->second;
  struct statvfs st {};
  const int fd = rootFd(letter);
  if (fd < 0 || ::fstatvfs(fd, &st) != 0) return std::nullopt;
  // Blocks open to ordinary users, widened before multiplying so that large disks do not overflow.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

void DriveMap::pinFreeSpace(char letter, std::uint64_t bytes) {
  pinnedFree_[dosUpper(letter)] = bytes;
}

std::optional<std::filesystem::path> defaultDriveC(const std::filesystem::path& data,
                                                   std::string& why) {
  const std::filesystem::path c = data / "quavette-setup" / "drive_c";
  // Asking for the deepest folder covers drive_c and WINDOWS on the way.
  if (!openUserFolder(c / "WINDOWS" / "SYSTEM", why)) return std::nullopt;
  return c;
}

}  // namespace setup
