/*
 * Turns batches of traffic entries into text in two passes. The first walks the entries in order,
 * moves the clocks and the tempo list along, gathers system-exclusive bytes, remembers inputs and
 * makes one item per printable message. The second prints the items, pulling prompt answers up
 * under their input. Clocks, causes and unfinished system-exclusive messages live on between
 * calls, so one object must get the batches in the order read.
 */
#include "view/traffic_lines.hpp"

#include <cstdio>

#include "view/midi_words.hpp"
#include "view/song_time.hpp"

namespace quavette::view {

namespace {

constexpr std::size_t kSysexShown = 16;
constexpr const char* kIndent = "    ";
constexpr const char* kCauseMark = "  \u2190 ";  // "  ← "

bool isAnswer(TrafficEntry::Kind kind) {
  return kind == TrafficEntry::Kind::Answer || kind == TrafficEntry::Kind::OutAt;
}

}  // namespace

TrafficLines::TrafficLines(std::uint16_t resolution, std::uint32_t microsPerQuarter)
    : resolution_(resolution == 0 ? 480 : resolution),
      tempo_(microsPerQuarter == 0 ? kDefaultMicrosPerQuarter : microsPerQuarter) {
  tempos_.push_back({0, tempo_});
}

// Stores an input in the ring. While the ring grows, nextCause_ equals its size, so the slot
// pushed is the one filled below; a clock start must therefore clear causes_, causeAt_ and
// nextCause_ together.
void TrafficLines::keepCause(std::uint64_t stamp, std::uint32_t tick,
                             const kit::MidiEvent& record) {
  if (stamp == 0) return;
  if (causes_.size() < kCausesKept) {
    causes_.push_back({});
  } else {
    // The oldest goes, unless a later input with its stamp took its place.
    const auto oldest = causeAt_.find(causes_[nextCause_].stamp);
    if (oldest != causeAt_.end() && oldest->second == nextCause_) causeAt_.erase(oldest);
  }
  causes_[nextCause_] = {stamp, tick, record};
  causeAt_[stamp] = nextCause_;
  nextCause_ = (nextCause_ + 1) % kCausesKept;
}

std::string TrafficLines::causeText(std::uint64_t stamp) const {
  const auto found = causeAt_.find(stamp);
  if (found == causeAt_.end()) return "an earlier input";
  const Cause& cause = causes_[found->second];
  std::string words = messageWords(cause.record);
  // A note is named by its key; its velocity is in its own line.
  const std::uint8_t kind = cause.record.status & 0xF0;
  if ((kind == 0x80 || kind == 0x90) && cause.record.status < 0xF0) {
    const std::size_t vel = words.find(" vel ");
    if (vel != std::string::npos) {
      // Cuts only up to a following parenthesis, if there is one: "Note On C4 vel 100" becomes
      // "Note On C4", and a remark behind the velocity stays.
      const std::size_t rest = words.find(" (", vel);
      words.erase(vel, rest == std::string::npos ? std::string::npos : rest - vel);
    }
  }
  return words + " at " + barBeatTickText(cause.tick, resolution_);
}

void TrafficLines::emit(const Item& item, std::vector<std::string>& out) {
  if (item.kind == TrafficEntry::Kind::In) {
    out.push_back(item.text);
    shownUnder_ = item.arrival;
    return;
  }
  if (!item.indent) {
    out.push_back(item.text);
    return;
  }
  // Output that names no cause, and an answer to the input printed last, need only the
  // indentation. shownUnder_ outlives the batch, so an answer read later is still plain if no
  // other input was printed since.
  if (!isAnswer(item.kind) || item.arrival == shownUnder_) {
    out.push_back(kIndent + item.text);
    return;
  }
  out.push_back(kIndent + item.text + kCauseMark + causeText(item.arrival));
}

// Keeps the list strictly rising by tick, as secondsAt needs: with changes at 0 and 960, a new one
// at 480 leaves 0 and 480. tempo_ follows too, so the next clock start begins at the latest tempo.
void TrafficLines::addTempo(std::uint32_t tick, std::uint32_t micros) {
  if (micros == 0) return;
  while (!tempos_.empty() && tempos_.back().tick >= tick) tempos_.pop_back();
  tempos_.push_back({tick, micros});
  tempo_ = micros;
}

std::string TrafficLines::line(const char* direction, std::uint32_t tick,
                               const kit::MidiEvent& record) {
  char head[64];
  const int channel = channelNumber(record.status);
  std::snprintf(head, sizeof head, "%-10s %9.3f s  %-4s %-5s ",
                barBeatTickText(tick, resolution_).c_str(), secondsAt(tick, resolution_, tempos_),
                direction, channel == 0 ? "" : ("ch " + std::to_string(channel)).c_str());
  return head + messageWords(record);
}

// Closes the gathered message and empties s, so the next byte opens a new one. The line carries
// the time of the first byte, not of the closing one.
std::string TrafficLines::takeSysex(Sysex& s, const char* direction, int /*channel*/) {
  if (s.count == 0) return {};
  kit::MidiEvent none{};
  none.status = 0xF0;
  std::string text = line(direction, s.tick, none);
  // "SysEx byte F0" becomes "SysEx F0 7E ... F7 (6 bytes)".
  text = text.substr(0, text.rfind("SysEx")) + "SysEx" + s.bytes +
         (s.count > kSysexShown ? " ..." : "") + " (" + std::to_string(s.count) +
         (s.count == 1 ? " byte)" : " bytes)");
  s = Sysex{};
  return text;
}

void TrafficLines::format(std::span<const TrafficEntry> batch, std::vector<std::string>& out) {
  std::vector<Item> items;
  items.reserve(batch.size());
  for (const TrafficEntry& e : batch) {
    using Kind = TrafficEntry::Kind;
    if (e.kind == Kind::Start) {
      tick_ = 0;
      outTick_ = 0;
      inputSeen_ = false;
      shownUnder_ = 0;
      tempos_.assign(1, {0, tempo_});
      causes_.clear();
      causeAt_.clear();
      nextCause_ = 0;
      continue;
    }
    if (e.kind == Kind::Tempo) {
      addTempo(tick_, static_cast<std::uint32_t>(e.arrival));
      continue;
    }
    const bool in = e.kind == Kind::In;
    // Deltas are added before the filters below, so a skipped record still moves the time: a
    // time-only record of 480, then a note of 10, puts the note at 490.
    if (in && e.record.time != kit::kSendNow) tick_ += e.record.time;
    // Timed MIDIOUT (Play's song) is a stream of its own deltas from the start.
    const bool timed = e.kind == Kind::Out && e.record.time != kit::kSendNow;
    if (timed) outTick_ += e.record.time;
    const std::uint32_t at = e.kind == Kind::OutAt ? e.record.time : timed ? outTick_ : tick_;
    const std::uint8_t status = e.record.status;
    if (in && (status == kit::kTimeOnlyStatus || status == 0xF8 || status == 0xFE)) continue;
    if (!in && status == 0xF8) continue;
    const char* direction = in ? "in" : "out";
    Sysex& sysex = in ? sysexIn_ : sysexOut_;
    const bool indent = in ? false : timed ? false : isAnswer(e.kind) ? e.arrival != 0 : inputSeen_;
    if (status == kit::kSysexStatus) {
      if (e.record.data1 == 0xF0 && sysex.count > 0) {
        items.push_back({takeSysex(sysex, direction, 0), e.kind, e.arrival, indent, e.late});
      }
      if (sysex.count == 0) sysex.tick = at;
      if (sysex.count < kSysexShown) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", e.record.data1);
        sysex.bytes += byte;
      }
      // Counts the bytes not shown too: a message of 20 prints 16 of them, then " ... (20 bytes)".
      ++sysex.count;
      if (e.record.data1 == 0xF7) {
        items.push_back({takeSysex(sysex, direction, 0), e.kind, e.arrival, indent, e.late});
      }
      continue;
    }
    // Another message in the same direction cuts an unfinished system-exclusive short. Those
    // skipped above, such as Timing Clock, never get here and leave it open.
    if (sysex.count > 0) {
      items.push_back({takeSysex(sysex, direction, 0), e.kind, e.arrival, indent, e.late});
    }
    // The tempo is three bytes, highest first: 07 A1 20 gives 500000 microseconds.
    if (status == kit::kTempoStatus && !in) {
      addTempo(at, (std::uint32_t{e.record.data1} << 16) | (std::uint32_t{e.record.data2} << 8) |
                       e.record.data3);
    }
    if (in) {
      inputSeen_ = true;
      keepCause(e.arrival, at, e.record);
    }
    items.push_back({line(direction, at, e.record), e.kind, e.arrival, indent, e.late});
  }
  // Each input, then the answers of the batch that name it and left with it
  // (not late); the rest where they stand.
  std::vector<bool> used(items.size(), false);
  // Inputs A and B followed by their answers a and b print as A, a, B, b. The search only looks
  // forward, so an input must come before its answers.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (used[i]) continue;
    const Item& item = items[i];
    emit(item, out);
    if (item.kind != TrafficEntry::Kind::In || item.arrival == 0) continue;
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      const Item& later = items[j];
      if (!used[j] && isAnswer(later.kind) && later.indent && !later.late &&
          later.arrival == item.arrival) {
        used[j] = true;
        emit(later, out);
      }
    }
  }
}

}  // namespace quavette::view
