#pragma once
// The program's message queue: how the kit's threads (a JACK process callback,
// an ALSA reader, a timer), signal handlers and the window backends hand work
// to the one program thread.
//
//   post()   any thread, also a real-time thread or a signal handler: no lock,
//            no allocation, no wait. It copies the message into a preallocated
//            slot and writes to an eventfd (async-signal-safe). When every
//            slot is taken it refuses the message and counts it.
//   postQuietly(), wake()   post() in two halves, for a thread that posts
//            several messages at once: the messages without the wake-up,
//            then one wake-up for all of them (real-time and signal safe).
//   take()   the program thread only: the oldest waiting message, or none.
//   fd()     readable while messages may be waiting; a backend polls it beside
//            its own sources (FLTK through Fl::add_fd, the headless and the
//            command-line loops through poll), so messages are dispatched
//            wherever the program thread waits, inside modal dialogs too.
//
// Messages from one thread are taken in the order that thread posted them. A
// wake-up without a message is possible and harmless; a posted message is
// never lost without being counted in dropped().
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace quavette::ui {

struct Message {
  std::uint32_t id = 0;
  std::uint32_t wParam = 0;
  std::int64_t lParam = 0;

  friend bool operator==(const Message&, const Message&) = default;
};

// Receives the messages of a loop, one at a time, on the program thread.
class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual void handle(const Message& message) = 0;
};

class MessageQueue {
 public:
  // capacity: the most messages that can wait at once, rounded up to a power
  // of two. The program asks for 64 at start, as the live input needs.
  explicit MessageQueue(std::size_t capacity = 64);
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // False, and counted, when the queue is full. Real-time and signal safe.
  bool post(const Message& message) noexcept;
  bool postQuietly(const Message& message) noexcept;
  void wake() noexcept;

  // Program thread only.
  std::optional<Message> take() noexcept;

  // Dispatches, one at a time, every message that waits, including those
  // posted while it runs, and clears the wake-up. Program thread only.
  // Returns how many were dispatched.
  std::size_t dispatchPending(MessageHandler& handler);

  // Blocks the program thread until fd() is readable or timeoutMs passes
  // (-1: no limit). True when messages may be waiting.
  bool wait(int timeoutMs) const;

  int fd() const { return eventFd_; }
  std::size_t capacity() const { return mask_ + 1; }
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::atomic<std::size_t> sequence;
    Message message;
  };

  void clearWakeUp() const noexcept;

  std::unique_ptr<Slot[]> slots_;
  std::size_t mask_;
  // Producers claim positions at tail_, the program thread reads at head_;
  // each slot's sequence says whose turn it is (bounded MPMC ring).
  alignas(64) std::atomic<std::size_t> tail_{0};
  alignas(64) std::size_t head_ = 0;
  std::atomic<std::uint64_t> dropped_{0};
  int eventFd_ = -1;
};

}  // namespace quavette::ui
