/*
 * Maps status bytes to filter bits and models an output port with one handle. MIDIOUT tests the
 * filter word before an immediate message reaches the log, while timed records skip that test.
 * Filters must be set after opening, which resets them.
 */
#include "kit/virtual_port.hpp"

namespace quavette::kit {

int filterBitOf(std::uint8_t status) {
  if (status >= 0x80 && status <= 0xEF) return (status >> 4) - 8;
  if (status == 0xF0) return 7;
  if (status >= 0xF1 && status <= 0xF6) return status - 0xF1 + 8;
  // 0xF6 has bit 13 and 0xF7 none, so 0xF8 continues at 14; 0xFA gives 16, the bit in 0x00010000.
  if (status >= 0xF8) return status - 0xF8 + 14;
  return -1;
}

VirtualOutputPort::VirtualOutputPort(std::size_t logCapacity) {
  sent_.reserve(logCapacity);
}

std::int32_t VirtualOutputPort::OPENMIDIOUT(PortHandle* handle) {
  open_ = kHandle;
  filter_ = 0;
  *handle = open_;
  return 0;
}

void VirtualOutputPort::CLOSEMIDIOUT(PortHandle* handle) {
  if (*handle == 0) return;
  if (isOpen(*handle)) open_ = 0;
  *handle = 0;
}

void VirtualOutputPort::SETMIDIOUTFILTERS(PortHandle port, std::uint32_t word) {
  if (isOpen(port)) filter_ = word;
}

std::uint32_t VirtualOutputPort::GETMIDIOUTFILTERS(PortHandle port) const {
  return isOpen(port) ? filter_ : 0;
}

std::int32_t VirtualOutputPort::MIDIOUT(PortHandle port, const MidiEvent& record) {
  if (!isOpen(port)) return -1;
  if (record.time != kSendNow) {
    log(record);
    return 0;
  }
  const int bit = filterBitOf(record.status);
  // Ruling out -1 first matters: a shift by a negative count is undefined.
  if (bit >= 0 && (filter_ >> bit & 1u) != 0) return 0;
  if (record.status == kSysexStatus) return 0;
  MidiEvent message = record;
  message.data3 = 0;
  log(message);
  return 0;
}

void VirtualOutputPort::clearLog() {
  // clear() keeps the capacity, which log() uses as its limit.
  sent_.clear();
  lostFromLog_ = 0;
}

void VirtualOutputPort::log(const MidiEvent& record) {
  if (sent_.size() < sent_.capacity()) {
    sent_.push_back(record);
  } else {
    ++lostFromLog_;
  }
}

}  // namespace quavette::kit
