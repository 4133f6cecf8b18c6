#include "transport/midi_commands.hpp"

#include <string>

#include "kit/clock.hpp"

namespace quavette::transport {

namespace {

// True when a tempo event stands at tick 0, before the song's first other event.
bool opensWithTempo(const SongBuffer& song) {
  for (std::uint32_t i = 0; i < song.count && song[i].time == 0; ++i)
    if (song[i].status == 0) return true;
  return false;
}

}  // namespace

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
  // The clock cannot take a finer division: the file's ticks would play and
  // save at the speed of another resolution.
  const std::uint16_t division = smf.GETSMFRESOLUTION(song.loadedFile);
  if (division > kit::TempoClock::kMaxResolution) {
    smf.CLOSESMF(&song.loadedFile);
    return false;
  }
  kit.SETRESOLUTION(clock, division);
  smf.SUSPENDSMF(song.loadedFile);
  return true;
}

bool writeSong(const SongBuffer& song, kit::SmfFiles& smf, const kit::MidiKit& kit,
               kit::Handle clock, const std::string& path, const kit::MidiEvent* tail,
               std::uint32_t tailCount, kit::SmfProblem* problem) {
  kit::SmfHandle file = 0;
  std::uint16_t format = 0;
  bool written = smf.OPENSMF(&file, path.c_str(), &format, 'w') != -1;
  kit::SmfProblem why = smf.lastProblem();
  if (written) {
    // The buffer's ticks are ticks of the clock: recorded at its resolution,
    // or read from a file whose division set it.
    if (clock != 0) smf.SETSMFRESOLUTION(file, kit.GETRESOLUTION(clock));
    // Without a tempo at its start the file plays at the standard's 120 per
    // minute elsewhere: any other tempo of the clock, at which the song was
    // made, opens the track (at 120 the file stays as it always was).
    const std::uint32_t t = clock != 0 ? kit.GETTEMPO(clock) : 0;
    if (t != 0 && t != kit::TempoClock::kDefaultTempo && song.count > 0 && !opensWithTempo(song)) {
      const kit::MidiEvent tempo{0, 0, static_cast<std::uint8_t>(t >> 16),
                                 static_cast<std::uint8_t>(t >> 8), static_cast<std::uint8_t>(t)};
      smf.WRITESMF(file, 0, &tempo, 1);
    }
    smf.WRITESMF(file, 0, song.events(), song.count);
    if (tailCount > 0) smf.WRITESMF(file, 0, tail, tailCount);
  }
  if (smf.CLOSESMF(&file) == -1) {
    written = false;
    why = kit::SmfProblem::WriteFailed;
  }
  if (problem != nullptr) *problem = written ? kit::SmfProblem::None : why;
  return written;
}

bool saveMidi(SongBuffer& song, kit::SmfFiles& smf, const kit::MidiKit& kit, kit::Handle clock,
              ui::FileDialogs& dialogs, ui::MessageBoxes& boxes) {
  const auto path = dialogs.save(kMidiFileFilter, song.midiFileName);
  song.loadedTrack = 0;
  if (!path) return false;
  song.midiFileName = *path;
  const bool written = writeSong(song, smf, kit, clock, song.midiFileName);
  if (!written) boxes.show("Quavette", "Cannot write " + song.midiFileName, ui::Icon::Stop);
  return written;
}

}  // namespace quavette::transport
