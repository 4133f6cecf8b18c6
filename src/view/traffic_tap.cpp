#include "view/traffic_tap.hpp"

namespace quavette::view {

TrafficTap::TrafficTap(std::unique_ptr<kit::MidiKit> inner, std::size_t entries)
    : inner_(std::move(inner)), ring_(entries) {}

void TrafficTap::post(TrafficEntry::Kind kind, const kit::MidiEvent& record,
                      std::uint64_t arrival) noexcept {
  if (!ring_.push({kind, record, arrival})) dropped_.fetch_add(1, std::memory_order_relaxed);
}

void TrafficTap::STARTSYNC(kit::Handle clock) {
  inner_->STARTSYNC(clock);
  post(TrafficEntry::Kind::Start, {}, 0);
}

void TrafficTap::SETTEMPO(kit::Handle clock, std::uint32_t microsPerQuarter) {
  inner_->SETTEMPO(clock, microsPerQuarter);
  if (microsPerQuarter != 0) post(TrafficEntry::Kind::Tempo, {}, microsPerQuarter);
}

bool TrafficTap::MIDIIN(kit::Handle port, kit::MidiEvent* record) {
  if (!inner_->MIDIIN(port, record)) return false;
  post(TrafficEntry::Kind::In, *record, inner_->MIDIINARRIVAL(port));
  return true;
}

std::int32_t TrafficTap::MIDIOUT(kit::Handle port, const kit::MidiEvent& record) {
  const std::int32_t result = inner_->MIDIOUT(port, record);
  if (result == 0) post(TrafficEntry::Kind::Out, record, 0);
  return result;
}

std::int32_t TrafficTap::MIDIOUTAT(kit::Handle port, const kit::MidiEvent& record) {
  const std::int32_t result = inner_->MIDIOUTAT(port, record);
  if (result == 0) post(TrafficEntry::Kind::OutAt, record, 0);
  return result;
}

std::int32_t TrafficTap::MIDIOUTANSWER(kit::Handle port, const kit::MidiEvent& record,
                                       std::uint64_t arrival) {
  const std::int32_t result = inner_->MIDIOUTANSWER(port, record, arrival);
  if (result == 0) post(TrafficEntry::Kind::Answer, record, arrival);
  return result;
}

}  // namespace quavette::view
