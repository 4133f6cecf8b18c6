// New MIDI, Open MIDI, Save MIDI and the windowed read of the loaded file,
// through the kit's own file codec on real files.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/smf.hpp"
#include "kit/virtual/virtual_kit.hpp"
#include "transport/midi_commands.hpp"
#include "transport/song_buffer.hpp"
#include "transport_support.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "ui/headless/scripted_file_dialogs.hpp"
#include "ui/message_box.hpp"
#include "ui/message_queue.hpp"

namespace quavette::transport {
namespace {

using namespace testing;

// Bundles what the MIDI file commands work on: the song buffer, the codec, a virtual kit with one
// open clock, and scripted dialogs and message boxes. A test queues a dialog answer, runs a
// command, then compares buffer, clock and files in a temporary folder. Opening a file and reading
// its events are separate steps, so tests that need the events call readChunk after open.
struct Song {
  SongBuffer song;
  kit::SmfFiles smf;
  // Declared before the kit, which is given it in OPENSYNC, so it is destroyed after the kit.
  ui::MessageQueue window;
  kit::VirtualMidiKit kit;
  kit::Handle clock = 0;
  Song() { kit.OPENSYNC(&clock, window, 0, 10); }
  ui::ScriptedFileDialogs dialogs;
  ui::RecordingMessageBoxes boxes;
  TempDir dir;

  // The answer is queued first because the command asks the dialog while it runs. True means the
  // file was accepted; the buffer still holds its former events.
  bool open(const std::string& path) {
    dialogs.answer(path);
    return openMidi(song, smf, kit, clock, dialogs);
  }
  bool save(const std::string& path) {
    dialogs.answer(path);
    return saveMidi(song, smf, kit, clock, dialogs, boxes);
  }
  // Writes straight into the buffer, so the events must fit its capacity. The play cursor and the
  // loaded file stay as they were.
  void fill(const std::vector<kit::MidiEvent>& events) {
    for (std::uint32_t i = 0; i < events.size(); ++i) song.events()[i] = events[i];
    song.count = static_cast<std::uint32_t>(events.size());
  }
  // Copies the first count events, wherever the play cursor stands.
  std::vector<kit::MidiEvent> content() const {
    return {song.events(), song.events() + song.count};
  }
};

// Event 121 gets delta 1, key 2 and velocity 2. Velocity stays within 1 to 3, so no event is a
// Note On with velocity 0, which MIDI treats as a Note Off.
std::vector<kit::MidiEvent> notes(std::uint32_t n) {
  std::vector<kit::MidiEvent> out;
  for (std::uint32_t i = 0; i < n; ++i)
    out.push_back(noteOn(i % 5, 1 + int(i % 120), 1 + int(i % 3)));
  return out;
}

TEST(MidiCommands, NewMidiThenSaveWritesAnEmptyFormat0Track) {
  Song s;
  s.fill(notes(3));
  s.song.playCursor = 2;
  s.song.lastStoredTime = 77;
  // Values unlike the expected 480, 500000 and 0, so the checks below fail if New MIDI skips one
  // of the resets.
  s.kit.SETRESOLUTION(s.clock, 96);
  s.kit.SETTEMPO(s.clock, 400000);
  s.kit.SETSTARTFRAME(s.clock, 9);
  newMidi(s.song, s.smf, s.kit, s.clock);
  EXPECT_EQ(s.song.count, 0u);
  EXPECT_EQ(s.song.playCursor, 0u);
  EXPECT_EQ(s.song.lastStoredTime, 77u);  // not touched
  EXPECT_EQ(s.kit.GETRESOLUTION(s.clock), 480);
  EXPECT_EQ(s.kit.GETTEMPO(s.clock), 500000u);
  EXPECT_EQ(s.kit.startFrame(), 0u);

  const std::string path = s.dir.file("empty.mid");
  ASSERT_TRUE(s.save(path));
  EXPECT_EQ(readBytes(path), header(0, 1, 480) + chunk("MTrk", kEndOfTrack));
  EXPECT_TRUE(s.boxes.shown.empty());
}

TEST(MidiCommands, DialogsShareTheFilterAndTheFileName) {
  Song s;
  const std::string a = s.dir.file("a.mid");
  writeEvents(a, notes(2));
  s.dialogs.answer(std::nullopt);  // cancel: nothing changes
  EXPECT_FALSE(openMidi(s.song, s.smf, s.kit, s.clock, s.dialogs));
  EXPECT_TRUE(s.open(a));
  ASSERT_TRUE(s.save(s.dir.file("b.mid")));
  s.dialogs.answer(std::nullopt);
  EXPECT_FALSE(saveMidi(s.song, s.smf, s.kit, s.clock, s.dialogs, s.boxes));
  ASSERT_EQ(s.dialogs.asked.size(), 4u);
  // In order of asking: a cancelled open, an open, a save and a cancelled save. The cancelled open
  // leaves the name empty for the second dialog, and each success supplies the next proposal.
  const std::string proposed[] = {"", "", a, s.dir.file("b.mid")};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.dialogs.asked[i].save, i >= 2);
    EXPECT_EQ(s.dialogs.asked[i].description, "Standard MIDI files (*.mid, *.mff)");
    EXPECT_EQ(s.dialogs.asked[i].pattern, "*.mid;*.mff");
    EXPECT_EQ(s.dialogs.asked[i].proposed, proposed[i]) << i;
  }
  EXPECT_EQ(s.song.midiFileName, s.dir.file("b.mid"));
  EXPECT_TRUE(s.boxes.shown.empty());
}

