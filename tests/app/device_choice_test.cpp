// Devices named on the command line: an index, or a unique part of a name in
// any case; a whole name wins over the names it is part of; anything else is
// an error that lists the devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/device_choice.hpp"
#include "kit/virtual/virtual_kit.hpp"

namespace quavette::app {
namespace {

TEST(DeviceChoice, ByIndexOrUniquePartOfTheName) {
  kit::VirtualMidiKit kit(
      kit::VirtualMidiKit::Config{{"USB Keys", "USB Keys 2", "Drum Pads"}, {"Synth"}});
  const struct {
    const char* given;
    int index;
    const char* error;  // its first line
  } cases[] = {
      {"0", 0, ""},
      {"2", 2, ""},
      {"drum", 2, ""},
      {"usb keys", 0, ""},  // whole name
      {"KEYS 2", 1, ""},
      {"3", -1, "no input device '3'"},
      {"keys", -1, "input device name is ambiguous (2 devices match) 'keys'"},
      {"piano", -1, "no input device matches 'piano'"},
      {"", -1, "no input device matches ''"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(chooseDevice(kit, false, c.given, &error), c.index) << c.given;
    if (c.index < 0) {
      EXPECT_EQ(error.substr(0, error.find('\n')), c.error);
      EXPECT_NE(error.find("\n  1  USB Keys 2\n"), std::string::npos) << error;
    }
  }
  std::string error;
  EXPECT_EQ(chooseDevice(kit, true, "synth", &error), 0);
  EXPECT_EQ(deviceList(kit, true), "Output devices:\n  0  Synth\n");
  kit::VirtualMidiKit none(kit::VirtualMidiKit::Config{{}, {}});
  EXPECT_EQ(deviceList(none, false), "Input devices:\n  (none)\n");
}

// With full names beside the shown ones (JACK's client:port): the full name
// exactly first, then a shown name whole, then a unique part of either.
TEST(DeviceChoice, FullNameFirstThenShownNameThenAUniquePart) {
  const std::vector<DeviceName> names = {
      {"Keys", "usb:out"},     {"usb:keys", "a2j:keys"},
      {"Synth", "fluid:midi"}, {"fluid:midi", "other:in"},
      {"Plain", ""},
  };
  const struct {
    const char* given;
    int index;
    int matches;
  } cases[] = {
      {"fluid:midi", 2, 0},  // a full name wins over the shown name it equals
      {"usb:keys", 1, 0},    // a shown name whole
      {"USB:OUT", 0, 1},     // case matters only for the full name: a part
      {"a2j", 1, 1},         // a part of a full name
      {"other", 3, 1},      {"plain", 4, 0}, {"usb", -2, 2}, {"nothing", -1, 0},
  };
  for (const auto& c : cases) {
    int matches = -1;
    EXPECT_EQ(matchDevice(names, c.given, &matches), c.index) << c.given;
    EXPECT_EQ(matches, c.matches) << c.given;
  }
  EXPECT_EQ(deviceLabel({"Synth", "fluid:midi"}), "Synth (fluid:midi)");
  EXPECT_EQ(deviceLabel({"fluid:midi", "fluid:midi"}), "fluid:midi");
  EXPECT_EQ(deviceLabel({"Plain", ""}), "Plain");
}

// A name from a peer is text: on a terminal its control characters are
// shown, never acted on; elsewhere (a pipe, a file) it stays as it is.
TEST(DeviceChoice, NamesFromPeersAreShownNotActedOnOnATerminal) {
  kit::VirtualMidiKit kit(kit::VirtualMidiKit::Config{{"\x1b[2J\x1b[31mRED"}, {"ok\x07"}});
  EXPECT_EQ(deviceList(kit, false, true), "Input devices:\n  0  \\x1b[2J\\x1b[31mRED\n");
  EXPECT_EQ(deviceList(kit, true, true), "Output devices:\n  0  ok\\x07\n");
  EXPECT_EQ(deviceList(kit, false), "Input devices:\n  0  \x1b[2J\x1b[31mRED\n");
}

}  // namespace
}  // namespace quavette::app
