// The uninstall record UNSETUP.INS in the target directory.
//
// One line per thing the installation made, "type,path" with CR LF: 0 the
// target directory, 1 a copied file (UNSETUP.INS itself too, when a run
// makes it), 2 a Program Manager group, 3 a menu file the desktop's Program
// Manager made outside the drives, by its host path. A run collects its
// lines and writes them once, at its end (also after a failure or an
// interruption, for what was made until then): the earlier lines and this
// run's lines that the record does not hold yet, together, as a new file
// that replaces the old one whole. So the record on the disk is always one
// run's writing complete, never a cut line nor the same line twice, and a
// record that cannot be written is reported, not lost.
#pragma once

#include <string>
#include <string_view>

#include "setup/drive_map.hpp"

namespace setup {

inline constexpr std::string_view kUninstallName = "UNSETUP.INS";

enum class UninstallType { Directory = 0, File = 1, Group = 2, MenuFile = 3 };

class UninstallRecord {
 public:
  void add(UninstallType type, std::string_view path);
  bool empty() const { return lines_.empty(); }
  const std::string& lines() const { return lines_; }
  // Writes target drive:target path\UNSETUP.INS as its earlier content (a
  // regular file below the drive's folder, else none) followed by this
  // run's lines; true when done or when there is nothing to add.
  bool commit(const DriveMap& drives, char targetDrive, std::string_view targetPath) const;

 private:
  std::string lines_;
};

}  // namespace setup