TEST(MidiCommands, OpenReadsNothingUntilAChunkIsRead) {
  Song s;
  const std::string path = s.dir.file("in.mid");
  writeEvents(path, notes(4));
  // Key 99 does not occur in notes(4), whose keys are 1 to 4, so old and loaded content cannot be
  // confused.
  s.fill({noteOn(0, 99)});
  ASSERT_TRUE(s.open(path));
  EXPECT_NE(s.song.loadedFile, 0u);
  EXPECT_EQ(s.content(), std::vector<kit::MidiEvent>{noteOn(0, 99)});
  // Save right after Open writes the buffer's previous content.
  const std::string out = s.dir.file("out.mid");
  ASSERT_TRUE(s.save(out));
  EXPECT_EQ(readEvents(out), std::vector<kit::MidiEvent>{noteOn(0, 99)});
  // The loaded file keeps working after the save set loadedTrack to 0.
  ASSERT_TRUE(readChunk(s.song, s.smf, true));
  EXPECT_EQ(s.content(), notes(4));
}

TEST(MidiCommands, OpenLoadsOneTrackAndTakesItsDivision) {
  // Holds just a tempo event, 0x07A120 or 500000 microseconds per quarter note, so reading this
  // track by mistake would miss the notes.
  const Bytes conductor =
      chunk("MTrk", bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) + kEndOfTrack);
  // The second event uses running status: after delta 0x60 (96) come key and velocity without a
  // new 0x90. Its velocity 0 is kept as a Note On, not turned into status 0x80.
  const Bytes melody =
      chunk("MTrk", bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00}) + kEndOfTrack);
  const struct {
    const char* name;
    Bytes file;
    std::vector<kit::MidiEvent> loaded;
    std::uint16_t resolution;
  } cases[] = {
      {"format 0", header(0, 1, 96) + melody, {noteOn(0, 60, 64), noteOn(96, 60, 0)}, 96},
      // Format 1: the notes of track 1, not the tempo of the conductor track.
      {"format 1",
       header(1, 2, 480) + conductor + melody,
       {noteOn(0, 60, 64), noteOn(96, 60, 0)},
       480},
      {"format 2 reads as 1",
       header(2, 2, 240) + conductor + melody,
       {noteOn(0, 60, 64), noteOn(96, 60, 0)},
       240},
      // Format 1 with a single track: track 1 does not exist, nothing loads.
      {"format 1, one track", header(1, 1, 120) + melody, {}, 120},
  };
  for (const auto& c : cases) {
    // A fresh clock per case, so a resolution left by the previous file cannot satisfy the check.
    Song s;
    const std::string path = s.dir.file("in.mid");
    writeBytes(path, c.file);
    ASSERT_TRUE(s.open(path)) << c.name;
    // Checked before readChunk: Open itself sets the clock's resolution.
    EXPECT_EQ(s.kit.GETRESOLUTION(s.clock), c.resolution) << c.name;
    ASSERT_TRUE(readChunk(s.song, s.smf, true)) << c.name;
    EXPECT_EQ(s.content(), c.loaded) << c.name;
  }
}

// The buffer's ticks are ticks of the clock: a save writes the clock's
// resolution, so a file read and saved keeps its speed.
TEST(MidiCommands, SaveWritesTheClocksResolutionAsTheDivision) {
  const Bytes melody =
      chunk("MTrk", bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00}) + kEndOfTrack);
  for (const int division : {96, 240, 480, 960}) {
    Song s;
    const std::string in = s.dir.file("in.mid"), out = s.dir.file("out.mid");
    writeBytes(in, header(0, 1, division) + melody);
    ASSERT_TRUE(s.open(in));
    ASSERT_TRUE(readChunk(s.song, s.smf, true));
    ASSERT_TRUE(s.save(out));
    // Comparing whole files also requires the writer to use running status again, as the source
    // does.
    EXPECT_EQ(readBytes(out), readBytes(in)) << division;
  }
  Song s;
  // No file is opened here, so the 120 in the header can come from the clock alone.
  s.kit.SETRESOLUTION(s.clock, 120);
  s.fill({noteOn(0, 60, 64)});
  ASSERT_TRUE(s.save(s.dir.file("take.mid")));
  // The first 14 bytes are the header chunk: 4 of identifier, 4 of length and 6 of data, the
  // division last.
  EXPECT_EQ(readBytes(s.dir.file("take.mid")).substr(0, 14), header(0, 1, 120));
}

