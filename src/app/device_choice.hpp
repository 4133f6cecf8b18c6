#pragma once
// The command line's side of the MIDI devices: the backend named by --midi
// or QUAVETTE_MIDI, the device lists as `quavette devices` prints them, and
// a device named on the command line by its index or by a name as
// kit/device_names.hpp matches it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/device_names.hpp"
#include "kit/midi_kit.hpp"

namespace quavette::app {

// The backend's name: option (the value of --midi) when given, else
// QUAVETTE_MIDI, else empty (the default).
const char* commandLineBackend(const char* option);

// option: the value of --midi, or null; then QUAVETTE_MIDI, then the default.
// When neither names one and the default falls to the virtual backend (no
// JACK server, no sequencer), it says so on standard error, as nothing will
// sound, and sets *virtualByDefault.
std::unique_ptr<kit::MidiKit> openCommandLineKit(const char* option, std::string* error,
                                                 bool* virtualByDefault = nullptr);

// A --midi value that names no built-in backend is a wrong command line (an
// unknown QUAVETTE_MIDI is left to openCommandLineKit, as a failure to start):
// the usage error's message, or empty when the value is absent or known.
std::string midiOptionError(const char* option);

// The devices by name (kit/device_names.hpp), as the command line names them.
using kit::DeviceName;
using kit::deviceNames;
using kit::deviceNamesFull;
using kit::matchDevice;

// "NAME", or "NAME (client:port)" when the full name says more.
std::string deviceLabel(const DeviceName& device);

// "Input devices:" and one "  N  NAME (client:port)" line per device
// ("  (none)").
// forTerminal: the names are the peers' text, shown and never acted on
// (visibleText: a name holding an escape sequence cannot clear the screen).
std::string deviceList(kit::MidiKit& kit, bool output, bool forTerminal = false);

// The index of the device that `given` names, or -1 with *error set (which
// says what is wrong and lists the devices).
int chooseDevice(kit::MidiKit& kit, bool output, std::string_view given, std::string* error);

}  // namespace quavette::app
