// xpc: compiles an extended effect source (.xpl) into an effect file (.mpl).
//
//   xpc SOURCE.xpl TARGET.mpl   errors as "SOURCE.xpl:LINE:COLUMN: message" on
//                               standard error (at most 20), exit 1; the target
//                               is replaced only after a successful compile
//   a wrong command line        "xpc: ..." and the usage on standard error, exit 2
//   --help, --version           on standard output, exit 0
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "engine/engine.hpp"
#include "language/loader.hpp"
#include "xpl/source_file.hpp"
#include "xpl/xpl.hpp"

namespace {

constexpr std::string_view kUsage = "usage: xpc SOURCE.xpl TARGET.mpl\n";

constexpr std::string_view kHelp =
    "Compiles an effect written in the extended language (SOURCE.xpl) into an\n"
    "effect file (TARGET.mpl) that quavette loads. Errors are printed as\n"
    "SOURCE.xpl:LINE:COLUMN: message, at most 20; the target is written only\n"
    "when the source compiled, and an existing target is left as it was\n"
    "otherwise. The language is described in xpc(1) and in the help file.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

// Writes by length, so the text needs no terminating null.
void say(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
}

// Returns the exit code, so that main can report and leave in one statement. The message may quote
// an argument as typed and goes through visibleText first; the usage line is fixed text and
// doesn't.
int usageError(const std::string& message) {
  say(stderr, "xpc: " + quavette::app::visibleText(message) + "\n");
  say(stderr, kUsage);
  return quavette::app::kExitUsage;
}

// Like usageError but without the usage line, for runs whose command line was right.
int failure(const std::string& message) {
  say(stderr, "xpc: " + quavette::app::visibleText(message) + "\n");
  return quavette::app::kExitFailure;
}

// The loader's check of the compiled text: its messages are collected, not shown.
class CollectedBoxes final : public quavette::ui::MessageBoxes {
 public:
  // Keeps a copy of the text, since the view belongs to the caller; the first argument and the
  // icon are dropped.
  void show(std::string_view, std::string_view text, quavette::ui::Icon) override {
    texts.emplace_back(text);
  }
  std::vector<std::string> texts;
};

// An Engine needs a host to be constructed. This one ignores every callback, so the load check
// shows nothing through it.
class QuietHost final : public quavette::engine::EngineHost {
 public:
  void queueEvent(const quavette::engine::EventSlot&) override {}
  void drawEffect() override {}
  void drawCommandNote(int, std::string_view) override {}
  void runStopped(std::string_view) override {}
};

}  // namespace

// Works in stages that each return on failure: arguments, reading, compiling, a trial load,
// writing. The target is written last, so a failure in an earlier stage returns before writeTarget
// is reached.
int main(int argc, char** argv) {
  std::vector<std::string> operands;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // After the first "--" every argument is an operand, so a source named "-a.xpl" can be given
    // as "-- -a.xpl out.mpl".
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      // Help and version act as soon as they are met: "--help --bad" prints the help, while "--bad
      // --help" ends in a usage error.
      say(stdout, std::string(kUsage) + "\n" + std::string(kHelp));
      return 0;
    } else if (options && arg == "--version") {
      say(stdout, "xpc (" + std::string(quavette::app::kVersionText) + ")\n");
      // The size test lets a lone "-" through as an operand.
      return 0;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option '" + arg + "'");
    } else {
      operands.push_back(arg);
    }
  }
  // Counted only after the loop, so an unknown option is reported before a missing operand.
  if (operands.size() < 2)
    return usageError(operands.empty() ? "missing SOURCE.xpl and TARGET.mpl"
                                       : "missing TARGET.mpl");
  if (operands.size() > 2) return usageError("extra argument '" + operands[2] + "'");
  const std::string& source = operands[0];
  const std::string& target = operands[1];

  std::string why;
  // An empty result means that the read failed, with the reason in why.
  const auto text = quavette::xpl::readSource(source, why);
  if (!text) return failure("cannot read " + source + ": " + why);
  const quavette::xpl::CompileResult result = quavette::xpl::compile(*text, source, target);
  // Prints the diagnostics in the order the compiler gave them, each with the source path as it
  // was typed.
  if (!result.ok()) {
    for (const quavette::xpl::Diagnostic& d : result.diagnostics)
      say(stderr, quavette::app::visibleText(quavette::xpl::formatDiagnostic(source, d)) + "\n");
    return quavette::app::kExitFailure;
  }
  // What the compiler checked, the loader confirms before anything is written.
  QuietHost host;
  // The engine is built on host, so host is declared first and outlives it.
  quavette::engine::Engine engine(host);
  // The engine's program and state must be reset before each load, the first included.
  engine.resetEngine();
  CollectedBoxes boxes;
  // A refusal here means that the compiler and the loader disagree, hence "internal error". Only
  // the loader's first message is shown, or "?" if it gave none.
  if (!quavette::language::loadEffectText(engine, target, result.mpl, boxes))
    return failure("internal error: the compiled effect does not load: " +
                   (boxes.texts.empty() ? std::string("?") : boxes.texts.front()));
  // Writes the same text that the loader has just accepted.
  if (!quavette::xpl::writeTarget(target, result.mpl, why))
    return failure("cannot write " + target + ": " + why);
  return 0;
}
