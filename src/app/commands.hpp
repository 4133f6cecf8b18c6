#pragma once
// The command-line front ends of quavette. Each takes the arguments after its
// subcommand name and returns the process exit status; errors go to standard
// error in the style of app/command_line.hpp. Each command's grammar is a
// constant Syntax, so that main() can list every command's usage.
#include "app/command_line.hpp"

namespace quavette::app {

extern const Syntax kCheckSyntax;  // quavette check EFFECT.mpl
int checkCommand(int argc, char** argv);

// quavette offline EFFECT.mpl IN.mid -o OUT.mid [--save-input] [--png ROLL.png]
extern const Syntax kOfflineSyntax;
int offlineCommand(int argc, char** argv);

// quavette roll FILE.mid -o ROLL.png [--width PX] [--from BAR] [--to BAR]
extern const Syntax kRollSyntax;
int rollCommand(int argc, char** argv);

extern const Syntax kDevicesSyntax;  // quavette devices [--midi BACKEND]
int devicesCommand(int argc, char** argv);

// quavette live EFFECT.mpl [--in DEV] [--out DEV] [--record TAKE.mid] [--monitor] ...
extern const Syntax kLiveSyntax;
int liveCommand(int argc, char** argv);

// quavette [--ui fltk|headless] [--script FILE] [--midi BACKEND]: the main
// window. The values are null when not given; usageError reports a wrong
// combination.
int windowCommand(const char* ui, const char* script, const char* midi,
                  int (*usageError)(std::string_view message));
int runFltkWindow(const char* midi);  // the window on the display

}  // namespace quavette::app
