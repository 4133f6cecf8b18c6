/*
 * Holds output events until they are due, then sends them and stores them in the take in time
 * order. queueEvent puts events on the pending list; releaseDue, behind both sendDue and storeDue,
 * takes the earliest each round. With exact timing, an event within the look-ahead is given to the
 * sink early with its tick and moves to the handed list, to be stored once its time comes. Nodes
 * come from one array allocated at construction, so queueing and releasing allocate nothing here.
 */
#include "live/output_queue.hpp"

#include <chrono>

namespace quavette::live {

namespace {

kit::MidiEvent bytesOf(const engine::EventSlot& event, std::uint32_t time) {
  return {time, static_cast<std::uint8_t>(event.status), static_cast<std::uint8_t>(event.data1),
          static_cast<std::uint8_t>(event.data2), static_cast<std::uint8_t>(event.data3)};
}

}  // namespace

// One array serves two free lists: the first kPoolSize nodes for pending events, the rest for
// handed ones. Handed events therefore take no room from queueEvent.
OutputQueue::OutputQueue() : pool_(std::make_unique<OutputNode[]>(kPoolSize + kHandedPoolSize)) {
  const auto link = [](OutputNode* first, OutputNode* last) {
    for (OutputNode* node = first; node <= last; ++node) {
      node->next = node < last ? node + 1 : nullptr;
      node->previous = node > first ? node - 1 : nullptr;
    }
  };
  link(&pool_[0], &pool_[kPoolSize - 1]);
  link(&pool_[kPoolSize], &pool_[kPoolSize + kHandedPoolSize - 1]);
  free_ = &pool_[0];
  handedFree_ = &pool_[kPoolSize];
}

// The new number makes events still pending from before count as an earlier batch, for which
// releaseDue uses latest_ instead of their own arrival.
void OutputQueue::beginBatch() {
  ++batch_;
  cause_ = 0;
  latest_ = 0;
}

// Zero ends the answering but keeps latest_, which the events of earlier batches still need.
void OutputQueue::answering(std::uint64_t arrival) {
  cause_ = arrival;
  if (arrival != 0) latest_ = arrival;
}

void OutputQueue::queueEvent(const engine::EventSlot& event) {
  if (free_ == nullptr) {
    ++overflowed_;
    return;
  }
  // Events refused here take no node and are not counted as overflow.
  if (event.time < 0 || event.status < 1 || event.status > 256 || event.data1 < 1 ||
      event.data2 < 0)
    return;
  OutputNode* node = free_;
  free_ = node->next;
  ++inUse_;
  node->event = event;
  node->arrival = cause_;
  node->batch = batch_;
  node->previous = nullptr;
  // New events go to the front, so the list runs from newest to oldest.
  node->next = pending_;
  if (pending_ != nullptr) pending_->previous = node;
  pending_ = node;
}

void OutputQueue::unlinkPending(OutputNode* node) {
  if (node->previous != nullptr) {
    node->previous->next = node->next;
  } else {
    pending_ = node->next;
  }
  if (node->next != nullptr) node->next->previous = node->previous;
}

// One pass carries the earliest node to the tail and leaves it linked; the caller decides whether
// to release it. Times 5, 9, 3 from the head become 9, 5, 3 and 3 is returned. On equal times the
// node further back is carried on, so the event queued first leaves first.
OutputNode* OutputQueue::takeEarliest() {
  OutputNode* carried = pending_;
  if (carried == nullptr) return nullptr;
  OutputNode* n = carried->next;
  while (n != nullptr) {
    // Saved first, because moving n changes its next pointer.
    OutputNode* after = n->next;
    if (n->event.time > carried->event.time) {
      // n steps in front of the carried node, which goes on with `after`.
      unlinkPending(n);
      n->next = carried;
      n->previous = carried->previous;
      if (carried->previous != nullptr) {
        carried->previous->next = n;
      } else {
        pending_ = n;
      }
      carried->previous = n;
    } else {
      carried = n;
    }
    n = after;
  }
  return carried;
}

void OutputQueue::freeNode(OutputNode* node) {
  // The address tells which pool the node came from; the wrong list would mix the two limits.
  OutputNode*& list = node >= &pool_[kPoolSize] ? handedFree_ : free_;
  --inUse_;
  node->previous = nullptr;
  node->next = list;
  list = node;
}

// For pending nodes only: a handed node is taken off its list by popHanded and then given to
// freeNode.
void OutputQueue::releaseNode(OutputNode* node) {
  unlinkPending(node);
  freeNode(node);
}

void OutputQueue::insertHanded(OutputNode* node) {
  // Usually the latest so far: walk back from the tail past later times only.
  OutputNode* before = handedLast_;
  while (before != nullptr && before->event.time > node->event.time) before = before->previous;
  node->previous = before;
  node->next = before != nullptr ? before->next : handedFirst_;
  if (node->next != nullptr) {
    node->next->previous = node;
  } else {
    handedLast_ = node;
  }
  if (before != nullptr) {
    before->next = node;
  } else {
    handedFirst_ = node;
  }
}

// The list must not be empty; callers check handedFirst_ first.
OutputNode* OutputQueue::popHanded() {
  OutputNode* node = handedFirst_;
  handedFirst_ = node->next;
  if (handedFirst_ != nullptr) {
    handedFirst_->previous = nullptr;
  } else {
    handedLast_ = nullptr;
  }
  return node;
}

void OutputQueue::discardPending() {
  while (pending_ != nullptr) releaseNode(pending_);
  while (handedFirst_ != nullptr) freeNode(popHanded());
}

// Stores what the sink already has, even if its time has not come, and sends nothing.
void OutputQueue::storeHanded(OutputStore& store) {
  while (handedFirst_ != nullptr) {
    OutputNode* node = popHanded();
    store.storeOutput(bytesOf(node->event, 0), node->event.time);
    freeNode(node);
  }
}

// Merges the handed and pending lists, one event a round. At currentTime 100 with look-ahead 20,
// pending 95 is sent and stored, 110 is handed over with its tick, and 130 stays. A flush at 115
// then stores 110. Without `hand`, 110 is sent at once and stored with time 110.
template <typename Send, typename Hand>
void OutputQueue::releaseDue(std::uint32_t currentTime, std::uint32_t lookAhead, OutputStore& store,
                             Send send, Hand* hand) {
  const std::uint32_t bound = currentTime + lookAhead;
  // queueEvent keeps only times >= 0, so the unsigned view is the time itself.
  const auto at = [](const OutputNode* node) {
    return static_cast<std::uint32_t>(node->event.time);
  };
  for (;;) {
    OutputNode* const handed =
        handedFirst_ != nullptr && at(handedFirst_) <= currentTime ? handedFirst_ : nullptr;
    OutputNode* node = takeEarliest();
    if (node != nullptr && at(node) > bound) node = nullptr;
    // On equal times the handed event goes first, which keeps the take in time order.
    if (handed != nullptr && (node == nullptr || handed->event.time <= node->event.time)) {
      store.storeOutput(bytesOf(handed->event, 0), handed->event.time);
      freeNode(popHanded());
      continue;
    }
    if (node == nullptr) return;
    // An event already due is sent at once even with exact timing.
    if (hand != nullptr && at(node) > currentTime) {
      if (handedFree_ == nullptr) return;  // it waits pending, as every later one
      (*hand)(bytesOf(node->event, at(node)), node->batch == batch_ ? node->arrival : latest_,
              node->arrival);
      OutputNode* const handedNode = handedFree_;
      handedFree_ = handedNode->next;
      ++inUse_;
      handedNode->event = node->event;
      handedNode->arrival = node->arrival;
      handedNode->batch = node->batch;
      // The copy lives on in the handed pool, so the pending node is free for queueEvent again.
      releaseNode(node);
      insertHanded(handedNode);
      continue;
    }
    // An event left from an earlier batch is sent as an answer to the latest arrival, with its own
    // arrival passed along as the cause.
    send(bytesOf(node->event, kit::kSendNow), node->batch == batch_ ? node->arrival : latest_,
         node->arrival);
    store.storeOutput(bytesOf(node->event, 0), node->event.time);
    releaseNode(node);
  }
}

// A result above 0 from `out` means busy. The record is retried until the tries or the time run
// out, then counted as lost; releaseDue stores it in the take all the same.
template <typename Out>
void OutputQueue::offer(kit::OutputSink& sink, bool& stalled, Out out) {
  if (out() <= 0) return;
  // Busy: the clock is read only now, so a sink that takes everything (the
  // audio cycle's) is never made to.
  const auto start = std::chrono::steady_clock::now();
  for (int tries = 1;; ++tries) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    // Once a record has been given up, later ones in this flush get a single try, so a blocked
    // port costs the wait once and not per event. waitSpace gets just the time that remains.
    if (stalled || tries >= kBusyTries || waited >= kBusyWaitMs ||
        !sink.waitSpace(kBusyWaitMs - static_cast<int>(waited))) {
      stalled = true;
      ++lostOutput_;
      return;
    }
    if (out() <= 0) return;
  }
}

