#pragma once
// A private JACK server on the dummy driver and the outside programs that
// play against the kit (jack_midiseq, jack_midi_dump, jack_midi_clock, the
// python probe), each started with an argument vector and stopped by its PID.
// Used by the JACK tests and benchmarks; nothing here knows the kit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace quavette::testing {

// A child process; its standard output goes to a file when one is named.
class Process {
 public:
  Process() = default;
  Process(const std::vector<std::string>& argv, const std::string& outputPath = {}) {
    start(argv, outputPath);
  }
  ~Process() { stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool start(const std::vector<std::string>& argv, const std::string& outputPath = {}) {
    output_ = outputPath;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* sink = outputPath.empty() ? "/dev/null" : outputPath.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, sink, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) pid_ = -1;
    return pid_ > 0;
  }

  // SIGTERM, then the exit status (-1 when it was not running).
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    return wait();
  }

  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Waits until the output holds a line equal to `line`, at most timeoutMs.
  bool waitForLine(const std::string& line, int timeoutMs) const {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      std::ifstream in(output_);
      std::string l;
      while (std::getline(in, l))
        if (l == line) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::ifstream in(output_);
    std::string l;
    while (std::getline(in, l)) result.push_back(l);
    return result;
  }

  pid_t pid() const { return pid_; }

  // False once the process has ended (it is then reaped).
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }

 private:
  pid_t pid_ = -1;
  std::string output_;
};

inline int runToEnd(const std::vector<std::string>& argv) {
  Process p(argv);
  return p.wait();
}

// True when the test services started a JACK server for this run
// (scripts/with-services): a private server that does not start then is a
// failure of the run, not a machine without JACK to skip.
inline bool jackPromised() {
  const char* promised = std::getenv("QUAVETTE_TEST_JACK");
  return promised != nullptr && std::string_view(promised) == "1";
}

// jackd --no-realtime --sync -n NAME -d dummy -r 48000 -p 128, waited for
// with jack_wait; JACK_DEFAULT_SERVER names it for this process and its
// children. Synchronous mode: the server waits for every client in every
// cycle, so all clients count the same periods even on a loaded machine (in
// the default mode a late client misses a cycle and the frame counts of two
// clients drift apart by a period, as seen on our shared machines).
class JackServer {
 public:
  explicit JackServer(int period = 128) {
    name_ = "qv_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++);
    dir_ = "/tmp/" + name_;
    // Servers run side by side, but two that start at the same moment can
    // fail on the shared registry: tests started in parallel take turns.
    const int lock = ::open("/tmp/quavette-jackd-start.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    startServer(period);
    if (lock >= 0) ::close(lock);
  }
  ~JackServer() { stop(); }

  void stop() {
    if (up_) process_.stop();
    up_ = false;
  }
  bool up() const { return up_; }
  // A server of the same name again (the one before stopped): true when it
  // answers.
  bool restart(int period = 128) {
    stop();
    const int lock = ::open("/tmp/quavette-jackd-start.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    startServer(period);
    if (lock >= 0) ::close(lock);
    return up_;
  }
  const std::string& name() const { return name_; }
  // A file path of this server's own, for peers' output.
  std::string file(const std::string& what) const { return dir_ + "_" + what; }

 private:
  void startServer(int period) {
    if (!process_.start({"jackd", "--no-realtime", "--sync", "-n", name_, "-d", "dummy", "-r",
                         "48000", "-p", std::to_string(period)},
                        dir_ + ".log"))
      return;
    // Waits until it answers, but gives up at once when it has quit (the
    // machine allows only a few servers at a time): other tests wait in line.
    bool answered = false;
    for (int tries = 0; tries < 10 && !answered && process_.running(); ++tries)
      answered = runToEnd({"jack_wait", "-s", name_, "-w", "-t", "1"}) == 0;
    if (!answered) {
      process_.stop();
      return;
    }
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    up_ = true;
  }

  static int& counter() {
    static int n = 0;
    return n;
  }
  std::string name_;
  std::string dir_;
  Process process_;
  bool up_ = false;
};

}  // namespace quavette::testing
