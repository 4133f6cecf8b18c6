#pragma once
// The start of the outside compiler xpc, which turns an extended effect
// source (*.xpl) into an effect file (*.mpl). The program starts it with two
// arguments, the source path and then the target path, each passed as one
// argument exactly as chosen (never through a shell, so blanks, quotes and
// shell characters in a path mean nothing), does not wait for it and does
// not read its result. xpc is looked for beside the program first, then on
// PATH. It inherits standard input, output and error and no other descriptor.
#include <sys/types.h>
#include <string>
#include <vector>

namespace quavette::shell {

enum class StartResult { Started, OutOfMemory, CannotStart };

class CompilerStarter {
 public:
  // programDirectory: where the running program lives ("" when unknown).
  explicit CompilerStarter(std::string programDirectory);
  ~CompilerStarter();  // collects the compilers that have ended; waits for none
  CompilerStarter(const CompilerStarter&) = delete;
  CompilerStarter& operator=(const CompilerStarter&) = delete;

  StartResult start(const std::string& xplPath, const std::string& mplPath);

  // The program started for xpc: a path beside the program, or "xpc" for PATH.
  std::string compilerPath() const;

 private:
  void collectEnded();

  std::string programDirectory_;
  std::vector<pid_t> running_;
};

// The directory of the running program, from /proc/self/exe; "" when unknown.
std::string runningProgramDirectory();

}  // namespace quavette::shell
