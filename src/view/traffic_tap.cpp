/*
 * Relays calls to the wrapped backend and posts an entry once the backend has accepted them. Posts
 * come from two threads in turn: the program's calls first take the live state back, and
 * cycleSide_ posts from the audio cycle while the state is lent. attachLive puts cycleSide_ in
 * front of the live path, lendLive opens the cycle's turn and reclaimLive ends it.
 */
#include "view/traffic_tap.hpp"

namespace quavette::view {

TrafficTap::TrafficTap(std::unique_ptr<kit::MidiKit> inner, std::size_t entries)
    : inner_(std::move(inner)), ring_(entries) {}

void TrafficTap::post(TrafficEntry::Kind kind, const kit::MidiEvent& record, std::uint64_t arrival,
                      bool late) noexcept {
  // Relaxed order is enough, since the counter publishes no other data.
  if (!ring_.push({kind, record, arrival, late})) dropped_.fetch_add(1, std::memory_order_relaxed);
}

// Pops an entry even when the monitor's ring is full, counting it as dropped, so a slow monitor
// cannot make timed_ fill up.
void TrafficTap::forwardTimed() noexcept {
  while (const TrafficEntry* e = timed_.front()) {
    if (!ring_.push(*e)) dropped_.fetch_add(1, std::memory_order_relaxed);
    timed_.pop();
  }
}

void TrafficTap::holdLive() {
  if (lent_) reclaimLive(true);
}

void TrafficTap::STARTSYNC(kit::Handle clock) {
  holdLive();
  inner_->STARTSYNC(clock);
  post(TrafficEntry::Kind::Start, {}, 0);
}

void TrafficTap::SETTEMPO(kit::Handle clock, std::uint32_t microsPerQuarter) {
  holdLive();
  inner_->SETTEMPO(clock, microsPerQuarter);
  if (microsPerQuarter != 0) post(TrafficEntry::Kind::Tempo, {}, microsPerQuarter);
}

bool TrafficTap::MIDIIN(kit::Handle port, kit::MidiEvent* record) {
  holdLive();
  if (!inner_->MIDIIN(port, record)) return false;
  post(TrafficEntry::Kind::In, *record, inner_->MIDIINARRIVAL(port));
  return true;
}

std::int32_t TrafficTap::MIDIOUT(kit::Handle port, const kit::MidiEvent& record) {
  // A timed event may leave the state lent because timed_ has the program as its producer. Once
  // the state is back timed_ has been emptied, so posting straight to ring_ keeps the order.
  if (lent_ && record.time != kit::kSendNow) {
    const std::int32_t result = inner_->MIDIOUT(port, record);
    if (result == 0 && !timed_.push({TrafficEntry::Kind::Out, record, 0}))
      dropped_.fetch_add(1, std::memory_order_relaxed);
    return result;
  }
  holdLive();
  const std::int32_t result = inner_->MIDIOUT(port, record);
  if (result == 0) post(TrafficEntry::Kind::Out, record, 0);
  return result;
}

std::int32_t TrafficTap::MIDIOUTAT(kit::Handle port, const kit::MidiEvent& record,
                                   std::uint64_t arrival, std::uint64_t cause) {
  holdLive();
  const std::int32_t result = inner_->MIDIOUTAT(port, record, arrival, cause);
  // postAnswer derives lateness from the two stamps: cause 7 leaving with arrival 9 is late, 7
  // with 7 is not.
  if (result == 0) postAnswer(TrafficEntry::Kind::OutAt, record, arrival, cause);
  return result;
}

std::int32_t TrafficTap::MIDIOUTANSWER(kit::Handle port, const kit::MidiEvent& record,
                                       std::uint64_t arrival, std::uint64_t cause) {
  holdLive();
  const std::int32_t result = inner_->MIDIOUTANSWER(port, record, arrival, cause);
  if (result == 0) postAnswer(TrafficEntry::Kind::Answer, record, arrival, cause);
  return result;
}

// ---- the live state's token (program thread) ----

bool TrafficTap::attachLive(kit::Handle input, kit::Handle output, kit::CycleLive* live) {
  // The cycle must not be inside the tap's side while its target changes.
  reclaimLive(true);
  cycleSide_.target = live;
  // A null live is passed on as null, so the backend does not get a wrapper without a target.
  attached_ = inner_->attachLive(input, output, live != nullptr ? &cycleSide_ : nullptr);
  return attached_;
}

void TrafficTap::lendLive() {
  inner_->lendLive();
  if (attached_) lent_ = true;
}

bool TrafficTap::reclaimLive(bool wait) {
  // On failure the cycle may still hold the state, so lent_ stays set and timed_ is left alone.
  if (!inner_->reclaimLive(wait)) return false;
  lent_ = false;
  forwardTimed();
  return true;
}

// ---- the cycle's side, while it holds the live state ----

void TrafficTap::CycleSide::periodStart(const kit::CycleTurn& turn, std::uint32_t frames,
                                        std::uint32_t rate) {
  tap_->forwardTimed();
  output_ = &turn.output();
  // The turn passed on names this object as its output, which brings the live path's writes to
  // send and sendAt.
  target->periodStart(kit::CycleTurn(turn, *this), frames, rate);
}

kit::CycleLive::Taken TrafficTap::CycleSide::record(const kit::CycleTurn& turn,
                                                    const kit::MidiEvent& record) {
  output_ = &turn.output();
  record_ = record;
  arrival_ = turn.arrival();
  recordWaits_ = true;
  const Taken taken = target->record(kit::CycleTurn(turn, *this), record);
  if (taken != Taken::kRefused) postRecord();
  // Clears the flag after a refused record, so that a later beat's message does not post it.
  recordWaits_ = false;
  return taken;
}

kit::CycleLive::Taken TrafficTap::CycleSide::beat(const kit::CycleTurn& turn) {
  output_ = &turn.output();
  return target->beat(kit::CycleTurn(turn, *this));
}

void TrafficTap::CycleSide::postRecord() {
  if (!recordWaits_) return;
  recordWaits_ = false;
  tap_->post(TrafficEntry::Kind::In, record_, arrival_);
}

std::int32_t TrafficTap::CycleSide::send(const kit::MidiEvent& record, std::uint64_t arrival,
                                         std::uint64_t cause) {
  // The input enters the ring before the message it caused, even if the output then refuses that
  // message; TrafficLines looks for answers only behind their input.
  postRecord();
  const std::int32_t result = output_->send(record, arrival, cause);
  if (result == 0) tap_->postAnswer(TrafficEntry::Kind::Answer, record, arrival, cause);
  return result;
}

std::int32_t TrafficTap::CycleSide::sendAt(const kit::MidiEvent& record, std::uint64_t arrival,
                                           std::uint64_t cause) {
  postRecord();
  const std::int32_t result = output_->sendAt(record, arrival, cause);
  if (result == 0) tap_->postAnswer(TrafficEntry::Kind::OutAt, record, arrival, cause);
  return result;
}

}  // namespace quavette::view
