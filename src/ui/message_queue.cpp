#include "ui/message_queue.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quavette::ui {

// post() is called from the kit's real-time threads and may be from a signal
// handler: it must never take a lock, not even one hidden in an atomic.
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

namespace {

std::size_t roundUpToPowerOfTwo(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

MessageQueue::MessageQueue(std::size_t capacity)
    : slots_(std::make_unique<Slot[]>(roundUpToPowerOfTwo(capacity < 2 ? 2 : capacity))),
      mask_(roundUpToPowerOfTwo(capacity < 2 ? 2 : capacity) - 1) {
  for (std::size_t i = 0; i <= mask_; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
  eventFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (eventFd_ < 0)
    throw std::runtime_error(std::string("cannot create the message queue: ") +
                             std::strerror(errno));
}

MessageQueue::~MessageQueue() {
  ::close(eventFd_);
}

bool MessageQueue::post(const Message& message) noexcept {
  if (!postQuietly(message)) return false;
  wake();
  return true;
}

bool MessageQueue::postQuietly(const Message& message) noexcept {
  std::size_t position = tail_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[position & mask_];
    const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
    const auto lag = static_cast<std::ptrdiff_t>(sequence - position);
    if (lag == 0) {
      if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        slot.message = message;
        slot.sequence.store(position + 1, std::memory_order_release);
        break;
      }
    } else if (lag < 0) {
      dropped_.fetch_add(1, std::memory_order_relaxed);  // every slot waits to be taken
      return false;
    } else {
      position = tail_.load(std::memory_order_relaxed);
    }
  }
  return true;
}

void MessageQueue::wake() noexcept {
  const std::uint64_t one = 1;
  // write() to an eventfd is async-signal-safe and never blocks here (its
  // counter cannot overflow with one increment per queued message).
  [[maybe_unused]] const ssize_t written = ::write(eventFd_, &one, sizeof one);
}

std::optional<Message> MessageQueue::take() noexcept {
  Slot& slot = slots_[head_ & mask_];
  if (slot.sequence.load(std::memory_order_acquire) != head_ + 1) return std::nullopt;
  const Message message = slot.message;
  slot.sequence.store(head_ + mask_ + 1, std::memory_order_release);
  ++head_;
  return message;
}

void MessageQueue::clearWakeUp() const noexcept {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(eventFd_, &count, sizeof count);
}

std::size_t MessageQueue::dispatchPending(MessageHandler& handler) {
  // The wake-up is cleared before the queue is read, so a message posted
  // after the last take() leaves fd() readable for the next wait.
  clearWakeUp();
  std::size_t count = 0;
  while (const std::optional<Message> message = take()) {
    handler.handle(*message);
    ++count;
  }
  return count;
}

bool MessageQueue::wait(int timeoutMs) const {
  pollfd p{eventFd_, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

}  // namespace quavette::ui
