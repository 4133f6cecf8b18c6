// The uninstall record UNSETUP.INS in the target directory.
//
// One line per thing the installation made, "type,path" with CR LF: 0 the
// target directory, 1 a copied file, 2 a Program Manager group. Lines are
// only ever appended; the installer never empties or rewrites the file.
#pragma once

#include <string_view>

#include "setup/drive_map.hpp"

namespace setup {

inline constexpr std::string_view kUninstallName = "UNSETUP.INS";

enum class UninstallType { Directory = 0, File = 1, Group = 2 };

// Appends one line to target drive:target path\UNSETUP.INS, creating the
// file when it is not there; false (and nothing written) when it cannot.
bool addUninstallLine(const DriveMap& drives, char targetDrive, std::string_view targetPath,
                      UninstallType type, std::string_view path);

}  // namespace setup
