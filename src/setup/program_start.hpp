// Starting the programs of the RUN list, without a shell.
//
// A program starts with an argument vector of its own path and the document
// (one argument, never split or interpreted) in the given working folder.
// The start does not wait for the program.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/drive_map.hpp"

namespace setup {

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Starts `program` with `document` as its one argument in `workDir`;
  // false when it could not be started.
  virtual bool start(const std::filesystem::path& program, const std::filesystem::path& document,
                     const std::filesystem::path& workDir) = 0;
};

// The real starter: posix_spawn of the program itself (no shell, no PATH
// search). It keeps the ids of the started programs so that a caller that
// wants to may wait for them.
class SpawnStarter final : public ProgramStarter {
 public:
  bool start(const std::filesystem::path& program, const std::filesystem::path& document,
             const std::filesystem::path& workDir) override;
  // Waits for every program started so far to end.
  void waitAll();

 private:
  std::vector<pid_t> started_;
};

// Finds a program by its DOS name: in `folder` (on a drive) first, then in
// the folders of PATH, the name compared without case; empty when there is
// none. A name is one file name: one holding "/" or "\", or being "." or
// "..", names no program. In the drive's folder only a regular file reached
// without leaving the drive counts.
std::filesystem::path findProgram(const HostPath& folder, const std::string& name);

}  // namespace setup
