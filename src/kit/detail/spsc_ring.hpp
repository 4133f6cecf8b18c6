#pragma once
// SpscRing: a bounded ring of fixed-size records between exactly one producer
// thread and one consumer thread; their roles cannot be exchanged. Storage is
// allocated once, in the constructor; push, front, pop and size never
// allocate, lock or wait, so both sides may be real-time threads.
//
//   push()   producer only: copies the record in; false when the ring is full
//            (the caller counts the loss).
//   front()  consumer only: the oldest record, or null when the ring is empty;
//            it stays in the ring until pop().
//   pop()    consumer only: removes the oldest record (front() must be non-null).
//   size()   either side: records waiting, exact for the calling side.
#include <atomic>
#include <cstddef>
#include <memory>

namespace quavette::kit::detail {

template <typename T>
class SpscRing {
 public:
  // capacity is rounded up to a power of two.
  explicit SpscRing(std::size_t capacity)
      : mask_(roundUp(capacity) - 1), slots_(std::make_unique<T[]>(mask_ + 1)) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  bool push(const T& record) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) > mask_) return false;
    slots_[tail & mask_] = record;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  T* front() noexcept {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[head & mask_];
  }

  void pop() noexcept {
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  std::size_t size() const noexcept {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
  }
  std::size_t capacity() const noexcept { return mask_ + 1; }
  // The slots' storage, for a real-time owner that locks it in memory.
  const void* storage() const noexcept { return slots_.get(); }
  std::size_t storageBytes() const noexcept { return (mask_ + 1) * sizeof(T); }

 private:
  static std::size_t roundUp(std::size_t n) {
    std::size_t p = 2;
    while (p < n) p <<= 1;
    return p;
  }

  const std::size_t mask_;
  std::unique_ptr<T[]> slots_;
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace quavette::kit::detail
