#pragma once
// A kit's devices by name, as the command line and the window's remembered
// settings name them: by the device's full name in the backend (JACK's
// "client:port"), by its shown name, or by a unique part of either (case does
// not matter for the last two; each step wins over the ones after it).
#include <string>
#include <string_view>
#include <vector>

#include "kit/midi_kit.hpp"

namespace quavette::kit {

// The shown names of the kit's input or output devices, in index order.
std::vector<std::string> deviceNames(MidiKit& kit, bool output);

// A device as the lists give it: the shown name and the backend's full
// name (empty when the backend has none).
struct DeviceName {
  std::string shown;
  std::string full;
};
std::vector<DeviceName> deviceNamesFull(MidiKit& kit, bool output);

// The index in `names` that `given` names (full name exactly, then a shown
// name whole, then a unique part of either); -1 when none, -2 when several
// match a part (*matches set).
int matchDevice(const std::vector<DeviceName>& names, std::string_view given, int* matches);

// The name that finds device `index` again later: its full name, else its
// shown name; empty when there is no such device.
std::string lastingDeviceName(MidiKit& kit, bool output, int index);

}  // namespace quavette::kit
