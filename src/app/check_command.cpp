/*
 * Parses the command line, loads the one effect it names into an application without a window, and
 * writes the effect's display lines to standard output. A help request or a wrong line ends the
 * run with the status parseArguments set, and a failed load ends it with 1.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/command_boxes.hpp"
#include "app/commands.hpp"
#include "language/effect_display.hpp"
#include "shell/application.hpp"

namespace quavette::app {

namespace {

constexpr std::string_view kCheckOperands[] = {"EFFECT.mpl"};

}  // namespace

constexpr Syntax kCheckSyntax = {
    .command = "check",
    .operands = kCheckOperands,
    .summary =
        "Loads the effect and prints its display as the window shows it: the\n"
        "file path, the description lines and one line per key definition with\n"
        "the parameters' values. A load error is printed on standard error and\n"
        "the exit status is 1. On a terminal, control characters in the effect's\n"
        "texts are shown as escapes (\\x1b).\n",
};

int checkCommand(int argc, char** argv) {
  int status = 0;
  const auto args = parseArguments(kCheckSyntax, argc, argv, status);
  if (!args) return status;
  CommandLineBoxes boxes;
  shell::Application app(boxes, nullptr);
  // operand(0) is not null here: the syntax has no optional operands, so parsing fails without it.
  if (!app.loadEffect(args->operand(0))) return kExitFailure;
  // Only a terminal acts on control characters, so output to a pipe or file keeps the effect's
  // bytes unchanged.
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  for (const std::string& line : language::effectDisplayLines(app.engine(), app.effectFileName)) {
    const std::string shown = terminal ? visibleText(line) : line;
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}

}  // namespace quavette::app
