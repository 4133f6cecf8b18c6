/*
 * Starts the effect compiler as a child process and collects its exit status by one of two routes.
 * With a queue, a detached thread gets the pid and the read end of an error pipe, puts the outcome
 * in Shared and posts a message; takeEnded() then empties that list. Otherwise the pid goes into
 * running_, polled at the next start and at destruction. Each thread holds Shared by shared_ptr,
 * so it stays valid after the starter is gone.
 */
#include "shell/compiler.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>

extern char** environ;

namespace quavette::shell {

CompilerStarter::CompilerStarter(std::string programDirectory, ui::MessageQueue* queue)
    : programDirectory_(std::move(programDirectory)) {
  shared_->queue = queue;
}

CompilerStarter::~CompilerStarter() {
  collectEnded();
  // The watchers go on alone (a compiler may outlive the window) and tell no
  // one any more.
  {
    // Taking the lock waits out a watcher that is in the middle of posting. Once the pointer is
    // null no watcher touches the queue, so the queue has to live until here but no longer.
    const std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->queue = nullptr;
  }
}

std::vector<CompilerEnd> CompilerStarter::takeEnded() {
  const std::lock_guard<std::mutex> hold(shared_->lock);
  std::vector<CompilerEnd> out;
  out.swap(shared_->ended);
  return out;
}

void CompilerStarter::watch(pid_t pid, int errors, std::shared_ptr<Shared> shared,
                            CompilerEnd end) {
  constexpr std::size_t kKept = 4096;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(errors, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Reading goes on after 4096 bytes are kept, since a compiler facing a full pipe would block
    // and never end. With 4000 kept and 300 read, 96 are added.
    if (end.errors.size() < kKept)
      end.errors.append(buffer, std::min(static_cast<std::size_t>(n), kKept - end.errors.size()));
  }
  ::close(errors);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  end.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  end.succeeded = end.exitStatus == 0;
  const std::lock_guard<std::mutex> hold(shared->lock);
  if (shared->queue == nullptr) return;
  // Stored before the message is posted, so the handler of the message finds the entry.
  shared->ended.push_back(std::move(end));
  shared->queue->post({kCompilerEndedMessage, 0, 0});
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
  // A watched compiler writes its errors into a pipe that its watcher reads.
  int errors[2] = {-1, -1};
  // If the pipe cannot be made the compiler still starts, but unwatched, and no message tells of
  // its end. O_CLOEXEC keeps other children from holding the write end open and delaying end of
  // file.
  const bool watched = shared_->queue != nullptr && ::pipe2(errors, O_CLOEXEC) == 0;
  // The copy onto descriptor 2 must come first, because the second action closes the pipe's
  // original write end in the child.
  if ((watched && ::posix_spawn_file_actions_adddup2(&actions, errors[1], 2) != 0) ||
      ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    if (watched) {
      ::close(errors[0]);
      ::close(errors[1]);
    }
    return StartResult::OutOfMemory;
  }
  pid_t pid = 0;
  const bool onPath = program.find('/') == std::string::npos;
  const int error =
      onPath ? ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
             : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // With this copy left open, the watcher's read would never see end of file.
  if (watched) ::close(errors[1]);
  if (error != 0 && watched) ::close(errors[0]);
  if (error == ENOMEM || error == EAGAIN) return StartResult::OutOfMemory;
  if (error != 0) return StartResult::CannotStart;
  if (!watched) {
    running_.push_back(pid);
    return StartResult::Started;
  }
  CompilerEnd end;
  end.source = xplPath;
  end.target = mplPath;
  std::thread(&CompilerStarter::watch, pid, errors[0], shared_, std::move(end)).detach();
  return StartResult::Started;
}

void CompilerStarter::collectEnded() {
  std::erase_if(running_, [](pid_t pid) {
    int status = 0;
    // waitpid gives 0 while the child still runs, which keeps the pid listed; ECHILD means nothing
    // is left to collect.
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
