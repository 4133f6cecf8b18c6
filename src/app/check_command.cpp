#include <cstdio>

#include "app/commands.hpp"

namespace quavette::app {

int checkCommand(int, char**) {
  return 2;
}

}  // namespace quavette::app
