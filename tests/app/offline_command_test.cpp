// quavette offline from the outside: exit status, what reaches standard
// output and standard error, and the written file read back by the kit's
// reader and by mido.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "transport/transport_support.hpp"

namespace quavette::transport {
namespace {

using namespace testing;
using kit::MidiEvent;

// Runs the built program through the shell and checks what a user would see: exit status, both
// output streams and the written MIDI file. A test creates a Command, writes its input files into
// that Command's temporary folder, and calls run(), which redirects the streams to files there and
// returns them in an Outcome. The result file is then read back with readEvents() or dumped by a
// Python script. The folder belongs to the Command, so paths made from it are used while that
// Command exists. A status of -1 stands for a run that did not exit normally.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// s in single quotes for the shell.
std::string quoted(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote is
      // added, and the string is opened again: it's becomes 'it'\''s'.
      q.append("'\\''");
    } else {
      q.push_back(c);
    }
  }
  q.push_back('\'');
  return q;
}

// Tests keep their own files in dir next to the captures named stdout, stderr and mido, so a
// fixture must not use those names. Each run overwrites the captures, which is why run() returns
// their contents and not their paths.
struct Command {
  TempDir dir;

  Outcome run(const std::vector<std::string>& args) const {
    std::string line = quoted(QUAVETTE_BINARY);
    line.append(" offline");
    for (const std::string& a : args) line.append(" ").append(quoted(a));
    line.append(" >").append(quoted(dir.file("stdout")));
    // With standard input from /dev/null the program cannot wait for the terminal, and with
    // standard error in a file it does not see one.
    line.append(" 2>").append(quoted(dir.file("stderr"))).append(" </dev/null");
    Outcome r;
    const int raw = std::system(line.c_str());
    // std::system returns a wait status, not the exit code, so the code has to be extracted before
    // it can be compared with 1 or 2.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readBytes(dir.file("stdout"));
    r.err = readBytes(dir.file("stderr"));
    return r;
  }
  std::string effect(const char* name) const {
    return std::string(QUAVETTE_TRANSPORT_FIXTURES) + "/" + name;
  }
  // The option goes in unquoted so that an empty one adds no argument; quoted, it would reach the
  // script as an empty string. Standard error joins the capture, so when the script fails its
  // message is in the returned text and shows up in the failed comparison.
  std::string mido(const std::string& path, const char* option = "") const {
    std::string line = "/usr/bin/python3 ";
    line.append(quoted(QUAVETTE_MIDO_DUMP))
        .append(" ")
        .append(option)
        .append(" ")
        .append(quoted(path));
    line.append(" >").append(quoted(dir.file("mido"))).append(" 2>&1");
    if (std::system(line.c_str()) != 0) return "mido failed: " + readBytes(dir.file("mido"));
    return readBytes(dir.file("mido"));
  }
  // The file's length in seconds as mido computes it.
  std::string midoLength(const std::string& path) const { return mido(path, "--length"); }
};

// Encodes a delta time as a MIDI variable-length quantity: seven bits per byte, highest group
// first, with the top bit set on every byte but the last. It is built from the end: 480 is 0x1E0,
// whose low seven bits give 60, and the remaining 3 is put in front as 83. Zero still yields one
// byte.
Bytes vlq(std::uint32_t v) {
  Bytes out(1, static_cast<char>(v & 0x7F));
  while ((v >>= 7) != 0) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  return out;
}

// Times are ticks since the previous event, so this is one note of 480 ticks. The tempo event has
// status 0 and carries its three bytes as data; it counts as one of the 3 initial events in the
// summaries below.
const std::vector<MidiEvent> kSource = {
    {0, 0x00, 0x07, 0xA1, 0x20},  // tempo: dropped, the effect has no MAPPER
    {0, 0x90, 60, 100, 0},
    {480, 0x80, 60, 0, 0},
};

