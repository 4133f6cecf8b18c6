#include <cstdio>
#include <string>

#include "app/commands.hpp"
#include "language/effect_display.hpp"
#include "shell/application.hpp"
#include "ui/stream_message_box.hpp"

namespace quavette::app {

namespace {
constexpr std::string_view kCheckOperands[] = {"EFFECT.mpl"};
}  // namespace

constexpr Syntax kCheckSyntax = {
    .command = "check",
    .operands = kCheckOperands,
    .summary =
        "Loads the effect and prints its display as text: the file path, the\n"
        "description lines and one line per key definition. A load error is\n"
        "printed on standard error and the exit status is 1.\n",
};

int checkCommand(int argc, char** argv) {
  int status = 0;
  const auto args = parseArguments(kCheckSyntax, argc, argv, status);
  if (!args) return status;
  ui::StreamMessageBoxes boxes(stderr);
  shell::Application app(boxes, nullptr);
  if (!app.loadEffect(args->operand(0))) return kExitFailure;
  const std::string text = language::effectDisplayText(app.engine(), app.effectFileName);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace quavette::app
