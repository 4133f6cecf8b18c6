// Program Manager for the Linux desktop: the default "Progman" peer.
//
// CreateGroup(name[,groupfile]) writes the group file at its DOS path and a
// freedesktop menu folder: a .directory file and a merged .menu file that
// gathers the entries of the group's own category. AddItem(cmdline[,name...])
// writes a .desktop entry into the current group (the last one created)
// whose Exec is the host path of the command line. File names on the host
// are made from the names by keeping only letters and digits, so no name
// can choose where a file lands. Files never replace one another: a name
// already taken by another group or entry gets "-2", "-3", ... (a file that
// already holds exactly the same entry is kept as it is, so installing a
// product twice adds nothing, while two equal icons of one run are two). The group file on its
// drive is written only below the drive's root, and only as a regular file.
//
// Names go into the files quoted by the desktop-entry rules; a name that
// no desktop file can hold (not UTF-8) is refused, as is a command whose
// quotes or brackets are wrong. The peer is unreachable (connect fails)
// when its folders cannot be made or written, and refuses a command it
// cannot parse or carry out. Its three folders are made and opened once,
// as the user's own (see user_folder.hpp); files in them are reached
// through those descriptors only, and a new file appears whole (written
// beside its name, then renamed to it only if that name is still free).
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "setup/dde.hpp"
#include "setup/drive_map.hpp"

namespace setup {

struct DesktopDirs {
  std::filesystem::path dataHome;    // $XDG_DATA_HOME: applications/, desktop-directories/
  std::filesystem::path configHome;  // $XDG_CONFIG_HOME: menus/applications-merged/
};

// The XDG base directories of the environment: $XDG_DATA_HOME and
// $XDG_CONFIG_HOME when they are absolute, else ~/.local/share and ~/.config
// when HOME is absolute (an empty HOME counts as unset). nullopt when
// neither is usable: nothing is ever put in the current folder or in a
// shared temporary folder.
std::optional<DesktopDirs> desktopDirsFromEnvironment();

class DesktopProgman final : public DdeServer {
 public:
  DesktopProgman(const DriveMap& drives, DesktopDirs dirs)
      : drives_(drives), dirs_(std::move(dirs)) {}

  bool connect(std::string_view service, std::string_view topic) override;
  bool execute(std::string_view command) override;
  void disconnect() override {}
  std::vector<std::string> takeMadeFiles() override { return std::exchange(made_, {}); }
  // Why the last connect failed (a menu folder refused), empty otherwise.
  const std::string& problem() const { return problem_; }

  // One parsed command: its name and its arguments, quotes removed.
  struct Command {
    std::string name;
    std::vector<std::string> args;
  };
  // Parses "[Name(arg,...)]..." with an optional CR LF at the end; false for
  // anything else (control characters, unbalanced brackets, a quote that
  // does not enclose a whole argument).
  static bool parse(std::string_view text, std::vector<Command>& out);

 private:
  bool createGroup(const Command& c);
  bool addItem(const Command& c);

  const DriveMap& drives_;
  DesktopDirs dirs_;
  Fd applications_, directories_, menus_;
  std::string problem_;
  std::vector<std::string> made_;  // menu files made since the last takeMadeFiles
  std::string currentGroup_;       // the file name stem of the current group; empty: none yet
  std::set<std::string> items_;    // the entries this run made (file name stems)
};

}  // namespace setup
