// Runs the setup program in batch mode with a temporary drive map:
// root/dist is the distribution (A:, the current folder), root/c is C: with
// WINDOWS and WINDOWS\SYSTEM, root/data and root/config the XDG folders.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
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

  // Runs `program` (the setup binary unless given) in `cwd` with the
  // default drive options first.
  BatchResult run(std::vector<std::string> args, const std::string& input = "", fs::path cwd = {},
                  fs::path program = SETUP_BINARY) {
    if (cwd.empty()) cwd = dist();
    std::vector<std::string> argv{program.string(), "--batch", "--drive", "C=" + c().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    writeFile(root() / "stdin", input);
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (eq != nullptr) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : env_) env[k] = v;
    for (const auto& k : unset_) env.erase(k);
    std::vector<std::string> envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> av, ev;
    for (auto& s : argv) av.push_back(s.data());
    av.push_back(nullptr);
    for (auto& s : envs) ev.push_back(s.data());
    ev.push_back(nullptr);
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

  TempDir tmp_;
  std::map<std::string, std::string> env_;  // set for the run
  std::set<std::string> unset_;             // removed for the run
};

}  // namespace setup::test
