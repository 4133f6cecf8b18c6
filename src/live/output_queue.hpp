#pragma once
// OutputQueue: the effect's output events waiting until they are due.
//
// A pool of kPoolSize nodes, allocated once at construction, each node in
// exactly one of two lists: the free list (a stack) and the pending list
// (doubly linked, new nodes at its front, unordered by construction). Nothing
// allocates after construction; queueing and releasing are constant time.
// The handed list below has a pool of its own (kHandedPoolSize nodes, as many
// as a kit holds at their tick), so the effect's answers that wait in the kit
// never take room from the ones still pending.
//
// takeEarliest is one bubble pass that carries the earliest node to the tail
// and moves every later node it passes one place toward the front, so equal
// times leave in the order they were queued and repeated passes keep the list
// nearly sorted, latest first.
//
// Every event that leaves through sendDue or storeDue is appended to the song
// through an OutputStore. One program thread; no locking.
//
// Exact timing: sendDue hands an event due in the future (its time beyond
// currentTime) to the kit with its tick (MIDIOUTAT), which plays it on that
// tick, and keeps it in a third list, the handed list (sorted by time, equal
// times as handed), until currentTime reaches it: only then is it stored, so
// the song keeps every event at its own time, in time order with the input
// notes stored meanwhile. Events already due are sent at once, as without it.
// When every handed node is in use, a later event stays pending until one is
// stored (it is handed, or sent when due, by a later flush).
//
// Answers: each node remembers the input it answers (the kit's arrival stamp,
// MIDIINARRIVAL) and the batch of input (message 963) that queued it. Sent at
// once in that batch, it goes out as the answer to its own input
// (MIDIOUTANSWER), so the answers to several records of one batch keep their
// own times on the kit's side although they are all sent after the batch;
// sent in a later batch, it answers the latest input of the batch that
// released it. Handed with its tick, it names the input the same way. Either
// way the kit is also told its cause, the input it remembers (for a monitor
// of the traffic: an answer whose cause is not the input it answers waited
// past its batch).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/event_slot.hpp"
#include "kit/midi_event.hpp"
#include "kit/midi_kit.hpp"
#include "kit/output_sink.hpp"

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
  std::uint64_t arrival = 0;  // the input it answers; 0: none
  std::uint64_t batch = 0;    // the batch of input that queued it
  OutputNode* next = nullptr;
  OutputNode* previous = nullptr;  // only meaningful in the pending list
};

class OutputQueue {
 public:
  static constexpr int kPoolSize = 1500;
  // An echo's repeats at 10,000 notes a second wait 2,500 at a time.
  static constexpr int kHandedPoolSize = 8192;

  OutputQueue();  // the pools with every node free, in pool order
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // A new batch of input begins: events queued from now on answer no input
  // until answering() names one.
  void beginBatch();
  // The events queued from now on answer the input with this arrival stamp
  // (0: none, as INIT and BEATS); a stamp also becomes the latest input of the
  // batch, which the events of earlier batches sent now answer.
  void answering(std::uint64_t arrival);

  // Copies the event into the pending list, or drops it: when no node is
  // free (counted in overflowed()), or unless time >= 0, 1 <= status <= 256,
  // data1 >= 1 and data2 >= 0 (data3 is not checked; silently, as a note 0
  // is never sent).
  void queueEvent(const engine::EventSlot& event);

  // The pending node with the earliest time (the first queued among equal
  // times), now the last of the pending list; nullptr when none is pending.
  OutputNode* takeEarliest();
  // Moves a pending node back to the free list.
  void releaseNode(OutputNode* node);
  // Drops every pending and handed event (each node back to the free list),
  // storing and sending nothing: for a run that starts a timeline of its own.
  void discardPending();

