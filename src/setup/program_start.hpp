// Starting the programs of the RUN list, without a shell.
//
// A program is found and checked once, and what was checked is what starts:
// the program is kept open from its check and started from that descriptor
// (execveat), with an argument vector of its own path and the document (one
// argument, never split or interpreted), in its working folder, reached by
// a descriptor too. The start does not wait for the program. A started
// program runs with the user's rights, like any program the user starts.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "setup/beneath.hpp"
#include "setup/drive_map.hpp"

namespace setup {

// A program ready to start: everything open and resolved.
struct ProgramToStart {
  Fd program;                         // the checked file (O_PATH)
  std::filesystem::path path;         // its path, for argv[0]
  Fd workDir;                         // the working folder (O_PATH)
  std::filesystem::path workDirPath;  // its path, for messages and tests
  std::filesystem::path document;     // the one argument: a real path below its drive
};

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Starts the program; false when it could not be started.
  virtual bool start(const ProgramToStart& p) = 0;
};

// The real starter: fork and execveat of the program's descriptor. The
// program gets the default dispositions of the signals setup handles. It
// keeps the ids of the started programs so that a caller may wait for them.
class SpawnStarter final : public ProgramStarter {
 public:
  bool start(const ProgramToStart& p) override;
  // Waits for every program started so far to end.
  void waitAll();

 private:
  std::vector<pid_t> started_;
};

struct FoundProgram {
  Fd fd;  // O_PATH, a regular file with an execute bit
  std::filesystem::path path;
};

// Finds a program by its DOS name: in `folder` (on a drive) first, then in
// the folders of PATH, the name compared without case; nullopt when there
// is none. A name is one file name: one holding "/" or "\", or being "." or
// "..", names no program. In the drive's folder only a regular file reached
// without leaving the drive counts.
std::optional<FoundProgram> findProgram(const HostPath& folder, const std::string& name);

// The real path of a RUN document below its drive: the document itself when
// it exists, else its folder and its name; nullopt when it (or its folder)
// would leave the drive, through a link or otherwise.
std::optional<std::filesystem::path> documentBeneath(const HostPath& document);

}  // namespace setup
