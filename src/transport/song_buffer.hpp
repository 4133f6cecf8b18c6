#pragma once
// SongBuffer: the one song of the program, a block of MidiEvent slots whose
// first `count` slots hold one stream of events with delta times (the
// absolute time of event k is the sum of the times of events 0..k).
//
// Invariants:
//   - capacity is fixed at construction (the block's bytes / 8: 32768 slots);
//   - count <= capacity; appends never write past the last slot and advance
//     count only while count < capacity - 1, so once full every further
//     append overwrites the last slot (a file read may fill all slots; an
//     append then also uses the last slot);
//   - storeInput moves lastStoredTime to the input time, even backwards;
//     storeOutput only ever moves it forward;
//   - a fullHandler, when set, is told once per filling, by the first append
//     that finds every counted slot used, before that append writes: it may
//     empty the buffer (count 0), and the append then goes to slot 0.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/midi_event.hpp"
#include "kit/smf.hpp"
#include "live/input_dispatch.hpp"
#include "live/output_queue.hpp"

namespace quavette::transport {

class SongBuffer;

// Told when an append finds the buffer full (program thread, inside the
// append: what it does must not append to a full buffer again).
class SongFullHandler {
 public:
  virtual ~SongFullHandler() = default;
  virtual void songFull(SongBuffer& song) = 0;
};

class SongBuffer final : public live::InputStore, public live::OutputStore {
 public:
  static constexpr std::uint32_t kBlockBytes = 262144;

  SongBuffer();
  SongBuffer(const SongBuffer&) = delete;
  SongBuffer& operator=(const SongBuffer&) = delete;

  // Appends an incoming event with delta currentTime - lastStoredTime when
  // currentTime is later (signed), else 0; lastStoredTime := currentTime.
  void storeInput(const kit::MidiEvent& bytes, std::uint32_t currentTime) override;
  // Appends a released output event with delta time - lastStoredTime when it
  // is later (signed), else 0; lastStoredTime grows by that delta.
  void storeOutput(const kit::MidiEvent& bytes, std::int32_t time) override;
  std::uint32_t room() const override { return count < capacity - 1 ? capacity - 1 - count : 0; }

  kit::MidiEvent* events() { return events_.get(); }
  const kit::MidiEvent* events() const { return events_.get(); }
  const kit::MidiEvent& operator[](std::uint32_t i) const { return events_[i]; }

  const std::uint32_t capacity;
  std::uint32_t count = 0;
  std::uint32_t playCursor = 0;      // next event that Play hands to the output
  kit::SmfHandle loadedFile = 0;     // the file of Open MIDI, suspended between reads
  std::uint16_t loadedTrack = 0;     // track read from loadedFile (its format: 0 or 1)
  std::uint32_t lastStoredTime = 0;  // absolute time of the last stored event
  std::string midiFileName;          // last path chosen in the Open or Save MIDI dialog
  // Appends that found the buffer full and overwrote the last slot, since the
  // buffer was made; a caller compares it before and after to see what it lost.
  std::uint64_t overwrittenAppends = 0;
  // Told when the buffer fills; null: nobody (the append overwrites the last
  // slot as always).
  SongFullHandler* fullHandler = nullptr;

 private:
  void append(const kit::MidiEvent& bytes, std::uint32_t delta);

  std::unique_ptr<kit::MidiEvent[]> events_;
  bool fullTold_ = false;  // the handler was told of this filling
};

}  // namespace quavette::transport
