#pragma once
// TrafficLines: the monitor's text, one line per MIDI message of the live
// path's traffic (TrafficTap's entries), with its time as bar:beat:tick and
// seconds since the clock's start, its direction, its channel and its words:
//
//   1:2:0        0.500 s  in   ch 1   Note On C4 vel 100
//       1:2:0        0.500 s  out  ch 1   Note On E4 vel 90
//
// The effect's answers are indented under the input that caused them: an
// answer that names its input (MIDIOUTANSWER) follows that input when both are
// in the same batch of entries; the other output (MIDIOUT, MIDIOUTAT) answers
// the latest input. What INIT and BEATS send answers no input and stands at
// the margin. A system-exclusive message is one line (its first 16 bytes).
// Timing Clock, Active Sensing and the kit's time-only records are counted
// for the time but get no line.
//
// Time: the input's deltas summed from the clock's last start (as the live
// path's currentTime); output sent at once is at that time, output handed
// with its tick at that tick, timed output (Play's song: deltas from the
// start) at the sum of its deltas, at the margin. Seconds follow the tempo the clock was set to
// and the tempo records that went out.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "view/score.hpp"
#include "view/traffic_tap.hpp"

namespace quavette::view {

class TrafficLines {
 public:
  TrafficLines(std::uint16_t resolution, std::uint32_t microsPerQuarter);

  // The lines of a batch of entries taken from the ring, in the order read,
  // appended to `out`.
  void format(std::span<const TrafficEntry> batch, std::vector<std::string>& out);

  std::uint32_t tick() const { return tick_; }

 private:
  struct Item {
    std::string text;  // without the indentation
    TrafficEntry::Kind kind;
    std::uint64_t arrival;
    bool indent;
  };
  // The line of one message at a tick; empty for those that get none.
  std::string line(const char* direction, std::uint32_t tick, const kit::MidiEvent& record);
  void addTempo(std::uint32_t tick, std::uint32_t micros);
  // Sysex bytes gathered into one line per direction; true when `record`
  // completed (or cut short) one, whose line is then in `text`.
  struct Sysex {
    std::string bytes;
    std::size_t count = 0;
    std::uint32_t tick = 0;
  };
  std::string takeSysex(Sysex& s, const char* direction, int channel);

  std::uint16_t resolution_;
  std::uint32_t tempo_;  // at the clock's last start
  std::uint32_t tick_ = 0;
  std::uint32_t outTick_ = 0;  // the timed output's deltas since the start
  std::vector<TempoChange> tempos_;
  bool inputSeen_ = false;  // since the clock's last start
  Sysex sysexIn_, sysexOut_;
};

}  // namespace quavette::view
