#pragma once
// The program's three kit objects (the tempo clock, one input port, one output
// port), the device menus and the filter menus, and the beat message.
//
//   openDevices    at window creation: lists the devices into "&Input Device"
//                  and "&Output Device" (inserted in front of "&Help"), opens
//                  the clock, then each port at its preferred index (the last
//                  device whose name begins with "SB", else 0; the settings
//                  file's index when it is 0 or more), trying the next device
//                  after each failure with an error box titled "quavette";
//                  default filter words; filter check marks from the words.
//   deviceCommand  commands 125 + n and 150 + n: close the port, open device n;
//                  on success check it, set the default filter and write the
//                  settings; on failure the error box, no port open.
//   filterCommand  commands 400 + k and 500 + k: invert bit k of the port's
//                  word and the item's check mark.
//   beatMessage    BEAT and beatCount up by one, "   Beats = %d    " drawn,
//                  then the BEATS label with beatCount.
//   closeDevices   CLOSESYNC, CLOSEMIDIIN, CLOSEMIDIOUT.
//
// Device commands leave room for 25 input devices (125..149) and 50 output
// devices (150..199); devices beyond those are not listed, so no command
// number names two items. Menus may be absent (the command line): then only
// the kit calls are made.
#include <cstdint>
#include <string_view>

#include "engine/engine.hpp"
#include "kit/midi_kit.hpp"
#include "live/live_path.hpp"
#include "ui/drawing.hpp"
#include "ui/menu.hpp"
#include "ui/message_box.hpp"

namespace quavette::ui {
class MessageQueue;
}

namespace quavette::live {

inline constexpr int kInputDeviceCommand = 125;
inline constexpr int kOutputDeviceCommand = 150;
inline constexpr int kMaxInputDevices = 25;
inline constexpr int kMaxOutputDevices = 50;
inline constexpr std::int16_t kOpenNoDevice = -2;
inline constexpr int kInputFilterCommand = 400;
inline constexpr int kOutputFilterCommand = 500;
inline constexpr int kFilterBits = 22;
// Top-level positions of the device menus once inserted: after the main
// window's File, Settings, Record, Play and View menus.
inline constexpr int kInputDeviceMenu = 5;
inline constexpr int kOutputDeviceMenu = 6;

// Where a chosen device is remembered (the settings file "quavette.set").
class DeviceSettings {
 public:
  virtual ~DeviceSettings() = default;
  virtual void writeSettings(std::int16_t inputDeviceIndex, std::int16_t outputDeviceIndex) = 0;
};

struct Devices {
  kit::Handle tempoClock = 0;
  kit::Handle inputPort = 0;
  kit::Handle outputPort = 0;
  // The devices to use; -1: no choice yet. The settings file gives them.
  // kOpenNoDevice: the device remembered is gone, so none is opened at
  // start (never another one in its place).
  std::int16_t inputDeviceIndex = -1;
  std::int16_t outputDeviceIndex = -1;
  // Devices listed at start.
  int inputCount = 0;
  int outputCount = 0;
  // The device each port is open on; -1 while it is closed.
  int inputOpened = -1;
  int outputOpened = -1;
};

// What the device operations work with; owned by the application object.
struct DeviceParts {
  kit::MidiKit& kit;
  ui::MessageQueue& window;
  ui::MessageBoxes& boxes;
  ui::Menus* menus;          // null: no menus
  DeviceSettings* settings;  // null: nothing remembered
};

void openDevices(Devices& devices, const DeviceParts& parts);
void closeDevices(Devices& devices, kit::MidiKit& kit);
// False when `command` is not one of theirs.
bool deviceCommand(Devices& devices, const DeviceParts& parts, int command);
bool filterCommand(Devices& devices, const DeviceParts& parts, int command);

// The beat message; surface may be null (nothing drawn). The counter is
// centred on x = 275 with its top at y (the effect display's beat row).
void beatMessage(engine::Engine& engine, LivePath& live, ui::Surface* surface, int y);
// "   Beats = N    " as the beat message draws it (nothing without a surface).
void drawBeat(ui::Surface* surface, int beat, int y);

}  // namespace quavette::live
