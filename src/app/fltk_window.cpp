// quavette [--ui fltk] [--midi BACKEND]: the main window on the display, with
// the MIDI kit named by --midi or $QUAVETTE_MIDI (jack, alsa or virtual; by
// default the first that works). SIGINT and SIGTERM close the window as its
// close box does, with the whole teardown.
#include <cerrno>
#include <cstring>
#include <string>

#include "app/commands.hpp"
#include "app/device_choice.hpp"
#include "shell/main_window.hpp"
#include "ui/fltk/fltk_window_system.hpp"
#include "ui/stop_signals.hpp"

namespace quavette::app {

int runFltkWindow(const char* midi) {
  // Before the kit starts its threads: they inherit the block.
  ui::StopSignals signals;
  if (!signals.ok()) {
    printError(std::string("cannot watch for SIGINT and SIGTERM: ") + std::strerror(errno));
    return kExitFailure;
  }
  std::string error;
  if (!ui::fltk::openDisplay(&error)) {
    printError(error + "; 'quavette --help' lists what runs without one");
    return kExitFailure;
  }
  std::unique_ptr<kit::MidiKit> kit = openCommandLineKit(midi, &error);
  if (kit == nullptr) {
    printError(error);
    return kExitFailure;
  }
  ui::fltk::FltkWindowSystem windows;
  windows.watchStopSignals(signals);
  shell::MainWindow window(windows, shell::locateProgramFiles(), [&kit] { return std::move(kit); });
  return window.run();
}

}  // namespace quavette::app