// The effect repeats each note an octave higher 240 ticks later. The note sounds from 0 to 480 and
// its echo from 240 to 720, which gives the deltas 0, 240, 240, 240. With --save-input the two
// input note events are merged in at their own times, making 6 events.
TEST(OfflineCommand, RunsTheEffectAndWritesTheResult) {
  const struct {
    bool saveInput;
    std::string out;
    std::vector<MidiEvent> written;
    std::string mido;
  } cases[] = {
      {false,
       "Initial Midi Events number : 3\nTotal Midi Events after run : 4\n",
       {{0, 0x90, 60, 100, 0},
        {240, 0x90, 72, 100, 0},
        {240, 0x80, 60, 0, 0},
        {240, 0x80, 72, 0, 0}},
       "0 480 1\n0 144 60 100\n240 144 72 100\n240 128 60 0\n240 128 72 0\n0 meta end_of_track\n"},
      {true,
       "Initial Midi Events number : 3\nTotal Midi Events after run : 6\n",
       {{0, 0x90, 60, 100, 0},
        {0, 0x90, 60, 100, 0},
        {240, 0x90, 72, 100, 0},
        {240, 0x80, 60, 0, 0},
        {0, 0x80, 60, 0, 0},
        {240, 0x80, 72, 0, 0}},
       "0 480 1\n0 144 60 100\n0 144 60 100\n240 144 72 100\n240 128 60 0\n0 128 60 0\n"
       "240 128 72 0\n0 meta end_of_track\n"},
  };
  for (const auto& c : cases) {
    // A new Command for each case gives it an empty folder, so an output file cannot be left over
    // from the case before.
    Command cmd;
    const std::string input = cmd.dir.file("in.mid"), output = cmd.dir.file("out.mid");
    writeEvents(input, kSource);
    std::vector<std::string> args = {cmd.effect("octave_echo.mpl"), input, "-o", output};
    if (c.saveInput) args.push_back("--save-input");
    const Outcome r = cmd.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");  // no progress bar: standard error is not a terminal
    EXPECT_EQ(readEvents(output), c.written);
    EXPECT_EQ(cmd.mido(output), c.mido);
  }
}

