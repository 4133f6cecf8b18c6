#pragma once
// The command-line front ends of quavette. Each takes the arguments after its
// subcommand name and returns the process exit status; errors go to stderr.
namespace quavette::app {

int checkCommand(int argc, char** argv);  // quavette check EFFECT.mpl
int offlineCommand(int argc,
                   char** argv);  // quavette offline EFFECT.mpl IN.mid -o OUT.mid [--save-input]

}  // namespace quavette::app
