#pragma once
// quavette live --watch: the effect file is reloaded whenever it is saved
// (the watch is shell::SaveWatch, on the file's folder).
#include <string>

#include "shell/application.hpp"
#include "shell/file_watch.hpp"

namespace quavette::app {

// What live --watch does when the watch fires: on a save of the file, the
// effect is reloaded (Application::reloadEffect) and its display printed
// again; a file that does not load leaves the effect playing and says so.
void reloadOnSave(shell::Application& app, shell::SaveWatch& watch, const std::string& path);

}  // namespace quavette::app
