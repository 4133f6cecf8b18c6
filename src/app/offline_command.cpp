#include <cstdio>

#include "app/commands.hpp"

namespace quavette::app {

int offlineCommand(int /*argc*/, char** /*argv*/) {
  std::fputs("quavette offline: not available in this build\n", stderr);
  return 2;
}

}  // namespace quavette::app
