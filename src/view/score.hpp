#pragma once
// Score: a song as the piano roll and the MIDI monitor see it, read once from
// a stream of MidiEvent records (delta times, as the song buffer and the
// Standard MIDI File reader hold them): notes from Note On to Note Off,
// controller and pitch-bend values, tempo changes, all at absolute ticks.
//
//   - A Note On with velocity 0 is a Note Off. A Note Off ends the earliest
//     still sounding note of its channel and key; one that finds none is
//     ignored. A note that no Note Off ends is `open`: it lasts to the end of
//     the stream (`endTick`), at least one tick.
//   - Notes are ordered by start tick, then by the order of their Note Ons.
//   - Every note carries an origin: Song until markOrigins tells played notes
//     from the effect's answer.
//
// Ticks are those of the clock's resolution the stream was recorded or
// loaded at (`resolution`, ticks per quarter note).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/midi_event.hpp"
#include "kit/smf.hpp"

namespace quavette::view {

enum class NoteOrigin : std::uint8_t {
  Song,    // nothing is known of where it came from (a file, a take without its input)
  Played,  // one of the notes that were played into the effect
  Effect,  // the effect's answer
};

struct Note {
  std::uint32_t start = 0;    // tick of the Note On
  std::uint32_t end = 0;      // tick of the Note Off (endTick for an open note); > start
  std::uint8_t channel = 0;   // 0..15
  std::uint8_t key = 0;       // 0..127
  std::uint8_t velocity = 0;  // 1..127
  bool open = false;          // no Note Off ended it
  NoteOrigin origin = NoteOrigin::Song;

  friend bool operator==(const Note&, const Note&) = default;
};

enum class ControlKind : std::uint8_t { Controller, PitchBend, ChannelPressure };

struct Control {
  std::uint32_t tick = 0;
  ControlKind kind = ControlKind::Controller;
  std::uint8_t channel = 0;
  std::uint8_t number = 0;  // the controller number (0 for the others)
  // Controller and pressure 0..127; pitch bend -8192..8191 (0 is the centre).
  std::int16_t value = 0;

  friend bool operator==(const Control&, const Control&) = default;
};

struct TempoChange {
  std::uint32_t tick = 0;
  std::uint32_t microsPerQuarter = 0;

  friend bool operator==(const TempoChange&, const TempoChange&) = default;
};

struct Score {
  std::uint16_t resolution = 480;
  std::uint32_t endTick = 0;  // absolute tick of the last event of the stream
  std::vector<Note> notes;
  std::vector<Control> controls;
  std::vector<TempoChange> tempos;  // in tick order; none: 120 per minute throughout
};

// Reads a stream of records with delta times. A resolution of 0 is taken as 480.
Score readScore(std::span<const kit::MidiEvent> events, std::uint16_t resolution);

// The track of a Standard MIDI File that Open MIDI would load, read whole and
// made a score. SmfProblem::None on success; otherwise why the file could not
// be opened, and `score` is left as it was.
kit::SmfProblem readScoreFile(const std::string& path, Score& score);

// Tells the notes of `result` apart by what was played: a note whose channel,
// key and start tick are those of a note of `played` is Played (each played
// note matches at most one, the earliest unmatched), every other note is
// Effect. The notes of `played` keep their origin.
void markOrigins(Score& result, const Score& played);

}  // namespace quavette::view