  // Sends at once through MIDIOUTANSWER (see Answers above), then stores,
  // every pending event whose time is at most currentTime + lookAhead (modulo
  // 2^32, unsigned), earliest first. The flush never spins: a busy port
  // (positive result) is given at most kBusyWaitMs in all to make room
  // (waitOutputSpace) and kBusyTries tries; after that the event is lost
  // (counted in lostOutput()), and the rest of this flush tries each event
  // once without waiting. A port that refuses for good (-1: no output device,
  // or it vanished) is not asked again for that event. Either way the event
  // is stored and released as if sent, so the take keeps the effect's answer
  // and the queue cannot fill up.
  //
  // exact: events beyond currentTime up to the bound are handed to the kit
  // with their tick instead (MIDIOUTAT, busy and refusing ports as above) and
  // move to the handed list. In both modes, handed events whose time
  // currentTime has reached are stored (merged in time order with the
  // pending ones released; a handed one first at equal times).
  void sendDue(kit::OutputSink& out, std::uint32_t currentTime, std::uint32_t lookAhead,
               OutputStore& store, bool exact = false);
  void sendDue(kit::MidiKit& kit, kit::PortHandle port, std::uint32_t currentTime,
               std::uint32_t lookAhead, OutputStore& store, bool exact = false) {
    kit::PortSink out(kit, port);
    sendDue(out, currentTime, lookAhead, store, exact);
  }
  // Stores every handed event at its own time and frees it, for the end of a
  // run (the kit has played those whose tick it reached and discarded the
  // rest at its clock's stop or start): none is sent a second time.
  void storeHanded(OutputStore& store);
  // The same without sending (the offline run).
  void storeDue(std::uint32_t currentTime, std::uint32_t lookAhead, OutputStore& store);

  static constexpr int kBusyWaitMs = 20;
  static constexpr int kBusyTries = 8;

  bool empty() const { return pending_ == nullptr && handedFirst_ == nullptr; }
  // Nodes pending or handed: at most what one flush can store.
  int inUse() const { return inUse_; }
  // The pools' storage, to lock in memory.
  const void* storage() const { return pool_.get(); }
  static constexpr std::size_t kStorageBytes =
      sizeof(OutputNode) * static_cast<std::size_t>(kPoolSize + kHandedPoolSize);
  // Handed events waiting to be stored, earliest first.
  const OutputNode* firstHanded() const { return handedFirst_; }
  // Events that a busy port did not take in time, since construction.
  std::uint64_t lostOutput() const { return lostOutput_; }
  // Events queued while every node was pending, since construction.
  std::uint64_t overflowed() const { return overflowed_; }
  // Pending nodes from the front (latest queued, or latest time after passes).
  const OutputNode* firstPending() const { return pending_; }

 private:
  // Releases the due events; send is called with each one (the input it
  // answers, and its cause) before it is stored.
  // hand, when not null, takes the pending events beyond currentTime (exact),
  // each with the same two stamps.
  template <typename Send, typename Hand>
  void releaseDue(std::uint32_t currentTime, std::uint32_t lookAhead, OutputStore& store, Send send,
                  Hand* hand);
  void unlinkPending(OutputNode* node);
  void insertHanded(OutputNode* node);
  OutputNode* popHanded();
  void freeNode(OutputNode* node);
  // Calls MIDIOUT or MIDIOUTAT through `out` with the busy rule of sendDue.
  template <typename Out>
  void offer(kit::OutputSink& sink, bool& stalled, Out out);

  std::unique_ptr<OutputNode[]> pool_;
  OutputNode* free_ = nullptr;
  OutputNode* handedFree_ = nullptr;
  OutputNode* pending_ = nullptr;
  OutputNode* handedFirst_ = nullptr;
  OutputNode* handedLast_ = nullptr;
  int inUse_ = 0;
  std::uint64_t lostOutput_ = 0;
  std::uint64_t overflowed_ = 0;
  std::uint64_t batch_ = 0;
  std::uint64_t cause_ = 0;   // the input new events answer
  std::uint64_t latest_ = 0;  // the latest input of this batch
};

}  // namespace quavette::live
