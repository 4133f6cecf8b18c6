#pragma once
// The settings file "quavette.set" in the current directory: two lines, the
// input and the output device index, each a decimal number and a line end
// ("%d\n%d\n"), an optional third line "1" while Settings > Exact Timing is
// checked ("0" or none while not), and optional fourth and fifth lines with
// the names of the input and the output device (empty: none): the full name
// in the backend (JACK's "client:port") where it has one, else the shown
// name; older files hold the shown name, which finds the device too. A file of two
// lines reads as exact timing off and no names; without names and with exact
// timing off the file is written with two lines, as it always was. Tempo,
// command channel and filters start from their defaults at every start.
//
// Reading never fails: what cannot be read leaves an index at -1 (no choice).
// A line's number is read as the program always read it: leading blanks and
// a sign, digits up to the first other character, 0 when there is none; only
// the first 99 characters of a line count. A number outside 0..32767 (an
// index cannot be that large or negative) reads as -1. Only a regular file is
// read, and at most kMaxSettingsBytes of it.
//
// Writing replaces the file as a whole: the two lines go to a new file in the
// same directory that then takes the old one's name, so a crash or a full
// disk never leaves half a file. Something other than a regular file under
// the name (a directory, a FIFO) is left alone and the write fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quavette::shell {

inline constexpr const char* kSettingsFileName = "quavette.set";
inline constexpr std::size_t kMaxSettingsBytes = 4096;
inline constexpr std::size_t kMaxDeviceName = 255;  // a name line's longest kept part

struct DeviceIndices {
  DeviceIndices() = default;
  DeviceIndices(std::int16_t in, std::int16_t out, bool exact = false, std::string inName = {},
                std::string outName = {})
      : input(in),
        output(out),
        exactTiming(exact),
        inputName(std::move(inName)),
        outputName(std::move(outName)) {}

  std::int16_t input = -1;   // inputDeviceIndex
  std::int16_t output = -1;  // outputDeviceIndex
  bool exactTiming = false;  // the third line: a number above 0
  std::string inputName;     // the fourth line: the input device's name
  std::string outputName;    // the fifth line
  friend bool operator==(const DeviceIndices&, const DeviceIndices&) = default;
};

// The indices that a file holding `content` gives.
DeviceIndices parseSettings(std::string_view content);

DeviceIndices readSettings(const std::string& path = kSettingsFileName);
// False when the file could not be written; the old file then stays as it was.
bool writeSettings(const DeviceIndices& indices, const std::string& path = kSettingsFileName);

}  // namespace quavette::shell
