// The command line of the setup program and the batch run.
//
//   setup [--drive X=DIR]...                      the window
//   setup --batch [--target X:\PATH] [--drive X=DIR]... [--free X=BYTES]... [--wait]
//
// Exit status of a batch run: 0 installed, 1..5 the installation's result
// (6 in the window: cancelled during a copy),
// 64 the script could not be loaded, 65 a wrong command line, 128 + N
// stopped by signal N (SIGINT 130, SIGTERM 143) after the current file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "setup/dialogue.hpp"
#include "setup/drive_map.hpp"

namespace setup {

inline constexpr int kExitScriptError = 64;
inline constexpr int kExitUsage = 65;

struct SetupOptions {
  bool batch = false;                 // --batch: no window
  std::optional<std::string> target;  // --target X:\PATH, as typed into the form
  std::vector<std::pair<char, std::filesystem::path>> drives;  // --drive X=DIR
  std::vector<std::pair<char, std::uint64_t>> free;            // --free X=BYTES (tests)
  bool waitRun = false;  // --wait: wait for RUN programs before exiting
  bool help = false;
};

// Parses argv; an error text when the command line is wrong.
std::optional<std::string> parseOptions(int argc, char** argv, SetupOptions& options);
std::string usageText();

// The drive map of a run: A: and B: the current folder (the distribution),
// C: the per-user default under `dataHome` unless mapped, then every
// --drive and --free.
// `why` is set (and C: left unmapped) when C:'s default folder is refused.
DriveMap makeDriveMap(const SetupOptions& options, const std::filesystem::path& currentFolder,
                      const std::filesystem::path& dataHome, std::string& why);

// The message for an environment that gives no folder for drive C: and the menus.
std::string noHomeMessage();
SystemDirs systemDirs();

// Why `letter` cannot be a target drive (not a letter, or not mapped);
// nullopt when it can.
std::optional<std::string> unmappedDriveMessage(const DriveMap& drives, char letter);

// One Initialisation and, when the script loaded, one Install click.
class BatchView;
// When the target drive (of --target, else of the script) is not mapped the
// run stops with kExitUsage before anything is installed.
int runBatch(Dialogue& dialogue, BatchView& view, const DriveMap& drives,
             const SetupOptions& options, std::ostream& err);

}  // namespace setup
