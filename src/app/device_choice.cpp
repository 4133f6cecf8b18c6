/*
 * Chooses the MIDI backend and turns an index or name typed by the user into a device index.
 * openCommandLineKit takes the name from commandLineBackend and opens that kit; chooseDevice then
 * searches the kit's devices and, on failure, puts the text of deviceList in its error. Both
 * number devices by their position in deviceNamesFull, so a listed index can be given back as long
 * as the devices stay the same.
 */
#include "app/device_choice.hpp"

#include <cstdlib>
#include <utility>

#include "app/command_line.hpp"

namespace quavette::app {

namespace {

// Four digits at most keep atoi in chooseDevice far from overflow; a longer run of digits is
// matched as a name instead.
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

const char* commandLineBackend(const char* option) {
  if (option != nullptr) return option;
  const char* name = std::getenv("QUAVETTE_MIDI");
  return name != nullptr ? name : "";
}

std::unique_ptr<kit::MidiKit> openCommandLineKit(const char* option, std::string* error,
                                                 bool* virtualByDefault) {
  const char* name = commandLineBackend(option);
  std::unique_ptr<kit::MidiKit> kit = kit::openMidiKit(name, error);
  // All three conditions matter: with "--midi virtual" the name is not empty, so the virtual
  // backend was asked for and no notice is printed.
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

std::string deviceLabel(const DeviceName& device) {
  if (device.full.empty() || device.full == device.shown) return device.shown;
  return device.shown + " (" + device.full + ")";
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
    // An index out of range is not tried as a name: with three devices, "7" is an error.
    if (index < static_cast<int>(names.size())) return index;
    what.append("no ").append(kindOf(output)).append(" device ");
  } else {
    int matches = 0;
    // The count tells the two failures apart: 0 means nothing matched, otherwise the name is
    // ambiguous.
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
