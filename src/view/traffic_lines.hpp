#pragma once
// TrafficLines: the monitor's text, one line per MIDI message of the live
// path's traffic (TrafficTap's entries), with its time as bar:beat:tick and
// seconds since the clock's start, its direction, its channel and its words:
//
//   1:2:0        0.500 s  in   ch 1   Note On C4 vel 100
//       1:2:0        0.500 s  out  ch 1   Note On E4 vel 90
//
// The effect's answers are indented under the input that caused them. Every
// answer names its cause (the stamp of the input whose run made it, which the
// tap carries for MIDIOUTANSWER and MIDIOUTAT on both of the live path's
// threads):
//   - an answer whose cause is the input line it stands under is plain;
//   - one that left with its cause (not late) and whose cause is in the same
//     batch of entries is moved up under it: the program's path takes a
//     whole batch of input before it answers;
//   - any other (an echo's repeat that waited past its batch in the output
//     queue, sent at once or with its tick) stays where it happened, in the
//     order of the live path's work, and ends with its cause:
//     "  ← Note On C4 at 1:1:0" (the cause's words, a note without its
//     velocity, and its time), or "  ← an earlier input" once the cause is
//     more than kCausesKept inputs back or before the clock's last start.
// What answers no input (INIT, BEATS: cause 0) stands at the margin;
// MIDIOUT's output at once stands under the latest input. A system-exclusive
// message is one line (its first 16 bytes). Timing Clock, Active Sensing and
// the kit's time-only records are counted for the time but get no line.
//
// Time: the input's deltas summed from the clock's last start (as the live
// path's currentTime); output sent at once is at that time, output handed
// with its tick at that tick, timed output (Play's song: deltas from the
// start) at the sum of its deltas, at the margin. Seconds follow the tempo the clock was set to
// and the tempo records that went out.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "view/score.hpp"
#include "view/traffic_tap.hpp"

namespace quavette::view {

class TrafficLines {
 public:
  // The inputs an answer's cause is looked up among (an echo's repeats wait
  // in the output queue and the kit, 1500 + 8192 at most).
  static constexpr std::size_t kCausesKept = 16384;

  TrafficLines(std::uint16_t resolution, std::uint32_t microsPerQuarter);

  // The lines of a batch of entries taken from the ring, in the order read,
  // appended to `out`.
  void format(std::span<const TrafficEntry> batch, std::vector<std::string>& out);

  std::uint32_t tick() const { return tick_; }

 private:
  struct Item {
    std::string text;  // without the indentation
    TrafficEntry::Kind kind;
    std::uint64_t arrival;  // an input's stamp, an answer's cause
    bool indent;
    bool late;
  };
  // An input as an answer's cause names it.
  struct Cause {
    std::uint64_t stamp = 0;
    std::uint32_t tick = 0;
    kit::MidiEvent record{};
  };
  void keepCause(std::uint64_t stamp, std::uint32_t tick, const kit::MidiEvent& record);
  std::string causeText(std::uint64_t stamp) const;
  void emit(const Item& item, std::vector<std::string>& out);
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
  bool inputSeen_ = false;        // since the clock's last start
  std::uint64_t shownUnder_ = 0;  // the stamp of the input line the next answer stands under
  // The last kCausesKept inputs since the clock's start, a ring, and where
  // each stamp's latest one is.
  std::vector<Cause> causes_;
  std::size_t nextCause_ = 0;
  std::unordered_map<std::uint64_t, std::size_t> causeAt_;
  Sysex sysexIn_, sysexOut_;
};

}  // namespace quavette::view
