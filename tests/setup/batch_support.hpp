// Runs the setup program in batch mode with a temporary drive map:
// root/dist is the distribution (A:, the current folder), root/c is C: with
// WINDOWS and WINDOWS\SYSTEM, root/data and root/config the XDG folders.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "setup_test_support.hpp"

extern char** environ;

namespace setup::test {

struct BatchResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

class BatchFixture : public ::testing::Test {
 protected:
  BatchFixture() {
    fs::create_directories(dist());
    fs::create_directories(c() / "WINDOWS" / "SYSTEM");
    env_["XDG_DATA_HOME"] = (root() / "data").string();
    env_["XDG_CONFIG_HOME"] = (root() / "config").string();
    env_["HOME"] = root().string();
  }
  const fs::path& root() const { return tmp_.path(); }
  fs::path dist() const { return root() / "dist"; }
  fs::path c() const { return root() / "c"; }

  // The command line of a run: `program` (the setup binary unless given)
  // with the default drive options first.
  std::vector<std::string> commandLine(const std::vector<std::string>& args,
                                       const fs::path& program = SETUP_BINARY) const {
    std::vector<std::string> argv = prefix_;
    if (fileSizeLimit_ > 0) {  // writes past the limit fail as on a full disk
      argv.push_back("/usr/bin/prlimit");
      argv.push_back("--fsize=" + std::to_string(fileSizeLimit_));
    }
    argv.push_back(program.string());
    if (batch_) argv.push_back("--batch");
    if (mapC_) {
      argv.push_back("--drive");
      argv.push_back("C=" + c().string());
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // The environment of a run: ours with env_ set and unset_ removed.
  std::vector<std::string> environment() const {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (eq != nullptr) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : env_) env[k] = v;
    for (const auto& k : unset_) env.erase(k);
    std::vector<std::string> envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    return envs;
  }
  static std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
  }

  // Runs the program in `cwd` (the distribution unless given).
  BatchResult run(std::vector<std::string> args, const std::string& input = "", fs::path cwd = {},
                  fs::path program = SETUP_BINARY) {
    if (cwd.empty()) cwd = dist();
    std::vector<std::string> argv = commandLine(args, program);
    writeFile(root() / "stdin", input);
    std::vector<std::string> envs = environment();
    std::vector<char*> av = pointers(argv), ev = pointers(envs);
    const fs::path in = root() / "stdin", out = root() / "stdout", err = root() / "stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = 0;
    BatchResult r;
    if (posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data()) == 0) {
      // A run that hangs (on a FIFO, say) is killed after 20 s: status 137.
      int st = 0;
      for (int waited = 0;; ++waited) {
        const pid_t done = ::waitpid(pid, &st, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (waited == 2000) ::kill(pid, SIGKILL);
        ::usleep(10000);
      }
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = readFile(out);
    r.err = readFile(err);
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // Runs the program in the distribution with pipes for its three streams,
  // waits for `marker` on standard output (or standard error), then sends
  // `signal` (0: none) and reads both streams to their end. Standard input
  // stays open until the program ends (a disk prompt waits). The status is
  // the exit status, or 256 + the signal that killed it; with
  // `closeOutput` its standard output is closed at once, as by `| head -0`.
  BatchResult runSignalled(std::vector<std::string> args, const std::string& marker,
                           bool markerOnErr, int signal, bool closeOutput = false) {
    return runUntil(
        std::move(args), marker, markerOnErr,
        [signal](pid_t pid, int) {
          if (signal != 0) ::kill(pid, signal);
        },
        closeOutput);
  }
  // The same with `action` (given the process and its standard input) at the marker.
  BatchResult runUntil(std::vector<std::string> args, const std::string& marker, bool markerOnErr,
                       const std::function<void(pid_t, int)>& action, bool closeOutput = false) {
    std::vector<std::string> argv = commandLine(args);
    std::vector<std::string> envs = environment();
    std::vector<char*> av = pointers(argv), ev = pointers(envs);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&fa, dist().c_str());
    pid_t pid = 0;
    BatchResult r;
    const bool started = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data()) == 0;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (closeOutput) {
      ::close(out[0]);
      out[0] = -1;
    }
    bool sent = false;
    std::string* texts[2] = {&r.out, &r.err};
    int fds[2] = {out[0], err[0]};
    while (started && (fds[0] >= 0 || fds[1] >= 0)) {
      pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
      if (::poll(p, 2, 20000) <= 0) {  // a run that hangs is killed: status 137
        ::kill(pid, SIGKILL);
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i] < 0 || p[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
        if (n <= 0) {
          ::close(fds[i]);
          fds[i] = -1;
          continue;
        }
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      }
      if (!sent && (markerOnErr ? r.err : r.out).find(marker) != std::string::npos) {
        action(pid, in[1]);
        sent = true;
      }
    }
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    int st = 0;
    if (started) {
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 256 + WTERMSIG(st);
    }
    ::close(in[1]);
    return r;
  }

  TempDir tmp_;
  long fileSizeLimit_ = 0;                  // RLIMIT_FSIZE of the run; 0: none
  bool mapC_ = true;                        // --drive C=c(); else C:'s default
  bool batch_ = true;                       // --batch; else the window
  std::vector<std::string> prefix_;         // a program the run goes through (setpriv ...)
  std::map<std::string, std::string> env_;  // set for the run
  std::set<std::string> unset_;             // removed for the run
};

}  // namespace setup::test
