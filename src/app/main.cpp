// quavette: the live MIDI effect interpreter. Without a command it opens the
// main window; the subcommands run the program's own commands from the
// command line.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/command_line.hpp"
#include "app/commands.hpp"

namespace {

using namespace quavette::app;

struct Subcommand {
  const Syntax* syntax;  // its name is the syntax's command
  int (*run)(int argc, char** argv);
};

// The order here is the order of the usage lines, and main takes the first entry whose syntax has
// the typed name. A new command needs its entry here to be both listed and runnable.
constexpr Subcommand kSubcommands[] = {
    {&kCheckSyntax, checkCommand},      // quavette check
    {&kOfflineSyntax, offlineCommand},  // quavette offline
    {&kRollSyntax, rollCommand},        // quavette roll
    {&kDevicesSyntax, devicesCommand},  // quavette devices
    {&kLiveSyntax, liveCommand},        // quavette live
};

constexpr Option kProgramOptions[] = {
    {.name = "--version", .help = "print the program's version and exit"},
    {.name = "--ui", .value = "fltk|headless", .help = "the window system (fltk by default)"},
    {.name = "--script", .value = "FILE", .help = "the user's actions for --ui headless"},
    {.name = "--midi",
     .value = "BACKEND",
     .help = "the window's MIDI backend: jack, alsa or virtual (the headless window's is virtual)"},
};
// Has no command name or operands, as it describes the call without a subcommand.
constexpr Syntax kProgramSyntax = {.options = kProgramOptions};

// Every way of calling the program, one per line, after "usage: ".
std::string programUsage() {
  std::string text;
  // Only the first line carries the word; the seven spaces that replace it have the same width, so
  // the calls line up below each other.
  const char* lead = "usage: ";
  for (const Subcommand& c : kSubcommands) {
    text.append(lead).append(usageLine(*c.syntax)).append("\n");
    lead = "       ";
  }
  text.append(lead).append(kProgramName).append(" [--ui fltk] [--midi BACKEND]\n");
  text.append(lead).append(kProgramName).append(" --ui headless --script FILE\n");
  text.append(lead).append(kProgramName).append(" --version\n");
  text.append(lead).append(kProgramName).append(" [COMMAND] --help\n");
  return text;
}

void printProgramHelp() {
  std::string text = programUsage();
  text.append("\nA live MIDI effect interpreter. 'quavette COMMAND --help' describes a command.\n");
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Returns the exit code so that a caller can report and leave in one statement. main also hands
// this function to windowCommand, which can then report a wrong option value in the same form.
int programUsageError(std::string_view message) {
  printError(message);
  const std::string usage = programUsage();
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // An empty first argument counts as a command name too, since its first character is the
  // terminating null, and ends as unknown command ''.
  if (argc >= 2 && argv[1][0] != '-') {
    const std::string_view name = argv[1];
    for (const Subcommand& c : kSubcommands) {
      // The command gets only what follows its name: for "quavette roll a.mid -o b.png" argc is 5,
      // and rollCommand receives 3 arguments starting at a.mid.
      if (c.syntax->command == name) return c.run(argc - 2, argv + 2);
    }
    return programUsageError("unknown command '" + std::string(name) + "'");
  }
  const Arguments args(kProgramSyntax, argc - 1, argv + 1);
  switch (args.outcome()) {
    case Arguments::Outcome::Help:
      printProgramHelp();
      return 0;
    case Arguments::Outcome::Wrong:
      return programUsageError(args.error());
    case Arguments::Outcome::Run:
      break;
  }
  // Tested before the window options are read, so --version together with --ui prints the version
  // and opens no window.
  if (args.given("--version")) {
    // A string_view need not end in a null, so the length is passed as the precision, which printf
    // takes as an int.
    std::printf("%.*s\n", static_cast<int>(kVersionText.size()), kVersionText.data());
    return 0;
  }
  return windowCommand(args.value("--ui"), args.value("--script"), args.value("--midi"),
                       programUsageError);
}
