// The installer's forms in FLTK: the main form Dialogue and the box Info,
// with the captions, controls, places and sizes of the original forms.
// Opening them needs a display.
#pragma once

#include "setup/dialogue.hpp"
#include "setup/drive_map.hpp"

namespace setup {

// Creates both forms, runs Initialisation and the window until the main form
// closes. Returns 0 after a successful installation, 64 after a script
// error, 65 when the script's target drive is not mapped (a message box
// says so), else the result of the last installation (0 when none was tried).
int runForms(const DialogueServices& services, const DriveMap& drives);

}  // namespace setup
