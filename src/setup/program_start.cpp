/*
 * Finds a program as an open descriptor, resolves a document to a real path inside its drive, and
 * runs the program in a child process. findProgram tries the given folder first and then PATH, and
 * hands back the descriptor it checked together with the path. SpawnStarter::start executes a
 * descriptor, so the path serves only as argv[0]. Each started pid is kept until waitAll has
 * waited for it.
 */
#include "setup/program_start.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "setup/host_names.hpp"

extern char** environ;

namespace setup {
namespace {

bool executableFile(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// Whether `inner` is `outer` or below it (both real paths).
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Compares whole components, so /c/app2 is not within /c/app although the text begins the same.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return true;
}

}  // namespace

bool SpawnStarter::start(const ProgramToStart& p) {
  if (!p.program || !p.workDir) return false;
  // Built before the fork, as the child may not allocate memory; argv points into these two
  // strings.
  std::string prog = p.path.string();
  std::string doc = p.document.string();
  char* argv[] = {prog.data(), doc.data(), nullptr};
  const int programFd = p.program.get();
  const int dirFd = p.workDir.get();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The child: only async-signal-safe calls until the program runs.
    struct sigaction dfl {};
    // An exec resets handlers by itself but keeps ignored signals ignored, so SIGPIPE and SIGXFSZ
    // need this.
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A script's interpreter opens it as /dev/fd/N: the descriptor stays open.
    if (::fcntl(programFd, F_SETFD, 0) != 0 || ::fchdir(dirFd) != 0) ::_exit(127);
    ::syscall(SYS_execveat, programFd, "", argv, environ, AT_EMPTY_PATH);
    ::_exit(127);
  }
  // Only the parent gets here. True means the fork worked: a failed exec shows later, as exit
  // status 127.
  started_.push_back(pid);
  return true;
}

void SpawnStarter::waitAll() {
  for (pid_t pid : started_) {
    int status = 0;
    // A caught SIGINT interrupts the wait, which must then go on for the same child.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  started_.clear();
}

std::optional<FoundProgram> findProgram(const HostPath& folder, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    return std::nullopt;
  if (const Fd dir = openBeneath(folder.rootFd, folder.below, O_PATH | O_DIRECTORY)) {
    if (const auto found = matchName(dir.get(), name).name) {
      // If this open fails or the file has no execute bit, the search goes on in PATH.
      FoundProgram p{openBeneath(folder.rootFd, folder.below / *found, O_PATH), {}};
      if (executableFile(p.fd.get())) {
        p.path = folder.full() / *found;
        return p;
      }
    }
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    // "/usr/bin::bin:/bin" yields "/usr/bin", "", "bin" and "/bin"; the middle two are skipped
    // below as not absolute.
    const std::size_t colon = rest.find(':');
    const std::filesystem::path dir(rest.substr(0, colon));
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    if (!dir.is_absolute()) continue;  // only absolute PATH entries
    const Fd dirFd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) continue;
    const auto found = matchName(dirFd.get(), name).name;
    if (!found) continue;
    FoundProgram p{Fd(::openat(dirFd.get(), found->c_str(), O_PATH | O_CLOEXEC)), dir / *found};
    if (executableFile(p.fd.get())) return p;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> documentBeneath(const HostPath& document) {
  if (document.rootFd < 0 || !document.clash.empty()) return std::nullopt;
  const std::filesystem::path root = realPathOf(document.rootFd);
  std::filesystem::path real;
  if (const Fd fd = openBeneath(document.rootFd, document.below, O_PATH)) {
    real = realPathOf(fd.get());
  } else if (errno == ENOENT && !document.below.empty()) {
    const Fd parent =
        openBeneath(document.rootFd, document.below.parent_path(), O_PATH | O_DIRECTORY);
    if (!parent) return std::nullopt;
    // A document that does not exist yet is named through its folder, which must exist.
    real = realPathOf(parent.get()) / document.below.filename();
  } else {
    return std::nullopt;  // a link out of the drive, a loop, ...
  }
  if (root.empty() || real.empty() || !within(real, root)) return std::nullopt;
  return real;
}

}  // namespace setup
