// quavette [--ui fltk|headless] [--script FILE]: the main window. The headless
// backend plays the script's user and prints the trace on standard output.
// Both close the window on SIGINT and SIGTERM, as its close box does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "app/device_choice.hpp"
#include "kit/virtual/virtual_kit.hpp"
#include "shell/main_window.hpp"
#include "ui/headless/headless_window_system.hpp"
#include "ui/stop_signals.hpp"
#include "view/traffic_tap.hpp"

namespace quavette::app {

namespace {

constexpr std::size_t kMaxScriptBytes = 1 << 20;

bool readScript(const char* path, std::string* text, std::string* error) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = "not a regular file";
    return false;
  }
  text->assign(kMaxScriptBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text->size()) {
    const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > kMaxScriptBytes) {
    *error = "larger than 1 MiB";
    return false;
  }
  text->resize(got);
  return true;
}

std::optional<long> scriptNumber(const std::string& word, long low, long high) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(word.c_str(), &end, 0);
  if (word.empty() || *end != '\0' || errno != 0 || value < low || value > high)
    return std::nullopt;
  return value;
}

// The MIDI side of a headless script, on the virtual kit:
//   midi STATUS [DATA1 [DATA2]]   a message arrives at the open input device
//   tick N                        the clock runs N ticks
bool kitLine(shell::MainWindow& window, const std::vector<std::string>& words, std::string* error) {
  const std::string& verb = words[0];
  if (verb != "midi" && verb != "tick") return false;
  shell::Application* app = window.application();
  // The window's kit is wrapped by the MIDI Monitor's tap: the virtual kit
  // is behind it.
  kit::MidiKit* held = app == nullptr ? nullptr : &app->midiKit();
  if (auto* tap = dynamic_cast<view::TrafficTap*>(held)) held = &tap->inner();
  auto* kit = dynamic_cast<kit::VirtualMidiKit*>(held);
  if (kit == nullptr) {
    *error = "no virtual MIDI kit is open";
    return true;
  }
  if (verb == "tick") {
    const auto ticks = words.size() == 2 ? scriptNumber(words[1], 0, 1 << 30) : std::nullopt;
    if (!ticks) {
      *error = "expected: tick N";
      return true;
    }
    kit->advanceTicks(static_cast<std::uint32_t>(*ticks));
    return true;
  }
  std::optional<long> bytes[3] = {std::nullopt, 0, 0};
  const bool counted = words.size() >= 2 && words.size() <= 4;
  for (std::size_t i = 1; counted && i < words.size(); ++i)
    bytes[i - 1] = scriptNumber(words[i], 0, 255);
  if (!counted || !bytes[0] || !bytes[1] || !bytes[2]) {
    *error = "expected: midi STATUS [DATA1 [DATA2]] (numbers 0..255)";
    return true;
  }
  kit->receive(static_cast<std::uint8_t>(*bytes[0]), static_cast<std::uint8_t>(*bytes[1]),
               static_cast<std::uint8_t>(*bytes[2]));
  return true;
}

int runHeadless(const char* scriptPath) {
  // As in the real window: SIGINT and SIGTERM (the script's "signal" lines
  // too) press the close box.
  ui::StopSignals signals;
  if (!signals.ok()) {
    printError(std::string("cannot watch for SIGINT and SIGTERM: ") + std::strerror(errno));
    return kExitFailure;
  }
  std::string text;
  std::string error;
  if (!readScript(scriptPath, &text, &error)) {
    printError("cannot read the script " + std::string(scriptPath) + ": " + error);
    return kExitFailure;
  }
  ui::headless::Script script;
  if (!script.parse(text, &error)) {
    printError(std::string(scriptPath) + ": " + error);
    return kExitUsage;
  }
  // Leading lines "inputs NAME..." and "outputs NAME..." name the virtual
  // kit's devices (one of each, "Virtual In" and "Virtual Out", by default);
  // "input_ports NAME..." and "output_ports NAME..." give them full names.
  kit::VirtualMidiKit::Config devices;
  std::vector<std::string> deviceLines;
  while (const ui::headless::ScriptLine* line = script.peek()) {
    const std::string& word = line->words[0];
    std::vector<std::string>* names = word == "inputs"         ? &devices.inputs
                                      : word == "outputs"      ? &devices.outputs
                                      : word == "input_ports"  ? &devices.inputPorts
                                      : word == "output_ports" ? &devices.outputPorts
                                                               : nullptr;
    if (names == nullptr) break;
    names->assign(line->words.begin() + 1, line->words.end());
    deviceLines.push_back("> " + line->text);
    script.take();
  }
  ui::headless::HeadlessWindowSystem windows(std::move(script), stdout);
  windows.watchStopSignals(signals);
  for (const std::string& line : deviceLines) windows.trace(line);
  // What leaves the output device is traced too: "midi out TICK STATUS DATA1 DATA2".
  shell::MainWindow window(windows, shell::locateProgramFiles(), [&devices, &windows] {
    auto kit = std::make_unique<kit::VirtualMidiKit>(devices);
    kit->setSendHook([&windows](const kit::MidiEvent& m) {
      char line[64];
      std::snprintf(line, sizeof line, "midi out %u 0x%02X %u %u", m.time, m.status, m.data1,
                    m.data2);
      windows.trace(line);
    });
    return kit;
  });
  windows.setExtension([&window](const std::vector<std::string>& words, std::string* why) {
    return kitLine(window, words, why);
  });
  const int code = window.run();
  std::fflush(stdout);
  return windows.failed() ? kExitUsage : code;
}

}  // namespace

int windowCommand(const char* ui, const char* script, const char* midi,
                  int (*usageError)(std::string_view message)) {
  const std::string_view system = ui == nullptr ? "fltk" : ui;
  if (system == "headless") {
    if (script == nullptr) return usageError("--ui headless needs --script FILE");
    if (midi != nullptr && std::string_view(midi) != "virtual")
      return usageError("the headless window plays on the virtual MIDI kit only");
    return runHeadless(script);
  }
  if (system == "fltk") {
    if (script != nullptr) return usageError("--script is for --ui headless");
    if (const std::string wrong = midiOptionError(midi); !wrong.empty()) return usageError(wrong);
    return runFltkWindow(midi);
  }
  return usageError("unknown window system '" + std::string(system) + "' (fltk or headless)");
}

}  // namespace quavette::app
