#include "app/device_choice.hpp"

#include <cstdlib>
#include <utility>

#include "app/command_line.hpp"

namespace quavette::app {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool allDigits(std::string_view text) {
  if (text.empty() || text.size() > 4) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

const char* kindOf(bool output) {
  return output ? "output" : "input";
}

}  // namespace

std::unique_ptr<kit::MidiKit> openCommandLineKit(const char* option, std::string* error,
                                                 bool* virtualByDefault) {
  const char* name = option;
  if (name == nullptr) name = std::getenv("QUAVETTE_MIDI");
  if (name == nullptr) name = "";
  std::unique_ptr<kit::MidiKit> kit = kit::openMidiKit(name, error);
  const bool fellBack = kit != nullptr && *name == '\0' && kit->backendName() == "virtual";
  if (fellBack)
    printError(
        "no JACK server or MIDI sequencer answers: the virtual MIDI backend is used, and nothing "
        "will sound");
  if (virtualByDefault != nullptr) *virtualByDefault = fellBack;
  return kit;
}

std::string midiOptionError(const char* option) {
  if (option == nullptr || kit::isBackendName(option)) return {};
  return "--midi takes one of " + kit::backendNames() + ", not '" + std::string(option) + "'";
}

std::vector<std::string> deviceNames(kit::MidiKit& kit, bool output) {
  std::vector<std::string> names;
  for (int n = 0;; ++n) {
    char name[kit::kDeviceNameSize] = {};
    const int found =
        output ? kit.GETMIDIOUTDESCRIPTION(n, name) : kit.GETMIDIINDESCRIPTION(n, name);
    if (found != 1) break;
    names.emplace_back(name);
  }
  return names;
}

std::vector<DeviceName> deviceNamesFull(kit::MidiKit& kit, bool output) {
  std::vector<DeviceName> devices;
  for (std::string& name : deviceNames(kit, output)) {
    const int index = static_cast<int>(devices.size());
    devices.push_back(DeviceName{std::move(name), kit.devicePortName(output, index)});
  }
  return devices;
}

std::string deviceLabel(const DeviceName& device) {
  if (device.full.empty() || device.full == device.shown) return device.shown;
  return device.shown + " (" + device.full + ")";
}

int matchDevice(const std::vector<DeviceName>& names, std::string_view given, int* matches) {
  *matches = 0;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!names[i].full.empty() && names[i].full == given) return static_cast<int>(i);
  const std::string wanted = lower(given);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (lower(names[i].shown) == wanted) return static_cast<int>(i);
  int found = -1;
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

std::string deviceList(kit::MidiKit& kit, bool output, bool forTerminal) {
  std::string text = output ? "Output devices:\n" : "Input devices:\n";
  const std::vector<DeviceName> names = deviceNamesFull(kit, output);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string label = deviceLabel(names[i]);
    text += "  " + std::to_string(i) + "  " + (forTerminal ? visibleText(label) : label) + "\n";
  }
  if (names.empty()) text += "  (none)\n";
  return text;
}

int chooseDevice(kit::MidiKit& kit, bool output, std::string_view given, std::string* error) {
  const std::vector<DeviceName> names = deviceNamesFull(kit, output);
  std::string what;
  if (allDigits(given)) {
    const int index = std::atoi(std::string(given).c_str());
    if (index < static_cast<int>(names.size())) return index;
    what.append("no ").append(kindOf(output)).append(" device ");
  } else {
    int matches = 0;
    const int index = matchDevice(names, given, &matches);
    if (index >= 0) return index;
    if (matches == 0) {
      what.append("no ").append(kindOf(output)).append(" device matches ");
    } else {
      what.append(kindOf(output))
          .append(" device name is ambiguous (")
          .append(std::to_string(matches))
          .append(" devices match) ");
    }
  }
  what.append("'").append(given).append("'\n").append(deviceList(kit, output));
  *error = what;
  return -1;
}

}  // namespace quavette::app
