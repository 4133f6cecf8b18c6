#pragma once
// OutputQueue: the effect's output events waiting until they are due.
//
// A pool of kPoolSize nodes, allocated once at construction, each node in
// exactly one of two lists: the free list (a stack) and the pending list
// (doubly linked, new nodes at its front, unordered by construction). Nothing
// allocates after construction; queueing and releasing are constant time.
//
// takeEarliest is one bubble pass that carries the earliest node to the tail
// and moves every later node it passes one place toward the front, so equal
// times leave in the order they were queued and repeated passes keep the list
// nearly sorted, latest first.
//
// Every event that leaves through sendDue or storeDue is appended to the song
// through an OutputStore. One program thread; no locking.
#include <cstdint>
#include <memory>

#include "engine/event_slot.hpp"
#include "kit/midi_event.hpp"
#include "kit/midi_kit.hpp"

namespace quavette::live {

// Where released events are recorded (the song buffer's storeOutput): the
// event's bytes and its scheduled absolute time.
class OutputStore {
 public:
  virtual ~OutputStore() = default;
  virtual void storeOutput(const kit::MidiEvent& bytes, std::int32_t time) = 0;
};

struct OutputNode {
  engine::EventSlot event;
  OutputNode* next = nullptr;
  OutputNode* previous = nullptr;  // only meaningful in the pending list
};

class OutputQueue {
 public:
  static constexpr int kPoolSize = 1500;

  OutputQueue();  // the pool with every node free, in pool order
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Copies the event into the pending list, or drops it silently: when no
  // node is free, or unless time >= 0, 1 <= status <= 256, data1 >= 1 and
  // data2 >= 0 (data3 is not checked).
  void queueEvent(const engine::EventSlot& event);

  // The pending node with the earliest time (the first queued among equal
  // times), now the last of the pending list; nullptr when none is pending.
  OutputNode* takeEarliest();
  // Moves a pending node back to the free list.
  void releaseNode(OutputNode* node);
  // Drops every pending event (each node back to the free list), storing and
  // sending nothing: for a run that starts a timeline of its own.
  void discardPending();

  // Sends at once through MIDIOUT, then stores, every pending event whose
  // time is at most currentTime + lookAhead (modulo 2^32, unsigned), earliest
  // first. The flush never spins: a busy port (positive result) is given at
  // most kBusyWaitMs in all to make room (waitOutputSpace) and kBusyTries
  // tries; after that the event is lost (counted in lostOutput()), and the
  // rest of this flush tries each event once without waiting. A port that
  // refuses for good (-1: no output device, or it vanished) is not asked
  // again for that event. Either way the event is stored and released as if
  // sent, so the take keeps the effect's answer and the queue cannot fill up.
  void sendDue(kit::MidiKit& kit, kit::PortHandle port, std::uint32_t currentTime,
               std::uint32_t lookAhead, OutputStore& store);
  // The same without sending (the offline run).
  void storeDue(std::uint32_t currentTime, std::uint32_t lookAhead, OutputStore& store);

  static constexpr int kBusyWaitMs = 20;
  static constexpr int kBusyTries = 8;

  bool empty() const { return pending_ == nullptr; }
  // Events that a busy port did not take in time, since construction.
  std::uint64_t lostOutput() const { return lostOutput_; }
  // Pending nodes from the front (latest queued, or latest time after passes).
  const OutputNode* firstPending() const { return pending_; }

 private:
  // Releases the due events; send is called with each one before it is stored.
  template <typename Send>
  void releaseDue(std::uint32_t currentTime, std::uint32_t lookAhead, OutputStore& store,
                  Send send);
  void unlinkPending(OutputNode* node);

  std::unique_ptr<OutputNode[]> pool_;
  OutputNode* free_ = nullptr;
  OutputNode* pending_ = nullptr;
  std::uint64_t lostOutput_ = 0;
};

}  // namespace quavette::live
