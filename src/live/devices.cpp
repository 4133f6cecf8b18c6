/*
 * Opens, switches and closes the tempo clock and the two MIDI ports, and updates the menu check
 * marks to match. openDevices runs openAtStart for input, then for output; the order matters
 * because the input pass opens the clock that both ports are given. Later, deviceCommand and
 * filterCommand work out port and item from a command number. Devices carries handles, indexes and
 * counts between these calls. The beat functions stand apart: they count, draw and run the
 * engine's label.
 */
#include "live/devices.hpp"

#include <cstdio>

namespace quavette::live {

namespace {

constexpr std::string_view kErrorCaption = "quavette";

void showOpenError(const DeviceParts& parts, std::int32_t code) {
  parts.boxes.show(kErrorCaption, parts.kit.errorText(code), ui::Icon::Error);
}

// Appends the devices to the menu at `position` (commands first + n) and
// returns how many were listed; *preferred becomes the last "SB" device.
int listDevices(const DeviceParts& parts, bool output, int position, int first, int max,
                int* preferred) {
  // The first number without a description ends the list, so a result of 3 means devices 0 to 2
  // were found. The count is the same with or without menus.
  int n = 0;
  for (; n < max; ++n) {
    char name[kit::kDeviceNameSize] = {};
    const int found =
        output ? parts.kit.GETMIDIOUTDESCRIPTION(n, name) : parts.kit.GETMIDIINDESCRIPTION(n, name);
    if (found != 1) break;
    if (parts.menus != nullptr) parts.menus->appendItem(position, first + n, name);
    // A later match overwrites an earlier one; without a match the caller's value stays.
    if (name[0] == 'S' && name[1] == 'B') *preferred = n;
  }
  return n;
}

// The kit gets the address of the handle in devices, so an open port must be closed before this is
// called for it again. The clock goes by value and has to be open already.
std::int32_t openPort(const DeviceParts& parts, Devices& devices, bool output, int device) {
  return output ? parts.kit.OPENMIDIOUT(&devices.outputPort, parts.window, device,
                                        devices.tempoClock, kit::kPortOptions)
                : parts.kit.OPENMIDIIN(&devices.inputPort, parts.window, device, devices.tempoClock,
                                       kit::kPortOptions);
}

// Bit k decides item k: the word 0x5 checks items 0 and 2 and unchecks the other twenty.
void setFilterMarks(const DeviceParts& parts, int firstCommand, std::uint32_t word) {
  if (parts.menus == nullptr) return;
  for (int k = 0; k < kFilterBits; ++k)
    parts.menus->setChecked(firstCommand + k, (word >> k & 1u) != 0);
}

// Checks item `chosen` of a device menu and unchecks the others; chosen -1
// unchecks all but `keep`, which stays as it was.
void markDevice(const DeviceParts& parts, int firstCommand, int count, int chosen, int keep) {
  if (parts.menus == nullptr) return;
  for (int n = 0; n < count; ++n) {
    if (n == keep) continue;
    parts.menus->setChecked(firstCommand + n, n == chosen);
  }
}

// Steps 2 and 4 to 7 of the start for one port.
void openAtStart(Devices& devices, const DeviceParts& parts, bool output) {
  const int firstCommand = output ? kOutputDeviceCommand : kInputDeviceCommand;
  std::int16_t& index = output ? devices.outputDeviceIndex : devices.inputDeviceIndex;
  int preferred = 0;
  const int count =
      listDevices(parts, output, output ? kOutputDeviceMenu : kInputDeviceMenu, firstCommand,
                  output ? kMaxOutputDevices : kMaxInputDevices, &preferred);
  (output ? devices.outputCount : devices.inputCount) = count;
  // A remembered index overrides the "SB" choice; both negative markers leave it alone.
  if (index >= 0) preferred = index;
  // Placed before the return below, so the clock is opened even when no input port is.
  if (!output) parts.kit.OPENSYNC(&devices.tempoClock, parts.window, 0, 10);
  if (index == kOpenNoDevice) {
    // With the marker gone, a later choice for the other port writes -1 for this one to the
    // settings, not -2.
    index = -1;
    (output ? devices.outputOpened : devices.inputOpened) = -1;
    return;
  }
  // Holds the device wanted, not the one finally opened: the retries below move `reached` alone.
  index = static_cast<std::int16_t>(preferred);
  int reached = preferred;
  std::int32_t result = openPort(parts, devices, output, reached);
  // With two devices, preferred 0 and every open failing, boxes appear for 0 and 1 and the last
  // try is number 2. That equals count, has no menu item and fails without a box.
  while (result != 0 && reached < count) {
    showOpenError(parts, result);
    ++reached;
    result = openPort(parts, devices, output, reached);
  }
  if (reached != count && parts.menus != nullptr)
    parts.menus->setChecked(firstCommand + reached, true);
  (output ? devices.outputOpened : devices.inputOpened) = result == 0 ? reached : -1;
  if (output) {
    parts.kit.SETMIDIOUTFILTERS(devices.outputPort, kit::kDefaultFilterWord);
  } else {
    parts.kit.SETMIDIINFILTERS(devices.inputPort, kit::kDefaultFilterWord);
  }
}

}  // namespace

void openDevices(Devices& devices, const DeviceParts& parts) {
  // The popups must exist before listDevices appends to them, and input goes in first so that
  // output lands at position 6.
  if (parts.menus != nullptr) {
    parts.menus->insertPopup(kInputDeviceMenu, "&Input Device");
    parts.menus->insertPopup(kOutputDeviceMenu, "&Output Device");
  }
  openAtStart(devices, parts, false);
  openAtStart(devices, parts, true);
  // Marks follow the words the kit reports, not the default that was asked for.
  setFilterMarks(parts, kInputFilterCommand, parts.kit.GETMIDIINFILTERS(devices.inputPort));
  setFilterMarks(parts, kOutputFilterCommand, parts.kit.GETMIDIOUTFILTERS(devices.outputPort));
}

// Indexes and counts are left as they are, so the choice of devices outlives the close.
void closeDevices(Devices& devices, kit::MidiKit& kit) {
  kit.CLOSESYNC(&devices.tempoClock);
  kit.CLOSEMIDIIN(&devices.inputPort);
  kit.CLOSEMIDIOUT(&devices.outputPort);
  devices.inputOpened = -1;
  devices.outputOpened = -1;
}

bool deviceCommand(Devices& devices, const DeviceParts& parts, int command) {
  const bool output = command >= kOutputDeviceCommand;
  const int first = output ? kOutputDeviceCommand : kInputDeviceCommand;
  // Command 127 gives input device 2 and 150 gives output device 0; 124 gives -1 and 200 gives 50,
  // both refused before a port is touched.
  const int n = command - first;
  if (n < 0 || n >= (output ? kMaxOutputDevices : kMaxInputDevices)) return false;
  const int count = output ? devices.outputCount : devices.inputCount;
  // The old port is closed first because the new one is opened into the same handle field.
  if (output) {
    parts.kit.CLOSEMIDIOUT(&devices.outputPort);
  } else {
    parts.kit.STOPMIDIIN(devices.inputPort);
    parts.kit.CLOSEMIDIIN(&devices.inputPort);
  }
  const std::int32_t result = openPort(parts, devices, output, n);
  (output ? devices.outputOpened : devices.inputOpened) = result == 0 ? n : -1;
  if (result != 0) {
    showOpenError(parts, result);
    // The old device loses its mark, while the index and the settings still name the earlier
    // choice. True is returned because the command was recognised.
    markDevice(parts, first, count, -1, n);
    return true;
  }
  markDevice(parts, first, count, n, -1);
  // Choosing a device puts the default word back, dropping changes made through filterCommand, so
  // the filter marks are read again.
  if (output) {
    devices.outputDeviceIndex = static_cast<std::int16_t>(n);
    parts.kit.SETMIDIOUTFILTERS(devices.outputPort, kit::kDefaultFilterWord);
    setFilterMarks(parts, kOutputFilterCommand, parts.kit.GETMIDIOUTFILTERS(devices.outputPort));
  } else {
    devices.inputDeviceIndex = static_cast<std::int16_t>(n);
    parts.kit.SETMIDIINFILTERS(devices.inputPort, kit::kDefaultFilterWord);
    setFilterMarks(parts, kInputFilterCommand, parts.kit.GETMIDIINFILTERS(devices.inputPort));
  }
  if (parts.settings != nullptr)
    parts.settings->writeSettings(devices.inputDeviceIndex, devices.outputDeviceIndex);
  return true;
}

bool filterCommand(Devices& devices, const DeviceParts& parts, int command) {
  const bool output = command >= kOutputFilterCommand;
  const int k = command - (output ? kOutputFilterCommand : kInputFilterCommand);
  if (k < 0 || k >= kFilterBits) return false;
  if (output) {
    // Exclusive or flips one bit: command 503 gives k 3 and mask 8, so 0x5 becomes 0xD, and a
    // second time 0x5 again.
    const std::uint32_t word = parts.kit.GETMIDIOUTFILTERS(devices.outputPort) ^ (1u << k);
    parts.kit.SETMIDIOUTFILTERS(devices.outputPort, word);
  } else {
    const std::uint32_t word = parts.kit.GETMIDIINFILTERS(devices.inputPort) ^ (1u << k);
    parts.kit.SETMIDIINFILTERS(devices.inputPort, word);
  }
  // Flipped from the mark's own state, not read from the word, so the two match only if they
  // agreed before; setFilterMarks brings that about.
  if (parts.menus != nullptr) parts.menus->setChecked(command, !parts.menus->isChecked(command));
  return true;
}

void drawBeat(ui::Surface* surface, int beat, int y) {
  if (surface == nullptr) return;
  // The longest text fits: 11 characters before the number, up to 11 for it, 4 after and the
  // terminator make 27.
  char text[32];
  std::snprintf(text, sizeof text, "   Beats = %d    ", beat);
  surface->text(275, y, text, ui::Font::Fixed, ui::Align::CenterTop);
}

void beatMessage(engine::Engine& engine, LivePath& live, ui::Surface* surface, int y) {
  // Two separate counts advance together: machine.beat is drawn, beatCount goes to the label.
  engine.machine.beat = static_cast<std::int16_t>(engine.machine.beat + 1);
  live.beatCount = static_cast<std::int16_t>(live.beatCount + 1);
  drawBeat(surface, engine.machine.beat, y);
  if (engine.program.beatsLabel >= 0) engine.beatsEntry(live.beatCount);
}

}  // namespace quavette::live
