#pragma once
// HeldNotes: which notes an output port still holds on, per channel and key,
// so that a reset switches off exactly those. Updated with every message that
// leaves the port; lock-free (one atomic word per 64 keys), so the thread that
// writes the messages and the one that resets may differ. Never allocates.
#include <array>
#include <atomic>
#include <cstdint>

namespace quavette::kit::detail {

class HeldNotes {
 public:
  // Notes the message switches on (Note On, velocity > 0) or off (Note Off,
  // Note On with velocity 0); other messages change nothing.
  void apply(std::uint8_t status, std::uint8_t key, std::uint8_t velocity) noexcept {
    const int kind = status & 0xF0;
    if (kind != 0x80 && kind != 0x90) return;
    std::atomic<std::uint64_t>& word = words_[wordOf(status & 0x0F, key)];
    const std::uint64_t bit = std::uint64_t{1} << (key & 63);
    if (kind == 0x90 && velocity > 0) {
      word.fetch_or(bit, std::memory_order_relaxed);
    } else {
      word.fetch_and(~bit, std::memory_order_relaxed);
    }
  }

  // Calls off(channel, key) for every held note, lowest channel and key first,
  // and forgets it.
  template <typename Off>
  void releaseAll(Off&& off) noexcept {
    for (int channel = 0; channel < 16; ++channel) {
      for (int half = 0; half < 2; ++half) {
        std::uint64_t held = words_[static_cast<std::size_t>(channel * 2 + half)].exchange(
            0, std::memory_order_relaxed);
        for (int bit = 0; held != 0; ++bit, held >>= 1) {
          if ((held & 1u) != 0) off(channel, half * 64 + bit);
        }
      }
    }
  }

  // Whether the note of this Note On or Note Off (channel and key) is held.
  bool holds(std::uint8_t status, std::uint8_t key) const noexcept {
    const std::uint64_t bit = std::uint64_t{1} << (key & 63);
    return (words_[wordOf(status & 0x0F, key)].load(std::memory_order_relaxed) & bit) != 0;
  }

  // Whether the message ends a note (Note Off, or Note On with velocity 0).
  static constexpr bool endsNote(std::uint8_t status, std::uint8_t velocity) noexcept {
    const int kind = status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && velocity == 0);
  }

  bool anyHeld() const noexcept {
    for (const auto& word : words_)
      if (word.load(std::memory_order_relaxed) != 0) return true;
    return false;
  }

 private:
  static std::size_t wordOf(int channel, std::uint8_t key) {
    return static_cast<std::size_t>(channel * 2 + ((key >> 6) & 1));
  }
  std::array<std::atomic<std::uint64_t>, 32> words_{};
};

// Bytes a short message of this status has on the wire (status included);
// 0 for system exclusive and the tempo status, which are not short messages.
constexpr int shortMessageSize(std::uint8_t status) {
  if (status < 0x80 || status == 0xF0) return 0;
  if (status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2) return 3;
  if (status < 0xE0 || status == 0xF1 || status == 0xF3) return 2;
  return 1;
}

}  // namespace quavette::kit::detail