// Everything that can be known fails before the run, with the reason, and
// nothing is written.
TEST(OfflineCommand, FailuresSayWhyAndComeBeforeTheRun) {
  Command cmd;
  const TempDir& d = cmd.dir;
  const std::string input = d.file("in.mid"), output = d.file("out.mid");
  writeEvents(input, kSource);
  const std::string garbage = d.file("garbage.mid"), noMain = d.file("nomain.mpl");
  writeBytes(garbage, "RIFF and then some more bytes");
  writeBytes(noMain, "# no MAIN label\nLABEL INIT\nOUTMIDI\n");
  // A well-formed track shared by the files below, so that the header alone is the reason each of
  // them is refused.
  const Bytes track = chunk("MTrk", bytes({0x00, 0x90, 60, 100}) + kEndOfTrack);
  const std::string format3 = d.file("f3.mid"), division0 = d.file("d0.mid");
  const std::string fine = d.file("d1920.mid"), noTrack = d.file("notrack.mid");
  writeBytes(format3, header(3, 1, 480) + track);
  writeBytes(division0, header(0, 1, 0) + track);
  writeBytes(fine, header(0, 1, 1920) + track);
  // The header announces one track but no track chunk follows it.
  writeBytes(noTrack, header(0, 1, 480));
  std::filesystem::create_directory(d.file("folder"));
  const std::string fifo = d.file("pipe.mid");
  // A blocking open of a fifo for reading waits until a writer appears. No writer comes here, so a
  // program that opened it that way before looking at its type would hang this test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string echo = cmd.effect("octave_echo.mpl");
  const struct {
    std::vector<std::string> args;
    std::string err;  // the first line of standard error
  } cases[] = {
      {{noMain, input, "-o", output},
       "quavette: Your effect definition file must have a label MAIN"},
      {{d.file("none.mpl"), input, "-o", output}, "quavette: Cannot read " + d.file("none.mpl")},
      {{echo, d.file("none.mid"), "-o", output},
       "quavette: cannot read " + d.file("none.mid") + ": no such file"},
      {{echo, d.file("folder"), "-o", output},
       "quavette: cannot read " + d.file("folder") + ": not a regular file"},
      {{echo, fifo, "-o", output}, "quavette: cannot read " + fifo + ": not a regular file"},
      {{echo, garbage, "-o", output},
       "quavette: cannot read " + garbage + ": not a Standard MIDI File"},
      {{echo, format3, "-o", output},
       "quavette: cannot read " + format3 + ": its format is not supported (0, 1 and 2 are)"},
      {{echo, division0, "-o", output},
       "quavette: cannot read " + division0 + ": its division is not supported"},
      {{echo, fine, "-o", output},
       "quavette: cannot read " + fine +
           ": its division (1920 ticks per quarter note) is not supported: the clock takes at "
           "most 960"},
      {{echo, noTrack, "-o", output},
       "quavette: cannot read " + noTrack + ": it has no track to load"},
      {{echo, input, "-o", d.file("missing/out.mid")},
       "quavette: cannot write " + d.file("missing/out.mid") + ": its folder does not exist"},
      {{echo, input, "-o", d.file("folder")},
       "quavette: cannot write " + d.file("folder") + ": it is a folder"},
      {{echo, input, "-o", "/dev/full"},
       "quavette: cannot write /dev/full: it is not a regular file"},
      {{echo, input}, "quavette: missing -o OUTPUT.mid"},
      {{echo, input, "-o", output, "extra"}, "quavette: unexpected argument 'extra'"},
      {{echo, input, "-o", output, "--bogus"}, "quavette: unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    const Outcome r = cmd.run(c.args);
    // A wrong command line is told apart by its status and the usage after it.
    const bool wrongLine = c.args.size() != 4;
    // The number of arguments tells the two groups apart: a complete line has exactly four
    // (effect, input, -o, output), and the malformed ones have two or five. A new malformed case
    // with four arguments would be expected to exit with 1 and print no usage.
    EXPECT_EQ(r.status, wrongLine ? 2 : 1) << what;
    EXPECT_EQ(r.err.find("\nusage: quavette offline ") != std::string::npos, wrongLine) << what;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << what;
    EXPECT_EQ(r.out, "") << what;  // the run did not happen
    // The cases share this output path and none of them may create it, so a file written by one
    // case makes the later ones fail as well.
    EXPECT_FALSE(std::filesystem::exists(output)) << what;
  }
}

// An input that loads nothing, and an effect whose beats never come offline,
// still run, with a warning on standard error.
TEST(OfflineCommand, WarningsDoNotStopTheRun) {
  Command cmd;
  const TempDir& d = cmd.dir;
  const std::string output = d.file("out.mid"), input = d.file("in.mid");
  writeEvents(input, kSource);
  const Bytes notes = chunk("MTrk", bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}) + kEndOfTrack);
  const std::string oneTrack = d.file("one.mid"), metaOnly = d.file("meta.mid");
  // The track itself has a note in it; only the format number 1, and 2 in the next file, makes the
  // loader look for a second track and find nothing.
  writeBytes(oneTrack, header(1, 1, 480) + notes);
  const std::string oneTrack2 = d.file("one2.mid");
  writeBytes(oneTrack2, header(2, 1, 480) + notes);
  // The only event before the end of the track is a track name, a meta event, so the track is read
  // but yields nothing to load.
  writeBytes(metaOnly,
             header(0, 1, 480) + chunk("MTrk", bytes({0x00, 0xFF, 0x03, 0x01, 'x'}) + kEndOfTrack));
  const std::string beats = d.file("beats.mpl");
  // MAIN passes the events on, so this run still has a result: of the 3 source events the tempo is
  // dropped, as there is no MAPPER label, and the 2 note events remain.
  writeBytes(beats, "# ticks on the beat\nLABEL MAIN\nOUTMIDI\nEND\nLABEL BEATS\nOUTMIDI\n");
  const std::string echo = cmd.effect("octave_echo.mpl");
  const struct {
    std::vector<std::string> args;
    // Here the whole of standard error is compared, not just its first line, so an additional
    // warning would fail the case.
    std::string err;
    std::string out;
  } cases[] = {
      {{echo, oneTrack, "-o", output},
       "quavette: warning: " + oneTrack +
           " has one track but is not a format-0 file: its second track is read, so nothing "
           "is loaded\n",
       "Initial Midi Events number : 0\nTotal Midi Events after run : 0\n"},
      {{echo, oneTrack2, "-o", output},
       "quavette: warning: " + oneTrack2 +
           " has one track but is not a format-0 file: its second track is read, so nothing "
           "is loaded\n",
       "Initial Midi Events number : 0\nTotal Midi Events after run : 0\n"},
      {{echo, metaOnly, "-o", output},
       "quavette: warning: nothing was loaded from " + metaOnly +
           ": its track holds no MIDI events\n",
       "Initial Midi Events number : 0\nTotal Midi Events after run : 0\n"},
      {{beats, input, "-o", output},
       "quavette: warning: " + beats +
           " has a BEATS label: beats come only from the running clock, so an offline run "
           "plays no beats\n",
       "Initial Midi Events number : 3\nTotal Midi Events after run : 2\n"},
  };
  for (const auto& c : cases) {
    // The output path is shared by the cases, so it is cleared first; otherwise a file from an
    // earlier case would satisfy the existence check.
    std::filesystem::remove(output);
    const Outcome r = cmd.run(c.args);
    EXPECT_EQ(r.status, 0) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(std::filesystem::exists(output)) << c.err;
  }
}