void OutputQueue::sendDue(kit::OutputSink& sink, std::uint32_t currentTime, std::uint32_t lookAhead,
                          OutputStore& store, bool exact) {
  bool stalled = false;  // a busy port already cost this flush its wait
  const auto send = [&](const kit::MidiEvent& record, std::uint64_t arrival, std::uint64_t cause) {
    offer(sink, stalled, [&] { return sink.send(record, arrival, cause); });
  };
  auto hand = [&](const kit::MidiEvent& record, std::uint64_t arrival, std::uint64_t cause) {
    offer(sink, stalled, [&] { return sink.sendAt(record, arrival, cause); });
  };
  // A null pointer turns handing off, so everything up to the look-ahead is sent at once.
  releaseDue(currentTime, lookAhead, store, send, exact ? &hand : nullptr);
}

// Same order and bounds as sendDue, but nothing is sent. noHand exists to give the null pointer a
// type.
void OutputQueue::storeDue(std::uint32_t currentTime, std::uint32_t lookAhead, OutputStore& store) {
  const auto none = [](const kit::MidiEvent&, std::uint64_t, std::uint64_t) {};
  const auto noHand = [](const kit::MidiEvent&, std::uint64_t, std::uint64_t) {};
  releaseDue(currentTime, lookAhead, store, none, static_cast<decltype(noHand)*>(nullptr));
}

}  // namespace quavette::live
