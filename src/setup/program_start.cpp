#include "setup/program_start.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "setup/beneath.hpp"
#include "setup/host_names.hpp"

extern char** environ;

namespace setup {

bool SpawnStarter::start(const std::filesystem::path& program,
                         const std::filesystem::path& document,
                         const std::filesystem::path& workDir) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  std::string prog = program.string();
  std::string doc = document.string();
  char* argv[] = {prog.data(), doc.data(), nullptr};
  // The program starts with the default dispositions of the signals the
  // installer handles or ignores (ignored ones would be inherited).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  started_.push_back(pid);
  return true;
}

void SpawnStarter::waitAll() {
  for (pid_t pid : started_) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  started_.clear();
}

std::filesystem::path findProgram(const HostPath& folder, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    return {};
  auto executable = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
  };
  if (auto found = findCaseless(folder.full(), name)) {
    const HostPath candidate{folder.root, folder.below / *found};
    struct stat st {};
    if (openRegularBeneath(candidate.root, candidate.below, st) &&
        ::access(candidate.full().c_str(), X_OK) == 0)
      return candidate.full();
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    if (dir.empty() || dir[0] != '/') continue;  // only absolute PATH entries
    if (auto found = findCaseless(dir, name);
        found && executable(std::filesystem::path(dir) / *found))
      return std::filesystem::path(dir) / *found;
  }
  return {};
}

}  // namespace setup
