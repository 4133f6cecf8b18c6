// The installer setup: the window, or with --batch a run without one.
#include <climits>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "setup/batch_view.hpp"
#include "setup/beneath.hpp"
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
  // The distribution is reached by its path: one the system cannot open
  // would look like a missing SETUP.INS.
  if (!ec && !openRoot(folder)) ec = std::error_code(errno, std::generic_category());
  if (ec) {
    if (ec == std::errc::filename_too_long)
      std::cerr << "setup: the current folder's path is longer than the system allows (PATH_MAX, "
                << PATH_MAX << " bytes): run setup from a folder with a shorter path\n";
    else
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
  // A drive whose folder cannot be opened now would fail every file later,
  // as "not enough drive space" or "cannot create": say why at once.
  for (const auto& [letter, dir] : options.drives) {
    if (drives.rootFd(letter) < 0) {
      const std::error_code e(errno, std::generic_category());
      std::cerr << "setup: drive " << letter << ": cannot open its folder: " << e.message() << "\n";
      return kExitUsage;
    }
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
    std::string failure;
    const RunForms runForms = loadForms(failure);
    if (runForms == nullptr) {
      std::cerr << "setup: cannot load the window: " << failure << ": use --batch\n";
      return kExitUsage;
    }
    status = runForms(services, drives);
  }
  if (!progman.problem().empty())
    std::cerr << "setup: no menu folder: " << progman.problem() << "\n";
  if (options.waitRun) starter.waitAll();
  return status;
}
