#pragma once
// ParameterSnapshot: the values of the variables that the chosen key
// definition names (its parameters), as the owner of the machine last
// published them, for a reader on another thread (the MIDI Monitor's panel).
//
// One writer: whoever owns the machine at the time (the program thread, or
// the audio cycle while it runs the live path) calls select() and publish()
// after its work. publish() copies at most kMaxParams values into fixed
// storage and never allocates, locks or waits. Readers call read() from any
// thread: a sequence count (odd while a publish is under way) tells a torn
// copy, which read() tries again a few times and then reports as not taken,
// so a reader never holds the writer up and never sees half a publish.
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/effect.hpp"

namespace quavette::engine {

class ParameterSnapshot {
 public:
  struct Values {
    int keyDef = -1;  // the key definition chosen last; -1: none since the load
    int count = 0;    // its parameters
    std::array<std::int16_t, kMaxParams> variables{};
    std::array<float, kMaxParams> values{};
    std::uint64_t publishes = 0;  // publishes so far: a change means new values may be in
  };

  // Writer: the key definition whose parameters later publishes copy; -1:
  // none (a new effect).
  void select(int keyDef) noexcept { chosen_ = keyDef; }
  int selected() const noexcept { return chosen_; }

  // Writer: copies the chosen key definition's parameter values.
  void publish(const EffectProgram& program, const EffectMachine& machine) noexcept {
    int count = 0;
    std::array<std::int16_t, kMaxParams> variables{};
    std::array<float, kMaxParams> values{};
    if (chosen_ >= 0 && chosen_ < program.keyDefCount) {
      const KeyDef& k = program.keyDefs[static_cast<std::size_t>(chosen_)];
      for (; count < kMaxParams && k.paramVariables[static_cast<std::size_t>(count)] > 0; ++count) {
        const std::int16_t v = k.paramVariables[static_cast<std::size_t>(count)];
        variables[static_cast<std::size_t>(count)] = v;
        values[static_cast<std::size_t>(count)] =
            v < kVariableCount ? machine.variables[static_cast<std::size_t>(v)] : 0.0f;
      }
    }
    const std::uint64_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    keyDef_.store(chosen_, std::memory_order_relaxed);
    count_.store(count, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kMaxParams; ++i) {
      variables_[i].store(variables[i], std::memory_order_relaxed);
      values_[i].store(values[i], std::memory_order_relaxed);
    }
    sequence_.store(s + 2, std::memory_order_release);
  }

  // Reader: the last publish whole; false (out unchanged) when publishes
  // kept overlapping the copy.
  bool read(Values& out) const noexcept {
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::uint64_t before = sequence_.load(std::memory_order_acquire);
      if (before & 1) continue;
      Values v;
      v.keyDef = keyDef_.load(std::memory_order_relaxed);
      v.count = count_.load(std::memory_order_relaxed);
      for (std::size_t i = 0; i < kMaxParams; ++i) {
        v.variables[i] = variables_[i].load(std::memory_order_relaxed);
        v.values[i] = values_[i].load(std::memory_order_relaxed);
      }
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence_.load(std::memory_order_relaxed) != before) continue;
      v.publishes = before / 2;
      out = v;
      return true;
    }
    return false;
  }

 private:
  int chosen_ = -1;  // the writer's own
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<int> keyDef_{-1};
  std::atomic<int> count_{0};
  std::array<std::atomic<std::int16_t>, kMaxParams> variables_{};
  std::array<std::atomic<float>, kMaxParams> values_{};
};

// KeyDefValues: the values of every key definition's parameters (what the
// effect display shows), as the machine's owner last published them, for
// the program thread to draw while the audio cycle owns the machine. The
// same rule as above: one writer (the owner), publish() copies into fixed
// storage and never allocates, locks or waits; read() tries a torn copy
// again a few times and else reports it as not taken.
class KeyDefValues {
 public:
  static constexpr std::size_t kSlots = static_cast<std::size_t>(kKeyDefSlots) * kMaxParams;

  // Writer.
  void publish(const EffectProgram& program, const EffectMachine& machine) noexcept {
    const std::uint64_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    forEachSlot(program, [&](std::size_t slot, std::int16_t v) {
      values_[slot].store(machine.variables[static_cast<std::size_t>(v)],
                          std::memory_order_relaxed);
    });
    sequence_.store(s + 2, std::memory_order_release);
  }

  // Reader: writes the last publish's values into the variables that the
  // key definitions of `program` (the one published with) name; false (out
  // unchanged) when publishes kept overlapping the copy.
  bool read(const EffectProgram& program, std::array<float, kVariableCount>& out) const noexcept {
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::uint64_t before = sequence_.load(std::memory_order_acquire);
      if (before & 1) continue;
      std::array<float, kSlots> copy{};
      forEachSlot(program, [&](std::size_t slot, std::int16_t) {
        copy[slot] = values_[slot].load(std::memory_order_relaxed);
      });
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence_.load(std::memory_order_relaxed) != before) continue;
      forEachSlot(program, [&](std::size_t slot, std::int16_t v) {
        out[static_cast<std::size_t>(v)] = copy[slot];
      });
      return true;
    }
    return false;
  }

 private:
  template <typename Visit>
  static void forEachSlot(const EffectProgram& program, Visit visit) noexcept {
    for (int i = 0; i < program.keyDefCount && i < kKeyDefSlots; ++i) {
      const KeyDef& k = program.keyDefs[static_cast<std::size_t>(i)];
      for (std::size_t j = 0; j < kMaxParams && k.paramVariables[j] > 0; ++j)
        if (k.paramVariables[j] < kVariableCount)
          visit(static_cast<std::size_t>(i) * kMaxParams + j, k.paramVariables[j]);
    }
  }

  std::atomic<std::uint64_t> sequence_{0};
  std::array<std::atomic<float>, kSlots> values_{};
};

}  // namespace quavette::engine