// A result longer than the buffer is cut there: standard error says how much
// and which notes the cut leaves sounding; the saved file holds 32767 events.
TEST(OfflineCommand, ACutResultIsReported) {
  Command cmd;
  const std::string input = cmd.dir.file("in.mid"), output = cmd.dir.file("out.mid");
  std::vector<MidiEvent> source;  // 10000 notes of 480 ticks on pitches 40..59
  // Each note starts on the tick where the previous one ends, and its echo adds two events. After
  // the first two outputs they come in fours: note-off of the old note, note-on of the new one,
  // then the same for their echoes. Output 32766 is therefore the echo's note-on for i = 8191,
  // pitch 40 + 11 + 12 = 63, and output 32767 is the note-off of that note itself. That leaves the
  // echo as the only note still sounding.
  for (int i = 0; i < 10000; ++i) {
    source.push_back({0, 0x90, static_cast<std::uint8_t>(40 + i % 20), 100, 0});
    source.push_back({480, 0x80, static_cast<std::uint8_t>(40 + i % 20), 0, 0});
  }
  writeEvents(input, source);
  const Outcome r = cmd.run({cmd.effect("octave_echo.mpl"), input, "-o", output});
  EXPECT_EQ(r.status, 0) << r.err;
  // The 20000 source events become 40000, and 40000 - 32767 = 7233 are cut. A cut result still
  // counts as a success, so the status stays 0.
  EXPECT_EQ(r.out,
            "Initial Midi Events number : 20000\nTotal Midi Events after run : 32767\n"
            "The result was cut: 7233 more events did not fit into the buffer\n");
  // 40000 outputs: the kept part ends after the note-on of the echo of a
  // D#3 (51 + 12), whose note-off was cut.
  EXPECT_EQ(r.err,
            "quavette: warning: the result is longer than the song buffer: 7233 events after "
            "the first 32767 were cut\n"
            "quavette: warning: notes left sounding without a note-off: D#4 (63) on channel 1\n");
  EXPECT_EQ(readEvents(output).size(), 32767u);
}

TEST(OfflineCommand, AnOutputLinkIsWrittenThrough) {
  Command cmd;
  const std::string input = cmd.dir.file("in.mid"), real = cmd.dir.file("real.mid");
  const std::string link = cmd.dir.file("link.mid");
  writeEvents(input, kSource);
  writeBytes(real, "old");
  // The link target is relative and is resolved from the link's own folder, so it names the file
  // written just above. Replacing the link with a new file, instead of writing to its target,
  // would fail both checks below.
  std::filesystem::create_symlink("real.mid", link);
  const Outcome r = cmd.run({cmd.effect("octave_echo.mpl"), input, "-o", link});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readEvents(real).size(), 4u);
}

