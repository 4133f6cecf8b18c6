#pragma once
// The File menu's MIDI commands on the song buffer, and the windowed read of
// the loaded file that Play and the offline run share.
//
//   New MIDI   closes the loaded file, sets the clock to 480 ticks, 500000 us
//              and start frame 0, empties the buffer (saveInput and
//              lastStoredTime are left alone).
//   Open MIDI  closes the loaded file, asks for a path, opens it for reading
//              (its division becomes the clock's resolution) and suspends it.
//              No event is read yet; the buffer is unchanged. A file whose
//              division is above the clock's largest (960) is not loaded.
//   Save MIDI  asks for a path and writes the buffer's events as a format-0
//              file (opened by the clock's tempo when it is not 120 per
//              minute and no tempo event stands at tick 0) whose division is the clock's
//              resolution, so the file plays at the speed its ticks were recorded or loaded at; the
//              target is replaced only by a complete file. A failed save is
//              reported ("Cannot write PATH").
//
// Both dialogs propose and update song.midiFileName. A cancelled dialog
// changes nothing.
#include <cstdint>
#include <string>

#include "kit/midi_kit.hpp"
#include "kit/smf.hpp"
#include "transport/song_buffer.hpp"
#include "ui/file_dialog.hpp"
#include "ui/message_box.hpp"

namespace quavette::transport {

inline constexpr ui::FileFilter kMidiFileFilter{"Standard MIDI files (*.mid, *.mff)",
                                                "*.mid;*.mff"};

// Re-opens the loaded file, rewinds it when asked, reads the next window of
// at most `capacity` events into the buffer from slot 0, sets playCursor to 0
// and suspends the file. False (nothing changed) when the file cannot be
// re-opened.
bool readChunk(SongBuffer& song, kit::SmfFiles& smf, bool rewind);

// The clock is the kit's tempo clock; with handle 0 its settings are skipped.
void newMidi(SongBuffer& song, kit::SmfFiles& smf, kit::MidiKit& kit, kit::Handle clock);
// True when a file is loaded afterwards; false after a cancel or a failed open.
bool openMidi(SongBuffer& song, kit::SmfFiles& smf, kit::MidiKit& kit, kit::Handle clock,
              ui::FileDialogs& dialogs);
// Writes the buffer's events, then `tail` (count events, may be 0), as one
// format-0 file at `path`, replaced only by a complete file; the division is
// the clock's resolution (480 with clock handle 0), and a clock tempo other
// than 120 per minute opens the track unless a tempo event stands at tick 0
// (so the file plays at its speed elsewhere). False when it could not be
// written, with the reason in *problem when given.
bool writeSong(const SongBuffer& song, kit::SmfFiles& smf, const kit::MidiKit& kit,
               kit::Handle clock, const std::string& path, const kit::MidiEvent* tail = nullptr,
               std::uint32_t tailCount = 0, kit::SmfProblem* problem = nullptr);

// False after a cancel or a failed save (then shown in a box).
// With clock handle 0 the division is 480.
bool saveMidi(SongBuffer& song, kit::SmfFiles& smf, const kit::MidiKit& kit, kit::Handle clock,
              ui::FileDialogs& dialogs, ui::MessageBoxes& boxes);

}  // namespace quavette::transport
