#pragma once
// MIDI output through the kit: the MIDIOUT call every output backend answers,
// the filter bits that block kinds of messages, and the virtual backend's
// output port, which sends into an in-process log that tests and the command
// line read back.
//
// MIDIOUT(port, record) with record.time == kSendNow:
//   - the message (status, data1, data2; data3 is never sent) goes out at once
//     and the result is 0;
//   - a message whose kind the port's filter word blocks is dropped, result 0;
//   - status 0xF0 (one system-exclusive byte) is accepted and not sent;
//   - with no port open (handle 0 or a closed handle) the result is -1.
// A record with another time is a timed event for the running clock; the
// virtual port logs it with its delta as it is, result 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/midi_event.hpp"

namespace quavette::kit {

using PortHandle = std::uint32_t;  // 0 = none

// The filter bit of a status byte's kind, or -1 for a kind that has no bit
// (data bytes, the tempo status 0, End of Exclusive 0xF7).
int filterBitOf(std::uint8_t status);

// Start (0xFA) blocked, nothing else.
inline constexpr std::uint32_t kDefaultFilterWord = 0x00010000u;

class OutputPorts {
 public:
  virtual ~OutputPorts() = default;
  virtual std::int32_t MIDIOUT(PortHandle port, const MidiEvent& record) = 0;
};

// One virtual output port. Its log is allocated once, at construction; a full
// log keeps the first `logCapacity` messages and counts the rest, so sending
// never allocates.
class VirtualOutputPort final : public OutputPorts {
 public:
  explicit VirtualOutputPort(std::size_t logCapacity = 65536);

  // Opens the port into *handle (its handle is nonzero); 0 on success.
  std::int32_t OPENMIDIOUT(PortHandle* handle);
  // Nothing for *handle == 0; otherwise closes the port and sets *handle to 0.
  void CLOSEMIDIOUT(PortHandle* handle);
  void SETMIDIOUTFILTERS(PortHandle port, std::uint32_t word);
  std::uint32_t GETMIDIOUTFILTERS(PortHandle port) const;  // 0 for no open port

  std::int32_t MIDIOUT(PortHandle port, const MidiEvent& record) override;

  // What left the port, in order: the record as handed over, data3 cleared
  // for messages sent at once.
  const std::vector<MidiEvent>& sent() const { return sent_; }
  std::size_t lostFromLog() const { return lostFromLog_; }
  void clearLog();

 private:
  bool isOpen(PortHandle port) const { return port != 0 && port == open_; }
  void log(const MidiEvent& record);

  static constexpr PortHandle kHandle = 1;
  PortHandle open_ = 0;
  std::uint32_t filter_ = 0;
  std::vector<MidiEvent> sent_;
  std::size_t lostFromLog_ = 0;
};

}  // namespace quavette::kit
