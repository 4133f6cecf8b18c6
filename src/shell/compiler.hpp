#pragma once
// The start of the outside compiler xpc, which turns an extended effect
// source (*.xpl) into an effect file (*.mpl). The program starts it with two
// arguments, the source path and then the target path, each passed as one
// argument exactly as chosen (never through a shell, so blanks, quotes and
// shell characters in a path mean nothing), does not wait for it and does
// not read its result. xpc is looked for beside the program first, then on
// PATH. It inherits standard input, output and error and no other descriptor.
//
// With a queue, each compiler started is watched by a thread of its own,
// which reads the compiler's standard error (a pipe instead of the program's)
// and waits for its end, then posts kCompilerEndedMessage; takeEnded() on the
// program thread hands out what ended. The program still does not wait.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/message_queue.hpp"

namespace quavette::shell {

enum class StartResult { Started, OutOfMemory, CannotStart };

inline constexpr std::uint32_t kCompilerEndedMessage = 20901;

struct CompilerEnd {
  bool succeeded = false;  // exit status 0
  int exitStatus = -1;     // -1: ended by a signal
  std::string errors;      // the start of what it wrote to standard error
  std::string source, target;
};

class CompilerStarter {
 public:
  // programDirectory: where the running program lives ("" when unknown).
  // queue: where each compiler's end is told; null: no one is told.
  explicit CompilerStarter(std::string programDirectory, ui::MessageQueue* queue = nullptr);
  ~CompilerStarter();  // collects the compilers that have ended; waits for none
  CompilerStarter(const CompilerStarter&) = delete;
  CompilerStarter& operator=(const CompilerStarter&) = delete;

  StartResult start(const std::string& xplPath, const std::string& mplPath);

  // The program started for xpc: a path beside the program, or "xpc" for PATH.
  std::string compilerPath() const;

  // The compilers that ended since the last call, in the order they ended.
  std::vector<CompilerEnd> takeEnded();

 private:
  struct Shared {
    std::mutex lock;
    ui::MessageQueue* queue = nullptr;  // null once the starter is gone
    std::vector<CompilerEnd> ended;
  };
  void collectEnded();
  static void watch(pid_t pid, int errors, std::shared_ptr<Shared> shared, CompilerEnd end);

  std::string programDirectory_;
  std::vector<pid_t> running_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The directory of the running program, from /proc/self/exe; "" when unknown.
std::string runningProgramDirectory();

}  // namespace quavette::shell
