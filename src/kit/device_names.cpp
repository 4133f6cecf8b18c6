/*
 * Asks the kit for device 0, 1, 2 and on until a call does not return 1, so a name's place in the
 * list is its device index. matchDevice searches such a list in three passes, the strictest first.
 * lastingDeviceName picks the string that its first two passes can find again.
 */
#include "kit/device_names.hpp"

#include <utility>

namespace quavette::kit {

namespace {

// Folds only ASCII letters; other bytes stay as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::vector<std::string> deviceNames(MidiKit& kit, bool output) {
  std::vector<std::string> names;
  for (int n = 0;; ++n) {
    char name[kDeviceNameSize] = {};
    const int found =
        output ? kit.GETMIDIOUTDESCRIPTION(n, name) : kit.GETMIDIINDESCRIPTION(n, name);
    if (found != 1) break;
    names.emplace_back(name);
  }
  return names;
}

std::vector<DeviceName> deviceNamesFull(MidiKit& kit, bool output) {
  std::vector<DeviceName> devices;
  for (std::string& name : deviceNames(kit, output)) {
    // Grows by one per name, so it equals the index the name was read from.
    const int index = static_cast<int>(devices.size());
    devices.push_back(DeviceName{std::move(name), kit.devicePortName(output, index)});
  }
  return devices;
}

int matchDevice(const std::vector<DeviceName>& names, std::string_view given, int* matches) {
  *matches = 0;
  // Without the empty check, an empty `given` would match a device that has no full name.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!names[i].full.empty() && names[i].full == given) return static_cast<int>(i);
  const std::string wanted = lower(given);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (lower(names[i].shown) == wanted) return static_cast<int>(i);
  int found = -1;
  // An empty string is found in every name, so an empty `given` skips this pass.
  for (std::size_t i = 0; i < names.size() && !wanted.empty(); ++i) {
    if (lower(names[i].shown).find(wanted) == std::string::npos &&
        lower(names[i].full).find(wanted) == std::string::npos)
      continue;
    found = static_cast<int>(i);
    ++*matches;
  }
  if (*matches > 1) return -2;
  return found;
}

std::string lastingDeviceName(MidiKit& kit, bool output, int index) {
  char name[kDeviceNameSize] = {};
  if (index < 0 || (output ? kit.GETMIDIOUTDESCRIPTION(index, name)
                           : kit.GETMIDIINDESCRIPTION(index, name)) != 1)
    return {};
  std::string full = kit.devicePortName(output, index);
  return full.empty() ? std::string(name) : full;
}

}  // namespace quavette::kit
