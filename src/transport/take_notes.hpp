#pragma once
// The notes a take leaves sounding: a key sounds from a Note On with velocity
// above 0 until a Note Off or a Note On with velocity 0 of the same channel
// and key, as a synth hears the stream. Record Stop ends what is left with
// note-offs, so that a saved take never ends with a note on; a take that is
// cut into parts ends each part the same way and sounds the notes again at
// the start of the next one. No allocation: the tally is a fixed table.
#include <array>
#include <cstdint>
#include <string>

#include "kit/midi_event.hpp"
#include "transport/song_buffer.hpp"

namespace quavette::transport {

class NoteTally {
 public:
  // Follows events[0 .. count - 1] (data bytes above 127 are read as 127, as
  // they are written to a file).
  void follow(const kit::MidiEvent* events, std::uint32_t count);
  void follow(const SongBuffer& song) { follow(song.events(), song.count); }

  // Calls each(channel, key, velocity) for every sounding note, lowest
  // channel and key first.
  template <typename Each>
  void forEach(Each&& each) const {
    for (int channel = 0; channel < 16; ++channel)
      for (int key = 0; key < 128; ++key)
        if (const std::uint8_t v =
                velocity_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)];
            v != 0)
          each(channel, key, v);
  }
  int sounding() const;

 private:
  std::array<std::array<std::uint8_t, 128>, 16> velocity_{};  // 0: silent
};

// Appends a Note Off (velocity 0) at `time` for every note the song leaves
// sounding, through storeOutput; the number appended.
int endSoundingNotes(SongBuffer& song, std::int32_t time);

// "C4 (60) on channel 1"
std::string noteName(int channel, int key);

// The sounding notes as "C4 (60) on channel 1, ..." (the first 16, then
// "and N more"); empty when none sounds.
std::string soundingList(const NoteTally& tally);

}  // namespace quavette::transport
