/*
 * Handles one wake-up of the watch: unless the file was saved it does nothing, otherwise it
 * reloads the effect, tells the outcome on standard error and, on success, prints the new display
 * on standard output.
 */
#include "app/effect_watch.hpp"

#include <cstdio>

#include "app/command_line.hpp"
#include "language/effect_display.hpp"

namespace quavette::app {

namespace {

void printDisplay(shell::Application& app) {
  for (const std::string& line : language::effectDisplayLines(app.engine(), app.effectFileName)) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  // Standard output to a pipe is buffered, so without the flush the display could appear much
  // later.
  std::fflush(stdout);
}

}  // namespace

void reloadOnSave(shell::Application& app, shell::SaveWatch& watch, const std::string& path) {
  if (!watch.saved()) return;
  if (app.reloadEffect(path)) {
    printError("reloaded " + path);
    printDisplay(app);
  } else {
    printError("not reloaded: the effect before it plays on");
  }
}

}  // namespace quavette::app
