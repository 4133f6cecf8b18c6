#include "transport/midi_commands.hpp"

#include <string>

#include "kit/clock.hpp"

namespace quavette::transport {

bool readChunk(SongBuffer& song, kit::SmfFiles& smf, bool rewind) {
  if (smf.OPENSMF(&song.loadedFile, nullptr, &song.loadedTrack, 'r') == -1) return false;
  if (rewind) smf.REWINDSMF(song.loadedFile);
  song.count = smf.READSMF(song.loadedFile, song.loadedTrack, song.events(), song.capacity);
  song.playCursor = 0;
  smf.SUSPENDSMF(song.loadedFile);
  return true;
}

void newMidi(SongBuffer& song, kit::SmfFiles& smf, kit::MidiKit& kit, kit::Handle clock) {
  smf.CLOSESMF(&song.loadedFile);
  kit.SETRESOLUTION(clock, kit::TempoClock::kDefaultResolution);
  kit.SETTEMPO(clock, kit::TempoClock::kDefaultTempo);
  kit.SETSTARTFRAME(clock, 0);
  song.count = 0;
  song.playCursor = 0;
}

bool openMidi(SongBuffer& song, kit::SmfFiles& smf, kit::MidiKit& kit, kit::Handle clock,
              ui::FileDialogs& dialogs) {
  smf.CLOSESMF(&song.loadedFile);
  const auto path = dialogs.open(kMidiFileFilter, song.midiFileName);
  if (!path) return false;
  song.midiFileName = *path;
  if (smf.OPENSMF(&song.loadedFile, song.midiFileName.c_str(), &song.loadedTrack, 'r') == -1) {
    song.loadedFile = 0;
    return false;
  }
  kit.SETRESOLUTION(clock, smf.GETSMFRESOLUTION(song.loadedFile));
  smf.SUSPENDSMF(song.loadedFile);
  return true;
}

bool saveMidi(SongBuffer& song, kit::SmfFiles& smf, ui::FileDialogs& dialogs,
              ui::MessageBoxes& boxes) {
  const auto path = dialogs.save(kMidiFileFilter, song.midiFileName);
  song.loadedTrack = 0;
  if (!path) return false;
  song.midiFileName = *path;
  kit::SmfHandle file = 0;
  bool written = smf.OPENSMF(&file, song.midiFileName.c_str(), &song.loadedTrack, 'w') != -1;
  if (written) smf.WRITESMF(file, 0, song.events(), song.count);
  if (smf.CLOSESMF(&file) == -1) written = false;
  if (!written) boxes.show("Quavette", "Cannot write " + song.midiFileName, ui::Icon::Stop);
  return written;
}

}  // namespace quavette::transport