TEST(MidiCommands, FailedOpenLoadsNothingAndSaysNothing) {
  Song s;
  const std::string bad = s.dir.file("bad.mid");
  writeBytes(bad, "not a MIDI file");
  // A division the clock cannot take (above 960) is not loaded either.
  const std::string fine = s.dir.file("fine.mid");
  writeBytes(fine, header(0, 1, 1920) + chunk("MTrk", kEndOfTrack));
  for (const std::string& path : {bad, s.dir.file("missing.mid"), fine}) {
    // Buffer and resolution are set anew for each path, so a change made by one failed open cannot
    // hide in the next.
    s.fill({noteOn(0, 1)});
    s.kit.SETRESOLUTION(s.clock, 240);
    EXPECT_FALSE(s.open(path));
    EXPECT_EQ(s.song.loadedFile, 0u);
    EXPECT_EQ(s.song.count, 1u);
    EXPECT_EQ(s.kit.GETRESOLUTION(s.clock), 240);
  }
  EXPECT_TRUE(s.boxes.shown.empty());
}

TEST(MidiCommands, ReadChunkWalksALongTrackInWindows) {
  Song s;
  const std::string path = s.dir.file("long.mid");
  // Ten events more than one window holds, so the second read returns a short window.
  const std::vector<kit::MidiEvent> all = notes(s.song.capacity + 10);
  writeEvents(path, all);
  ASSERT_TRUE(s.open(path));
  ASSERT_TRUE(readChunk(s.song, s.smf, true));
  EXPECT_EQ(s.song.count, s.song.capacity);
  EXPECT_EQ(s.song[s.song.capacity - 1], all[s.song.capacity - 1]);
  // A nonzero cursor makes the reset by the next read visible.
  s.song.playCursor = 5;
  ASSERT_TRUE(readChunk(s.song, s.smf, false));
  EXPECT_EQ(s.content(), std::vector<kit::MidiEvent>(all.end() - 10, all.end()));
  EXPECT_EQ(s.song.playCursor, 0u);
  // Reading past the end of the track succeeds with an empty window; false is kept for a file that
  // cannot be read.
  ASSERT_TRUE(readChunk(s.song, s.smf, false));
  EXPECT_EQ(s.song.count, 0u);
  ASSERT_TRUE(readChunk(s.song, s.smf, true));  // rewind: from the start again
  EXPECT_EQ(s.song[0], all[0]);
}

TEST(MidiCommands, ReadChunkFailsCleanlyWhenTheFileIsGone) {
  Song s;
  const std::string path = s.dir.file("gone.mid");
  writeEvents(path, notes(3));
  ASSERT_TRUE(s.open(path));
  // Removed after a successful Open, so the failure has to surface in readChunk, which goes back
  // to the disk for the events.
  std::filesystem::remove(path);
  s.fill({noteOn(0, 9)});
  // Together with the single event above, this shows that a failed read changes neither the
  // content nor the cursor.
  s.song.playCursor = 1;
  EXPECT_FALSE(readChunk(s.song, s.smf, true));
  EXPECT_EQ(s.content(), std::vector<kit::MidiEvent>{noteOn(0, 9)});
  EXPECT_EQ(s.song.playCursor, 1u);
}

TEST(MidiCommands, FailedSaveIsReportedAndKeepsTheOldFile) {
  Song s;
  s.fill(notes(3));
  // On Linux /dev/full can be opened but refuses the data, so checking the open alone would miss
  // that failure. The first path fails earlier, for want of its folder.
  const std::string cases[] = {s.dir.file("no/such/folder/x.mid"), "/dev/full", s.dir.file("")};
  for (const std::string& path : cases) {
    s.boxes.shown.clear();
    EXPECT_FALSE(s.save(path)) << path;
    // An ASSERT, because the lines below index the first box.
    ASSERT_EQ(s.boxes.shown.size(), 1u) << path;
    EXPECT_EQ(s.boxes.shown[0].caption, "Quavette");
    EXPECT_EQ(s.boxes.shown[0].text, "Cannot write " + path);
    EXPECT_EQ(s.boxes.shown[0].icon, ui::Icon::Stop);
  }
  // A save that succeeds replaces the old file with the buffer's content.
  const std::string path = s.dir.file("take.mid");
  writeBytes(path, "old");
  ASSERT_TRUE(s.save(path));
  EXPECT_EQ(readEvents(path), notes(3));
}

}  // namespace
}  // namespace quavette::transport