// A file read and run through a pass-through effect keeps its length in
// seconds whatever its division (mido reads the result).
TEST(OfflineCommand, EveryDivisionKeepsItsSpeed) {
  for (const int division : {96, 240, 480, 960}) {
    Command cmd;
    const std::string input = cmd.dir.file("in.mid"), output = cmd.dir.file("out.mid");
    const auto d = static_cast<std::uint32_t>(division);
    // One beat of note, half a beat of rest and three beats of note, written in units of the
    // division. At 96 that is 96 + 48 + 288 = 432 ticks, or 4.5 beats; the sum is 4.5 beats for
    // the other divisions too.
    const std::vector<MidiEvent> notes = {{0, 0x90, 60, 100, 0},
                                          {d, 0x80, 60, 0, 0},
                                          {d / 2, 0x90, 64, 100, 0},
                                          {3 * d, 0x80, 64, 0, 0}};
    std::string file = header(0, 1, division);
    Bytes body;
    for (const MidiEvent& e : notes) {
      // The file is put together by hand because its header must carry the division under test.
      // Every event repeats its status byte, so no running status is involved.
      body += vlq(e.time) + bytes({e.status, e.data1, e.data2});
    }
    writeBytes(input, file + chunk("MTrk", body + kEndOfTrack));
    const Outcome r = cmd.run({cmd.effect("notes_only.mpl"), input, "-o", output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(cmd.midoLength(output), cmd.midoLength(input)) << division;
    // The fixed figure catches an error that would change both lengths alike. The file has no
    // tempo event, so the default of half a second per beat applies.
    EXPECT_EQ(cmd.midoLength(output), "2.25\n") << division;  // 4.5 beats at 120 per minute
    // The first line of the dump holds format, division and track count, so this checks that the
    // division was kept and the times were not rescaled to another one.
    EXPECT_EQ(cmd.mido(output).substr(0, cmd.mido(output).find('\n')),
              "0 " + std::to_string(division) + " 1")
        << division;
  }
}

// The shipped mapper passes everything on at its own time offline: the tempo
// changes, and a controller between notes (mido reads the result).
TEST(OfflineCommand, MapperKeepsTempoAndTimes) {
  Command cmd;
  const std::string input = cmd.dir.file("in.mid"), output = cmd.dir.file("out.mid");
  // The two tempo events hold 0x07A120 = 500000 and 0x0F4240 = 1000000 microseconds per beat, so
  // the speed halves after the first note. At 480 ticks per beat, the first 480 ticks last 0.5
  // seconds and the remaining 960 last 2.
  writeEvents(input, {{0, 0x00, 0x07, 0xA1, 0x20},
                      {0, 0x90, 60, 100, 0},
                      {240, 0xB0, 1, 64, 0},
                      {240, 0x80, 60, 0, 0},
                      {0, 0x00, 0x0F, 0x42, 0x40},
                      {480, 0x90, 62, 100, 0},
                      {480, 0x80, 62, 0, 0}});
  const Outcome r =
      cmd.run({std::string(QUAVETTE_EXAMPLES_DIR) + "/mapper.mpl", input, "-o", output});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cmd.mido(output),
            "0 480 1\n0 meta set_tempo\n0 144 60 100\n240 176 1 64\n240 128 60 0\n"
            "0 meta set_tempo\n480 144 62 100\n480 128 62 0\n0 meta end_of_track\n");
  // The dump names the tempo events without their values, so the length has to show that these
  // survived: without the second tempo it would be 1.5 seconds instead of 2.5.
  EXPECT_EQ(cmd.midoLength(output), cmd.midoLength(input));
}

}  // namespace
}  // namespace quavette::transport
