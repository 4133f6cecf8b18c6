/*
 * Turns the command line into options, builds the drive map from them and runs one installation
 * through the dialogue without a window. Errors travel as text: the parser and the drive check
 * return a message or nothing, and the batch run turns its outcome into an exit status. Parsing
 * has to come first, since the later steps take the target's first two characters as a drive
 * letter and a colon without checking again.
 */
#include "setup/setup_app.hpp"

#include <charconv>
#include <ostream>
#include <string_view>

#include "setup/batch_view.hpp"
#include "setup/dos_text.hpp"

namespace setup {
namespace {

// "X=VALUE" with X a drive letter.
bool splitDrive(std::string_view arg, char& letter, std::string_view& value) {
  // Three characters at least, so the value is never empty: "C=" is refused, while "c=/srv" gives
  // the letter C and the value "/srv".
  if (arg.size() < 3 || !isDriveLetter(arg[0]) || arg[1] != '=') return false;
  letter = dosUpper(arg[0]);
  value = arg.substr(2);
  return true;
}

}  // namespace

std::string usageText() {
  return "usage: setup [--drive X=DIR]...\n"
         "       setup --batch [--target X:\\PATH] [--drive X=DIR]... [--free X=BYTES]... "
         "[--wait]\n";
}

std::optional<std::string> parseOptions(int argc, char** argv, SetupOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument as the option's value and moves `i` past it, so that the loop does
    // not read it as an option too; false when the command line ends here.
    auto value = [&](std::string_view& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string_view v;
    char letter = 0;
    std::string_view rest;
    if (arg == "--batch") {
      o.batch = true;
    } else if (arg == "--wait") {
      o.waitRun = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--target") {
      if (!value(v) || v.size() < 2 || !isDriveLetter(v[0]) || v[1] != ':')
        return "--target needs a drive letter, a colon and a path, e.g. C:\\APP";
      if (hasControlCharacter(v)) return std::string(kControlInTarget);
      o.target = std::string(v);
    } else if (arg == "--drive") {
      if (!value(v) || !splitDrive(v, letter, rest)) return "--drive needs X=DIR";
      o.drives.emplace_back(letter, std::filesystem::path(rest));
    } else if (arg == "--free") {
      std::uint64_t bytes = 0;
      if (!value(v) || !splitDrive(v, letter, rest)) return "--free needs X=BYTES";
      // The number must fill the whole value: "C=12x" stops at the x, and a number too large for
      // 64 bits sets `ec`, so both are refused.
      const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), bytes);
      if (ec != std::errc() || end != rest.data() + rest.size()) return "--free needs X=BYTES";
      o.free.emplace_back(letter, bytes);
    } else {
      return "unknown argument: " + std::string(arg);
    }
  }
  // Checked after the loop, so that --target may stand before --batch.
  if (o.target && !o.batch) return "--target is for --batch; type the target into the window";
  return std::nullopt;
}

std::string noHomeMessage() {
  return "no folder for drive C: and the menus: HOME is empty or unset, and XDG_DATA_HOME or "
         "XDG_CONFIG_HOME is not an absolute path";
}

DriveMap makeDriveMap(const SetupOptions& o, const std::filesystem::path& currentFolder,
                      const std::filesystem::path& dataHome, std::string& why) {
  why.clear();
  DriveMap drives;
  drives.map('A', currentFolder);
  drives.map('B', currentFolder);
  bool cMapped = false;
  // Looked up before anything is mapped for C:, so that a run with its own --drive C=DIR never
  // asks for the default folder and cannot fail on it.
  for (const auto& [letter, dir] : o.drives) cMapped = cMapped || letter == 'C';
  if (!cMapped) {
    if (const auto c = defaultDriveC(dataHome, why)) drives.map('C', *c);
  }
  for (const auto& [letter, dir] : o.drives) drives.map(letter, dir);
  for (const auto& [letter, bytes] : o.free) drives.pinFreeSpace(letter, bytes);
  drives.setCurrentDrive('A');
  return drives;
}

std::optional<std::string> unmappedDriveMessage(const DriveMap& drives, char letter) {
  if (isDriveLetter(letter) && drives.isMapped(letter)) return std::nullopt;
  const char shown = dosUpper(letter);
  if (!isDriveLetter(letter))
    return "the target drive " + std::string(1, shown) + " is not a drive";
  return "drive " + std::string(1, shown) + ": is not mapped (use --drive " +
         std::string(1, shown) + "=DIR)";
}

SystemDirs systemDirs() {
  return {"C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"};
}

int runBatch(Dialogue& dialogue, BatchView& view, const DriveMap& drives, const SetupOptions& o,
             std::ostream& err) {
  dialogue.Initialisation();
  if (dialogue.scriptResult() != kScriptLoaded) return kExitScriptError;
  // The target drive, from the command line or else from the script, must
  // be one of the list: nothing is installed anywhere else in its place.
  const char letter = o.target ? (*o.target)[0] : dialogue.script().destinationDrive;
  // Needs the loaded script, which supplies the letter when there is no --target, and has to
  // precede the click that starts installing.
  if (auto message = unmappedDriveMessage(drives, letter)) {
    err << "setup: " << *message << "\n";
    return kExitUsage;
  }
  if (o.target) {
    // As a user would do it: pick the drive in the list, type the path.
    view.setTargetDrive(letter);
    // Drops the letter and colon: "C:\APP" leaves "\APP", and a bare "C:" leaves an empty path.
    view.setTargetPath(std::string_view(*o.target).substr(2));
  }
  dialogue.btInstClick();
  // A signal goes before the installation's own result, so an interrupted run reports 128 + N
  // whatever that result is.
  if (dialogue.stoppedBy() > 0) return 128 + dialogue.stoppedBy();
  return dialogue.installResult();
}

}  // namespace setup
