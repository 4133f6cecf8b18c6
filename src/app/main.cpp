// quavette: the live MIDI effect interpreter. Without arguments it opens the
// main window; the subcommands run the same commands from the command line.
#include <cstdio>
#include <cstring>

#include "app/commands.hpp"

namespace {

void usage(std::FILE* out) {
  std::fputs(
      "usage: quavette check EFFECT.mpl\n"
      "       quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid [--save-input]\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "check") == 0) return quavette::app::checkCommand(argc - 2, argv + 2);
  if (std::strcmp(command, "offline") == 0)
    return quavette::app::offlineCommand(argc - 2, argv + 2);
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
    usage(stdout);
    return 0;
  }
  std::fprintf(stderr, "quavette: unknown command '%s'\n", command);
  usage(stderr);
  return 2;
}
