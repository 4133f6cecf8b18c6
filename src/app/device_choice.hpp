#pragma once
// The command line's side of the MIDI devices: the backend named by --midi
// or QUAVETTE_MIDI, the device lists as `quavette devices` prints them, and
// a device named on the command line by its index, by its full name in the
// backend (JACK's "client:port"), by its shown name, or by a unique part of
// either (case does not matter for the last two; each step wins over the
// ones after it).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/midi_kit.hpp"

namespace quavette::app {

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

std::vector<std::string> deviceNames(kit::MidiKit& kit, bool output);

// A device as the lists give it: the shown name and the backend's full
// name (empty when the backend has none).
struct DeviceName {
  std::string shown;
  std::string full;
};
std::vector<DeviceName> deviceNamesFull(kit::MidiKit& kit, bool output);

// "NAME", or "NAME (client:port)" when the full name says more.
std::string deviceLabel(const DeviceName& device);

// The index in `names` that `given` names (full name exactly, then a shown
// name whole, then a unique part of either); -1 when none, -2 when several
// match a part (*matches set).
int matchDevice(const std::vector<DeviceName>& names, std::string_view given, int* matches);

// "Input devices:" and one "  N  NAME (client:port)" line per device
// ("  (none)").
// forTerminal: the names are the peers' text, shown and never acted on
// (visibleText: a name holding an escape sequence cannot clear the screen).
std::string deviceList(kit::MidiKit& kit, bool output, bool forTerminal = false);

// The index of the device that `given` names, or -1 with *error set (which
// says what is wrong and lists the devices).
int chooseDevice(kit::MidiKit& kit, bool output, std::string_view given, std::string* error);

}  // namespace quavette::app
