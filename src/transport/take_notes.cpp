/*
 * Replays stored events into a table of velocities by channel and key, then uses it to append a
 * note-off for each note still on, or to list those notes as text.
 */
#include "transport/take_notes.hpp"

#include <algorithm>

#include "engine/effect.hpp"

namespace quavette::transport {

void NoteTally::follow(const kit::MidiEvent* events, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const kit::MidiEvent& e = events[i];
    const int kind = e.status & 0xF0;
    if (kind != 0x80 && kind != 0x90) continue;
    const std::uint8_t key = e.data1 > 127 ? 127 : e.data1;
    const std::uint8_t velocity = e.data2 > 127 ? 127 : e.data2;
    // A note-on with velocity 0 ends the note, as MIDI defines it; repeated note-ons of one key
    // stay a single entry.
    velocity_[e.status & 0x0Fu][key] = kind == 0x90 ? velocity : 0;
  }
}

int NoteTally::sounding() const {
  int n = 0;
  forEach([&](int, int, int) { ++n; });
  return n;
}

int endSoundingNotes(SongBuffer& song, std::int32_t time) {
  NoteTally tally;
  tally.follow(song);
  // A full buffer has no room for the note-offs: the latest events give way
  // to them, so that the take still ends every note it starts.
  if (static_cast<std::uint32_t>(tally.sounding()) > song.room()) {
    // The cut can drop note-offs too, so the tally is taken anew: with room 0 and 3 sounding, 3
    // events go; if one was a note-off, 4 may sound and another goes. count falls on each pass, so
    // the loop ends.
    while (song.count > 0 && static_cast<std::uint32_t>(tally.sounding()) > song.room()) {
      song.count -=
          std::min(song.count, static_cast<std::uint32_t>(tally.sounding()) - song.room());
      tally = NoteTally{};
      tally.follow(song);
    }
    std::uint32_t end = 0;  // the deltas of the note-offs count from the last kept event
    for (std::uint32_t i = 0; i < song.count; ++i) end += song.events()[i].time;
    song.lastStoredTime = end;
  }
  int ended = 0;
  // With lastStoredTime 900 and time 1000, the first note-off gets delta 100 and the others 0.
  tally.forEach([&](int channel, int key, int) {
    song.storeOutput(
        {0, static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0, 0}, time);
    ++ended;
  });
  return ended;
}

// Key 60 gives octave 60 / 12 - 1 = 4; channels count from 0 and are shown from 1.
std::string noteName(int channel, int key) {
  return std::string(engine::pitchClassNames[static_cast<std::size_t>(key % 12)]) +
         std::to_string(key / 12 - 1) + " (" + std::to_string(key) + ") on channel " +
         std::to_string(channel + 1);
}

std::string soundingList(const NoteTally& tally) {
  constexpr int kListed = 16;
  std::string list;
  int n = 0;
  // n counts on past the 16 names, so 20 notes end in "and 4 more".
  tally.forEach([&](int channel, int key, int) {
    if (n < kListed) list += (n == 0 ? "" : ", ") + noteName(channel, key);
    ++n;
  });
  if (n > kListed) list += " and " + std::to_string(n - kListed) + " more";
  return list;
}

}  // namespace quavette::transport
