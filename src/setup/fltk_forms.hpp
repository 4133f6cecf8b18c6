// The installer's forms in FLTK: the main form Dialogue and the box Info,
// with the captions, controls, places and sizes of the original forms.
// Opening them needs a display.
//
// The forms are built as a module of their own (kFormsModule), so that a run
// without the window never loads FLTK or X11: setup loads it with
// loadForms() only when the window is wanted.
#pragma once

#include "setup/dialogue.hpp"
#include "setup/drive_map.hpp"

namespace setup {

// Creates both forms, runs Initialisation and the window until the main form
// closes. Returns 0 after a successful installation, 64 after a script
// error, 65 when the script's target drive is not mapped (a message box
// says so), else the result of the last installation (0 when none was tried).
using RunForms = int (*)(const DialogueServices& services, const DriveMap& drives);

// The module's file name, in the folder of the setup program itself, and the
// name of its one entry point, a RunForms.
inline constexpr const char* kFormsModule = "setup-forms.so";
inline constexpr const char* kFormsEntry = "setup_run_forms";

// Loads the module from the folder of the running program (by the path of
// /proc/self/exe, never through a library search path) and returns its
// entry point; nullptr with the reason in `why` when it cannot.
RunForms loadForms(std::string& why);

}  // namespace setup
