#include "shell/compiler.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace quavette::shell {

CompilerStarter::CompilerStarter(std::string programDirectory)
    : programDirectory_(std::move(programDirectory)) {}

CompilerStarter::~CompilerStarter() {
  collectEnded();
}

std::string CompilerStarter::compilerPath() const {
  if (!programDirectory_.empty()) {
    const std::string beside = programDirectory_ + "/xpc";
    struct stat st {};
    if (::stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(beside.c_str(), X_OK) == 0)
      return beside;
  }
  return "xpc";
}

StartResult CompilerStarter::start(const std::string& xplPath, const std::string& mplPath) {
  collectEnded();
  std::string program = compilerPath();
  std::array<char*, 4> argv = {program.data(), const_cast<char*>(xplPath.c_str()),
                               const_cast<char*>(mplPath.c_str()), nullptr};
  // The compiler gets the standard three descriptors only: the display's
  // connection, the MIDI server's sockets and the message queue stay ours
  // (a compiler that outlives the program must not keep them open).
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return StartResult::OutOfMemory;
  if (::posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return StartResult::OutOfMemory;
  }
  pid_t pid = 0;
  const bool onPath = program.find('/') == std::string::npos;
  const int error =
      onPath ? ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
             : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error == ENOMEM || error == EAGAIN) return StartResult::OutOfMemory;
  if (error != 0) return StartResult::CannotStart;
  running_.push_back(pid);
  return StartResult::Started;
}

void CompilerStarter::collectEnded() {
  std::erase_if(running_, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

std::string runningProgramDirectory() {
  std::array<char, 4096> path{};
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  std::string p(path.data(), static_cast<std::size_t>(n));
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

}  // namespace quavette::shell
