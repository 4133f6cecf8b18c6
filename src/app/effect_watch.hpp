#pragma once
// quavette live --watch: the effect file is reloaded whenever it is saved.
//
// The watch is on the file's folder (inotify), so that an editor that writes a
// new file and renames it over the old one is seen as well as one that writes
// in place: a close after writing, or a rename onto the file's name, counts as
// a save. Several events read at once make one reload.
#include <string>

#include "shell/application.hpp"

namespace quavette::app {

class EffectWatch {
 public:
  explicit EffectWatch(const std::string& path);
  ~EffectWatch();
  EffectWatch(const EffectWatch&) = delete;
  EffectWatch& operator=(const EffectWatch&) = delete;

  // -1 when the folder could not be watched (error() says why).
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }
  // Reads every event waiting; true when one of them saved the file.
  bool saved();

 private:
  int fd_ = -1;
  std::string name_;  // the file's name in its folder
  std::string error_;
};

// The wait of quavette live with the watch: until SIGINT or SIGTERM (on the
// descriptor `signals`), the program's messages handled, and each save of the
// file reloading the effect (Application::reloadEffect), its display printed
// again; a file that does not load leaves the effect playing and says so.
// False when the wait itself fails.
bool runWatchingUntilStopped(shell::Application& app, int signals, EffectWatch& watch,
                             const std::string& path);

}  // namespace quavette::app
