/*
 * Maps an open call's error code to one fixed English sentence by a plain switch, keeping no
 * state.
 */
#include <string>

#include "kit/midi_kit.hpp"

namespace quavette::kit {

std::string openErrorText(std::int32_t code) {
  switch (code) {
    case kNoSuchDevice:
      return "There is no MIDI device with this number.";
    case kDeviceInUse:
      return "The MIDI device is already in use.";
    case kNoMemory:
      return "There is not enough memory to open the MIDI device.";
    default:
      // Even 0, success, lands here, so call this only after a failure; 5 gives "(error 5)".
      return "The MIDI device cannot be opened (error " + std::to_string(code) + ").";
  }
}

}  // namespace quavette::kit
