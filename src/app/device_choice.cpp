#include "app/device_choice.hpp"

#include <cstdlib>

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

std::unique_ptr<kit::MidiKit> openCommandLineKit(const char* option, std::string* error) {
  const char* name = option;
  if (name == nullptr) name = std::getenv("QUAVETTE_MIDI");
  if (name == nullptr) name = "";
  return kit::openMidiKit(name, error);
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

std::string deviceList(kit::MidiKit& kit, bool output, bool forTerminal) {
  std::string text = output ? "Output devices:\n" : "Input devices:\n";
  const std::vector<std::string> names = deviceNames(kit, output);
  for (std::size_t i = 0; i < names.size(); ++i)
    text +=
        "  " + std::to_string(i) + "  " + (forTerminal ? visibleText(names[i]) : names[i]) + "\n";
  if (names.empty()) text += "  (none)\n";
  return text;
}

int chooseDevice(kit::MidiKit& kit, bool output, std::string_view given, std::string* error) {
  const std::vector<std::string> names = deviceNames(kit, output);
  std::string what;
  if (allDigits(given)) {
    const int index = std::atoi(std::string(given).c_str());
    if (index < static_cast<int>(names.size())) return index;
    what.append("no ").append(kindOf(output)).append(" device ");
  } else {
    const std::string wanted = lower(given);
    std::vector<int> matches;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string name = lower(names[i]);
      if (name == wanted) return static_cast<int>(i);
      if (!wanted.empty() && name.find(wanted) != std::string::npos)
        matches.push_back(static_cast<int>(i));
    }
    if (matches.size() == 1) return matches[0];
    if (matches.empty()) {
      what.append("no ").append(kindOf(output)).append(" device matches ");
    } else {
      what.append(kindOf(output))
          .append(" device name is ambiguous (")
          .append(std::to_string(matches.size()))
          .append(" devices match) ");
    }
  }
  what.append("'").append(given).append("'\n").append(deviceList(kit, output));
  *error = what;
  return -1;
}

}  // namespace quavette::app
