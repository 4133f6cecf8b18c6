/*
 * Keeps input and output events as one delta-time stream in a fixed block: both store methods turn
 * absolute times into deltas against lastStoredTime and share append, which deals with a full
 * block.
 */
#include "transport/song_buffer.hpp"

namespace quavette::transport {

SongBuffer::SongBuffer()
    : capacity(kBlockBytes / sizeof(kit::MidiEvent)),
      events_(std::make_unique<kit::MidiEvent[]>(kBlockBytes / sizeof(kit::MidiEvent))) {}

void SongBuffer::append(const kit::MidiEvent& bytes, std::uint32_t delta) {
  if (count < capacity - 1) {
    fullTold_ = false;
  } else if (!fullTold_ && fullHandler != nullptr) {
    fullTold_ = true;
    fullHandler->songFull(*this);
  }
  // Chosen after the handler ran, as it may have emptied the buffer. Once 32767 events are
  // counted, appends write slot 32767 and raise overwrittenAppends instead of count.
  const std::uint32_t slot = count < capacity ? count : capacity - 1;
  events_[slot] = bytes;
  events_[slot].time = delta;
  if (count < capacity - 1) {
    ++count;
  } else {
    ++overwrittenAppends;
  }
}

void SongBuffer::storeInput(const kit::MidiEvent& bytes, std::uint32_t currentTime) {
  const bool later =
      static_cast<std::int32_t>(currentTime) > static_cast<std::int32_t>(lastStoredTime);
  append(bytes, later ? currentTime - lastStoredTime : 0);
  lastStoredTime = currentTime;
}

void SongBuffer::storeOutput(const kit::MidiEvent& bytes, std::int32_t time) {
  const std::uint32_t t = static_cast<std::uint32_t>(time);
  const bool later = time > static_cast<std::int32_t>(lastStoredTime);
  const std::uint32_t delta = later ? t - lastStoredTime : 0;
  append(bytes, delta);
  // Adding the delta keeps a late output from moving the time back: at 100, an output for 90 gets
  // delta 0 and leaves 100.
  lastStoredTime += delta;
}

}  // namespace quavette::transport
