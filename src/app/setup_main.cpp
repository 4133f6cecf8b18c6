// The installer setup: the window, or with --batch a run without one.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "setup/batch_view.hpp"
#include "setup/dde.hpp"
#include "setup/dialogue.hpp"
#include "setup/fltk_forms.hpp"
#include "setup/interrupt.hpp"
#include "setup/progman_desktop.hpp"
#include "setup/program_start.hpp"
#include "setup/setup_app.hpp"

int main(int argc, char** argv) {
  using namespace setup;
  catchStopSignals();
  SetupOptions options;
  if (auto error = parseOptions(argc, argv, options)) {
    std::cerr << "setup: " << *error << "\n" << usageText();
    return kExitUsage;
  }
  if (options.help) {
    std::cout << usageText();
    return 0;
  }
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  if (ec) {
    std::cerr << "setup: cannot read the current folder: " << ec.message() << "\n";
    return kExitUsage;
  }
  const auto desktop = desktopDirsFromEnvironment();
  if (!desktop) {
    std::cerr << "setup: " << noHomeMessage() << "\n";
    return kExitUsage;
  }
  std::string why;
  DriveMap drives = makeDriveMap(options, folder, desktop->dataHome, why);
  if (!why.empty()) {
    std::cerr << "setup: no folder for drive C: " << why << "\n";
    return kExitUsage;
  }
  DesktopProgman progman(drives, *desktop);
  DdeClient dde(&progman);
  SpawnStarter starter;
  const DialogueServices services{drives, dde, starter, systemDirs(), folder, stopSignal};
  int status = 0;
  if (options.batch) {
    BatchView view(drives, std::cin, std::cout, std::cerr);
    Dialogue dialogue(view, services);
    status = runBatch(dialogue, view, drives, options, std::cerr);
  } else {
    status = runForms(services, drives);
  }
  if (!progman.problem().empty())
    std::cerr << "setup: no menu folder: " << progman.problem() << "\n";
  if (options.waitRun) starter.waitAll();
  return status;
}
