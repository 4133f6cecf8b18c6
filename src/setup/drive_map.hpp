// The drive map: DOS drive letters onto host folders.
//
// Every DOS path the installer meets (from the script or typed by the user)
// becomes a host path only through resolve(): its components are looked up
// without case, "." is skipped, ".." stops at the drive's root, and both "\"
// and "/" separate components, so no text can name a host path outside the
// mapped folders. A path without a drive letter belongs to the current drive.
// Each folder's names are read once and kept (the exact name is tried first,
// with one stat, so names made since are found too); forgetNames() drops
// what was read, for a disk that may have been changed.
// resolve() only names a host path; files are opened through locate() and
// the functions of beneath.hpp, relative to the drive's root folder, which
// is opened once when the drive is mapped: no symbolic link on the way
// leads out of the drive's folder, and swapping the folder's own path for a
// link later changes nothing. Free space is the host file system's,
// unless a test pins it per drive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "setup/beneath.hpp"
#include "setup/host_names.hpp"

namespace setup {

// A host path as the drive's root folder and the relative part below it
// (empty for the root itself; never holding "..").
struct HostPath {
  std::filesystem::path root;
  std::filesystem::path below;
  int rootFd = -1;  // the drive's root folder, owned by the DriveMap
  // Non-empty when a component matched two or more host names alike
  // ("A.TXT and a.txt"): the path names none of them.
  std::string clash;
  std::filesystem::path full() const { return below.empty() ? root : root / below; }
};

class DriveMap {
 public:
  // Maps `letter` (either case) onto `folder`; the folder is made absolute
  // and opened now (a folder that is not there yet is opened at first use).
  void map(char letter, const std::filesystem::path& folder);
  bool isMapped(char letter) const;
  std::optional<std::filesystem::path> root(char letter) const;
  // The open root folder of the drive; -1 when it is not mapped or cannot
  // be opened.
  int rootFd(char letter) const;
  // The mapped letters in order, upper case.
  std::string letters() const;

  // The drive that drive-less paths belong to (the distribution's, A:).
  void setCurrentDrive(char letter);
  char currentDrive() const { return current_; }

  // The host path of a DOS path; nullopt when its drive is not mapped or a
  // component cannot be a host name (it holds a NUL).
  std::optional<std::filesystem::path> resolve(std::string_view dosPath) const;
  // The same, split at the drive's root.
  std::optional<HostPath> locate(std::string_view dosPath) const;

  // Drops the folder listings read so far.
  void forgetNames() const { names_.clear(); }

  // Free bytes on the drive, nullopt when unknown (not mapped, statvfs fails).
  std::optional<std::uint64_t> freeSpace(char letter) const;
  void pinFreeSpace(char letter, std::uint64_t bytes);

 private:
  struct Drive {
    std::filesystem::path folder;
    mutable Fd fd;
  };
  std::map<char, Drive> drives_;
  mutable std::map<std::pair<char, std::string>, FolderNames> names_;
  std::map<char, std::uint64_t> pinnedFree_;
  char current_ = 'A';
};

// Where a default installation lives: C: is a per-user folder under the
// data directory `dataHome` holding WINDOWS and WINDOWS\SYSTEM (made when
// missing, as the user's own: see user_folder.hpp). nullopt, with the
// reason in `why`, when a folder on the way is refused.
std::optional<std::filesystem::path> defaultDriveC(const std::filesystem::path& dataHome,
                                                   std::string& why);

}  // namespace setup
