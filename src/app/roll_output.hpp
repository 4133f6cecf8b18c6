#pragma once
// The piano roll on the command line: reading the track of a MIDI file that
// Open MIDI would load, and saving the roll of a score as a PNG file with the
// command line's messages. Shared by `quavette roll` and `quavette offline
// --png`.
#include <string>

#include "view/roll_layout.hpp"
#include "view/score.hpp"

namespace quavette::app {

// The whole track that Open MIDI loads (track 0 of a format-0 file, the
// second track of the others), read window by window. False with the reason
// (problemText's words) when the file cannot be read.
bool readMidiScore(const std::string& path, view::Score& score, std::string& problem);

// Lays out and writes the roll; says what it wrote on standard output
// ("ROLL.png: 1200 x 236 pixels, bars 1 to 8, 52 notes (13 played, 39 from
// the effect)"), or "cannot write PATH: ..." on standard error and false.
bool saveRoll(const view::Score& score, const view::Score* behind, const view::RollOptions& options,
              const std::string& path);

}  // namespace quavette::app
