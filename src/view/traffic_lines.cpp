#include "view/traffic_lines.hpp"

#include <cstdio>

#include "view/midi_words.hpp"
#include "view/song_time.hpp"

namespace quavette::view {

namespace {

constexpr std::size_t kSysexShown = 16;
constexpr const char* kIndent = "    ";

}  // namespace

TrafficLines::TrafficLines(std::uint16_t resolution, std::uint32_t microsPerQuarter)
    : resolution_(resolution == 0 ? 480 : resolution),
      tempo_(microsPerQuarter == 0 ? kDefaultMicrosPerQuarter : microsPerQuarter) {
  tempos_.push_back({0, tempo_});
}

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
      tempos_.assign(1, {0, tempo_});
      continue;
    }
    if (e.kind == Kind::Tempo) {
      addTempo(tick_, static_cast<std::uint32_t>(e.arrival));
      continue;
    }
    const bool in = e.kind == Kind::In;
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
    const bool indent = in                       ? false
                        : timed                  ? false
                        : e.kind == Kind::Answer ? e.arrival != 0
                                                 : inputSeen_;
    if (status == kit::kSysexStatus) {
      if (e.record.data1 == 0xF0 && sysex.count > 0) {
        items.push_back({takeSysex(sysex, direction, 0), e.kind, e.arrival, indent});
      }
      if (sysex.count == 0) sysex.tick = at;
      if (sysex.count < kSysexShown) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", e.record.data1);
        sysex.bytes += byte;
      }
      ++sysex.count;
      if (e.record.data1 == 0xF7) {
        items.push_back({takeSysex(sysex, direction, 0), e.kind, e.arrival, indent});
      }
      continue;
    }
    if (sysex.count > 0) {
      items.push_back({takeSysex(sysex, direction, 0), e.kind, e.arrival, indent});
    }
    if (status == kit::kTempoStatus && !in) {
      addTempo(at, (std::uint32_t{e.record.data1} << 16) | (std::uint32_t{e.record.data2} << 8) |
                       e.record.data3);
    }
    if (in) inputSeen_ = true;
    items.push_back({line(direction, at, e.record), e.kind, e.arrival, indent});
  }
  // Each input, then the answers of the batch that name it; the rest where
  // they stand.
  std::vector<bool> used(items.size(), false);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (used[i]) continue;
    const Item& item = items[i];
    out.push_back(item.indent ? kIndent + item.text : item.text);
    if (item.kind != TrafficEntry::Kind::In || item.arrival == 0) continue;
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (!used[j] && items[j].kind == TrafficEntry::Kind::Answer &&
          items[j].arrival == item.arrival) {
        used[j] = true;
        out.push_back(kIndent + items[j].text);
      }
    }
  }
}

}  // namespace quavette::view
