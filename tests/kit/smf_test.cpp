/*
 * Checks SmfFiles from both sides, comparing written files byte by byte with hand-built images and
 * decoding hand-built images back into event records. Records built by ev, sysex and concat go
 * through writeEvents or direct WRITESMF calls, and the result comes back through readBytes,
 * trackBody or readEvents. A handle is opened by path, may be suspended and reopened with a null
 * path, and ends with CLOSESMF, which also completes a save. The later tests cover failures: the
 * reason for a refused open, and an old target and its folder left as they were when a save does
 * not complete.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "kit/detail/smf_format.hpp"
#include "smf_test_support.hpp"

namespace quavette::kit::testing {
namespace {

// Takes ints so that the tables can hold plain hex and decimal literals without narrowing errors
// inside braces. The casts keep the low eight bits, so 200 or 255 reaches the writer unchanged and
// it is the writer that must bring it into range.
MidiEvent ev(std::uint32_t time, int status, int d1 = 0, int d2 = 0, int d3 = 0) {
  return MidiEvent{time, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(d1),
                   static_cast<std::uint8_t>(d2), static_cast<std::uint8_t>(d3)};
}

// A sysex is a run of records that all have status 0xF0, with the byte itself in data1. The
// opening record carries F0 and the whole delta, the others have delta 0. A closing F7 is not
// added: callers pass it, or leave it out to get an unfinished run.
std::vector<MidiEvent> sysex(std::uint32_t time, std::initializer_list<int> afterF0) {
  std::vector<MidiEvent> out{ev(time, 0xF0, 0xF0)};
  for (int b : afterF0) out.push_back(ev(0, 0xF0, b));
  return out;
}

// Joins the parts in order and leaves their deltas alone, so each part's first delta counts from
// the last event of the part before it.
std::vector<MidiEvent> concat(std::initializer_list<std::vector<MidiEvent>> parts) {
  std::vector<MidiEvent> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The track body of a file we wrote: after the 22 bytes of MThd and MTrk header.
Bytes trackBody(const std::string& path) {
  const Bytes file = readBytes(path);
  // 22 is 8 bytes of chunk head and 6 of data for MThd, then 8 of chunk head for MTrk. The size
  // test matters because substr throws when it starts past the end; a file cut short gives an
  // empty body and a plain mismatch instead.
  return file.size() >= 22 ? file.substr(22) : Bytes();
}

// GoogleTest builds a new fixture for each test, so folders and handles are not shared between
// tests. Members are destroyed in reverse order, so files_ goes before the folder its files lie
// in.
class SmfTest : public ::testing::Test {
 protected:
  TempDir dir_;
  SmfFiles files_;
};

TEST_F(SmfTest, EmptyWriteIsFormatZeroWithOnlyEndOfTrack) {
  const std::string path = dir_.file("new.mid");
  ASSERT_EQ(writeEvents(path, {}), 0);
  // Comparing the whole file also pins the default division of 480, since no resolution was set.
  EXPECT_EQ(readBytes(path), header(0, 1, 480) + chunk("MTrk", endOfTrack()));
  EXPECT_TRUE(readEvents(path).empty());
}

TEST_F(SmfTest, RoundTripsGeneratedStreams) {
  // These streams hold just what a file can carry unchanged; anything the writer has to mend would
  // not come back equal. A record with status 0x00 is a tempo, its three data bytes being
  // microseconds per quarter note, high byte first: 07 A1 20 is 500000. The delta 0x0FFFFFFF is
  // the largest that four variable-length bytes can hold.
  const std::vector<std::vector<MidiEvent>> streams = {
      generatedStream(1000, 1),
      // running status over a long run, then interrupted by tempo and sysex
      concat({{ev(0, 0x90, 60, 100), ev(10, 0x90, 62, 100), ev(10, 0x90, 60, 0)},
              {ev(5, 0x00, 0x07, 0xA1, 0x20), ev(0, 0x90, 62, 0)},
              sysex(3, {0x7E, 0x7F, 0x09, 0x01, 0xF7}),
              {ev(0, 0x90, 64, 1), ev(0x0FFFFFFF, 0xC0, 5), ev(1, 0xC0, 6)}}),
      // system common and real-time messages come back from their escapes
      {ev(0, 0xF8), ev(4, 0xF2, 0x10, 0x20), ev(0, 0xF1, 0x33), ev(1, 0xF3, 2), ev(0, 0xFE)},
  };
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string path = dir_.file("trip.mid");
    ASSERT_EQ(writeEvents(path, streams[i]), 0);
    // Equality covers the deltas too, so time lost or moved between events fails here as well as a
    // wrong byte.
    EXPECT_EQ(readEvents(path), streams[i]);
  }
}

TEST_F(SmfTest, LongTrackReadsInWindowsAcrossSuspendAndReopen) {
  const std::string path = dir_.file("long.mid");
  // 100000 events: three full windows and a last one; sysex runs straddle
  // window edges somewhere in the stream.
  const std::vector<MidiEvent> stream = generatedStream(100000, 7);
  ASSERT_EQ(writeEvents(path, stream), 0);

  SmfHandle handle = 0;
  // 9 is a marker: the open has to overwrite it with 0, the track to read in a format 0 file.
  std::uint16_t track = 9;
  ASSERT_EQ(files_.OPENSMF(&handle, path.c_str(), &track, 'r'), 1);
  EXPECT_EQ(track, 0);
  EXPECT_EQ(files_.GETSMFRESOLUTION(handle), 480);
  // Suspended before the first read, so that each pass of the loop starts with a reopen.
  files_.SUSPENDSMF(handle);

  std::vector<MidiEvent> window(32768);
  std::vector<MidiEvent> all;
  std::vector<std::uint32_t> sizes;
  for (int i = 0; i < 6; ++i) {
    // A null path with a live handle reopens the suspended file. The read position must survive
    // this, or each window would begin with the first events again.
    ASSERT_GE(files_.OPENSMF(&handle, nullptr, &track, 'r'), 0);
    const std::uint32_t n = files_.READSMF(handle, track, window.data(), 32768);
    files_.SUSPENDSMF(handle);
    sizes.push_back(n);
    // Copied out before the next pass because the window buffer is reused; only the first n
    // records belong to this read.
    all.insert(all.end(), window.begin(), window.begin() + n);
  }
  // 3 * 32768 = 98304, which leaves 1696 of the 100000 events. The two zeros show that the end of
  // the track is reported again on a further read, even after another suspend and reopen.
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{32768, 32768, 32768, 1696, 0, 0}));
  EXPECT_EQ(all, stream);

  // Rewind starts the track again.
  ASSERT_GE(files_.OPENSMF(&handle, nullptr, &track, 'r'), 0);
  // The track stood at its end, so getting the first ten events again shows that the rewind also
  // clears the end state.
  files_.REWINDSMF(handle);
  ASSERT_EQ(files_.READSMF(handle, track, window.data(), 10), 10u);
  EXPECT_TRUE(std::equal(window.begin(), window.begin() + 10, stream.begin()));
  EXPECT_EQ(files_.CLOSESMF(&handle), 0);
  // Closing zeroes the caller's handle, so a later close through the same variable has nothing to
  // act on.
  EXPECT_EQ(handle, 0u);
}

TEST_F(SmfTest, ReadWithOneRecordWindowsMatchesOneBigRead) {
  const std::string path = dir_.file("tiny-windows.mid");
  const std::vector<MidiEvent> stream = generatedStream(3000, 3);
  ASSERT_EQ(writeEvents(path, stream), 0);
  // With room for one record, a sysex run is broken off after each byte, so the reader has to keep
  // its place inside the run, its running status and pending delta between calls.
  EXPECT_EQ(readEvents(path, 1), stream);
  EXPECT_EQ(readEvents(path, 5), stream);
}

// Records that a file cannot carry as they are, and the track bytes written.
TEST_F(SmfTest, WritesOnlyValidEvents) {
  struct Case {
    const char* what;
    std::vector<MidiEvent> in;
    Bytes body;  // track body without the End of Track
  };
  // Time is kept even when a record is dropped: deltas 10 and 5 of the two bad statuses add to the
  // 1 of the note, giving 16. Inside a sysex, 2 on an inner byte and 1 on the note give 3. A delta
  // of 0x10000005 is written as 0x0FFFFFFF, and the remaining 6 goes to the next event. Lengths
  // after F0 count the closing F7, whether it was given or added by the writer.
  const std::vector<Case> cases = {
      {"data above 127 as 127",
       {ev(0, 0x90, 200, 128), ev(1, 0xC0, 255, 9)},
       bytes({0x00, 0x90, 0x7F, 0x7F, 0x01, 0xC0, 0x7F})},
      {"running status only for the same status",
       {ev(0, 0x90, 1, 2), ev(0, 0x90, 3, 4), ev(0, 0x80, 1, 0), ev(0, 0x90, 5, 6)},
       bytes({0, 0x90, 1, 2, 0, 3, 4, 0, 0x80, 1, 0, 0, 0x90, 5, 6})},
      {"tempo and sysex cancel running status",
       concat({{ev(0, 0x90, 1, 2), ev(0, 0x00, 1, 2, 3), ev(0, 0x90, 3, 4)},
               sysex(0, {0x01, 0xF7}),
               {ev(0, 0x90, 5, 6)}}),
       bytes({0,    0x90, 1, 2, 0,    0xFF, 0x51, 3,    1, 2,    3, 0,
              0x90, 3,    4, 0, 0xF0, 2,    1,    0xF7, 0, 0x90, 5, 6})},
      {"status below 0x80 left out, its delta kept",
       {ev(10, 0x40, 1, 2), ev(5, 0x7F), ev(1, 0x90, 1, 1)},
       bytes({16, 0x90, 1, 1})},
      {"system messages escaped with their data bytes",
       {ev(0, 0xF1, 0x80), ev(0, 0xF2, 1, 2), ev(0, 0xF6), ev(0, 0xFF, 9, 9)},
       bytes({0, 0xF7, 2, 0xF1, 0x7F, 0, 0xF7, 3, 0xF2, 1, 2, 0, 0xF7, 1, 0xF6, 0, 0xF7, 1, 0xFF})},
      {"sysex cut by another event is closed first",
       concat({sysex(2, {0x41, 0x42}), {ev(3, 0x90, 1, 1)}}),
       bytes({2, 0xF0, 3, 0x41, 0x42, 0xF7, 3, 0x90, 1, 1})},
      {"sysex cut by a new F0 is closed", concat({sysex(0, {0x41}), sysex(1, {0x42, 0xF7})}),
       bytes({0, 0xF0, 2, 0x41, 0xF7, 1, 0xF0, 2, 0x42, 0xF7})},
      {"sysex open at the end is closed", sysex(0, {0x41, 0x42}),
       bytes({0, 0xF0, 3, 0x41, 0x42, 0xF7})},
      {"sysex bytes without F0 left out, deltas of inner bytes go to the next event",
       {ev(4, 0xF0, 0x41), ev(0, 0xF0, 0xF0), ev(2, 0xF0, 0x99), ev(0, 0xF0, 0xF7),
        ev(1, 0x90, 1, 1)},
       bytes({4, 0xF0, 2, 0x7F, 0xF7, 3, 0x90, 1, 1})},
      {"delta beyond 28 bits carried to the next event",
       {ev(0x10000005, 0x90, 1, 1), ev(0, 0x90, 2, 2)},
       bytes({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 1, 6, 2, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.file("mended.mid");
    ASSERT_EQ(writeEvents(path, c.in), 0);
    // The bodies in the table leave out the End of Track, which the writer adds when the file is
    // closed.
    EXPECT_EQ(trackBody(path), c.body + endOfTrack());
    // The MTrk length sits at offset 18, after 14 bytes of header chunk and the 4-byte tag. The 4
    // added is the End of Track with its delta: the first case has 7 body bytes, so the field must
    // say 11.
    EXPECT_EQ(readBytes(path).substr(18, 4), be32(static_cast<std::uint32_t>(c.body.size() + 4)));
  }
}

TEST_F(SmfTest, WritesAcrossManyCallsAsOneTrack) {
  const std::string path = dir_.file("calls.mid");
  const std::vector<MidiEvent> stream = generatedStream(5000, 11);
  SmfHandle handle = 0;
  std::uint16_t format = 0;
  ASSERT_EQ(files_.OPENSMF(&handle, path.c_str(), &format, 'w'), 0);
  // A handle opened for writing reports resolution 0, although the file will be written with 480.
  EXPECT_EQ(files_.GETSMFRESOLUTION(handle), 0);
  // Odd pieces: sysex runs are split across calls.
  for (std::size_t at = 0; at < stream.size(); at += 333) {
    // 5000 events make 15 pieces of 333 and a last one of 5; the minimum keeps that last call
    // inside the stream.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(333, stream.size() - at));
    EXPECT_EQ(files_.WRITESMF(handle, 0, stream.data() + at, n), n);
  }
  ASSERT_EQ(files_.CLOSESMF(&handle), 0);
  // A piece border must not close an open sysex or restart the delta count, since either would
  // change the stream read back.
  EXPECT_EQ(readEvents(path), stream);
}

// Decoding of byte images: what a track yields.
TEST_F(SmfTest, ReadsTrackContent) {
  // Here tracks is what OPENSMF returns and division is what GETSMFRESOLUTION reports, which for
  // time-code files is a converted value and not the header field.
  struct Case {
    const char* what;
    Bytes file;
    int tracks;
    std::uint16_t division;
    std::vector<MidiEvent> events;
  };
  // The second note has no status byte and relies on running status. The last delta takes two
  // bytes: 0x81 0x00 is 1 * 128 + 0 = 0x80.
  const Bytes notes = bytes({0x00, 0x90, 60, 100, 0x60, 62, 100, 0x81, 0x00, 0x80, 60, 0});
  const std::vector<MidiEvent> noteEvents = {ev(0, 0x90, 60, 100), ev(0x60, 0x90, 62, 100),
                                             ev(0x80, 0x80, 60, 0)};
  // Skipped events still pass on their time: meta deltas 5 and 7 plus 1 give 13. Time code is
  // turned into ticks per quarter note of half a second: 0xE728 is -25 and 40, so 25 * 40 / 2 =
  // 500; 0xE350 is -29 and 80, where 29 stands for 29.97, so 29.97 * 80 / 2 = 1198.8, rounded to
  // 1199. An F7 packet continues a sysex that is still open; outside one it is an escape, and is
  // dropped if it holds a channel message or plain data bytes.
  const std::vector<Case> cases = {
      {"running status resolved", header(0, 1, 96) + chunk("MTrk", notes + endOfTrack()), 1, 96,
       noteEvents},
      {"meta events skipped, their delta added",
       header(0, 1, 480) + chunk("MTrk", bytes({5, 0xFF, 0x03, 2, 'h', 'i', 7, 0xFF, 0x58, 4, 4, 2,
                                                24, 8, 1, 0xC2, 9}) +
                                             endOfTrack()),
       1,
       480,
       {ev(13, 0xC2, 9)}},
      {"set tempo as a tempo record",
       header(0, 1, 480) +
           chunk("MTrk", bytes({3, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20}) + endOfTrack()),
       1,
       480,
       {ev(3, 0x00, 0x07, 0xA1, 0x20)}},
      {"sysex one record per byte, continued by F7 packets",
       header(0, 1, 480) +
           chunk("MTrk", bytes({2, 0xF0, 2, 0x43, 0x12, 4, 0xF7, 2, 0x00, 0xF7, 0, 0x90, 1, 2}) +
                             endOfTrack()),
       1,
       480,
       {ev(2, 0xF0, 0xF0), ev(0, 0xF0, 0x43), ev(0, 0xF0, 0x12), ev(4, 0xF0, 0x00),
        ev(0, 0xF0, 0xF7), ev(0, 0x90, 1, 2)}},
      {"escaped messages outside sysex",
       header(0, 1, 480) +
           chunk("MTrk", bytes({1, 0xF7, 1, 0xF8, 2, 0xF7, 2, 0xF3, 4, 0, 0xF7, 3, 1,
                                2, 3,    1, 0xF7, 4, 0x90, 1, 2,    3, 0, 0x90, 5, 6}) +
                             endOfTrack()),
       1,
       480,
       {ev(1, 0xF8), ev(2, 0xF3, 4), ev(1, 0x90, 5, 6)}},
      {"format 1 reads the second track, skipping unknown chunks",
       header(1, 2, 240) + chunk("MTrk", bytes({0, 0xFF, 0x51, 3, 1, 2, 3}) + endOfTrack()) +
           chunk("XFIH", bytes({1, 2, 3})) + chunk("MTrk", notes + endOfTrack()),
       2, 240, noteEvents},
      {"format 2 is reported as 1",
       header(2, 2, 240) + chunk("MTrk", endOfTrack()) + chunk("MTrk", notes + endOfTrack()), 2,
       240, noteEvents},
      {"format 1 with one track reads nothing",
       header(1, 1, 480) + chunk("MTrk", notes + endOfTrack()),
       1,
       480,
       {}},
      {"time-code division: 25 frames of 40 ticks",
       header(0, 1, 0xE728) + chunk("MTrk", notes + endOfTrack()), 1, 500, noteEvents},
      {"time-code division: 29.97 frames of 80 ticks",
       header(0, 1, 0xE350) + chunk("MTrk", notes + endOfTrack()), 1, 1199, noteEvents},
      {"nothing after End of Track",
       header(0, 1, 480) + chunk("MTrk", endOfTrack() + notes),
       1,
       480,
       {}},
      {"no End of Track: the chunk's end ends it", header(0, 1, 480) + chunk("MTrk", notes), 1, 480,
       noteEvents},
      {"longer header chunk",
       chunk("MThd", bytes({0, 0, 0, 1, 1, 0xE0, 9, 9})) + chunk("MTrk", notes), 1, 480,
       noteEvents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.file("image.mid");
    writeBytes(path, c.file);
    SmfHandle handle = 0;
    std::uint16_t format = 0;
    // This first open checks the header values alone. It is closed again before readEvents opens
    // the file for its content.
    ASSERT_EQ(files_.OPENSMF(&handle, path.c_str(), &format, 'r'), c.tracks);
    EXPECT_EQ(files_.GETSMFRESOLUTION(handle), c.division);
    EXPECT_EQ(files_.CLOSESMF(&handle), 0);
    // A window of two records makes the longer results cross window edges as well.
    EXPECT_EQ(readEvents(path, 2), c.events);
  }
}

TEST_F(SmfTest, HandlesAreCheckedAndNotReused) {
  const std::string path = dir_.file("h.mid");
  ASSERT_EQ(writeEvents(path, {ev(0, 0x90, 1, 1)}), 0);
  SmfHandle first = 0;
  std::uint16_t format = 0;
  ASSERT_EQ(files_.OPENSMF(&first, path.c_str(), &format, 'r'), 1);
  // CLOSESMF zeroes first, so the old value is saved to try it again after the close.
  const SmfHandle stale = first;
  ASSERT_EQ(files_.CLOSESMF(&first), 0);
  SmfHandle second = 0;
  ASSERT_EQ(files_.OPENSMF(&second, path.c_str(), &format, 'r'), 1);
  // Were the number given out again, a caller holding the old handle would silently act on the new
  // file.
  EXPECT_NE(second, stale);

  MidiEvent out[4];
  for (SmfHandle bad : {stale, SmfHandle{12345}, SmfHandle{0}, SmfHandle{0xFFFFFFFF}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(files_.READSMF(bad, 0, out, 4), 0u);
    EXPECT_EQ(files_.WRITESMF(bad, 0, out, 4), 0u);
    EXPECT_EQ(files_.GETSMFRESOLUTION(bad), 0);
    // These two calls return nothing to compare; the read from second after the loop shows that
    // they did not disturb the live handle.
    files_.SUSPENDSMF(bad);
    files_.REWINDSMF(bad);
    // Open and close take a pointer and may change the handle, so they get a copy and bad keeps
    // its value for the comparison.
    SmfHandle copy = bad;
    EXPECT_EQ(files_.OPENSMF(&copy, nullptr, &format, 'r'), -1);
    // Closing handle 0 counts as success with nothing to do, which lets cleanup code close a
    // handle that was never opened. Other unknown handles give -1.
    EXPECT_EQ(files_.CLOSESMF(&copy), bad == 0 ? 0 : -1);
  }
  EXPECT_EQ(files_.READSMF(second, 0, out, 4), 1u);
  EXPECT_EQ(files_.OPENSMF(&second, path.c_str(), &format, 'x'), -1);
}

TEST_F(SmfTest, ReadOfSuspendedFileNeedsReopenAndFailsWhenFileIsGone) {
  const std::string path = dir_.file("gone.mid");
  ASSERT_EQ(writeEvents(path, {ev(0, 0x90, 1, 1), ev(0, 0x90, 2, 2)}), 0);
  SmfHandle handle = 0;
  std::uint16_t format = 0;
  ASSERT_EQ(files_.OPENSMF(&handle, path.c_str(), &format, 'r'), 1);
  MidiEvent out[4];
  // Just one of the two events is taken, so the 0 from the suspended read below cannot be mistaken
  // for the end of the track.
  ASSERT_EQ(files_.READSMF(handle, 0, out, 1), 1u);
  files_.SUSPENDSMF(handle);
  EXPECT_EQ(files_.READSMF(handle, 0, out, 4), 0u);
  std::filesystem::remove(path);
  const SmfHandle kept = handle;
  EXPECT_EQ(files_.OPENSMF(&handle, nullptr, &format, 'r'), -1);
  // A failed reopen keeps the handle, unlike a failed open by path, which zeroes it. The caller
  // still owns it and has to close it.
  EXPECT_EQ(handle, kept);
  EXPECT_EQ(files_.CLOSESMF(&handle), 0);
}

TEST_F(SmfTest, OpenForReadRefusesWhatIsNotASongAndSaysWhy) {
  const std::string folder = dir_.file("folder.mid");
  std::filesystem::create_directory(folder);
  const std::string fifo = dir_.file("pipe.mid");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening must not wait for one
  const std::string text = dir_.file("text.mid"), format3 = dir_.file("format3.mid");
  const std::string division = dir_.file("division.mid"), noTrack = dir_.file("notrack.mid");
  const std::string shortHeader = dir_.file("short.mid");
  writeBytes(text, "just some text, long enough");
  writeBytes(format3, header(3, 1, 480) + chunk("MTrk", endOfTrack()));
  // Division 0 would mean no ticks in a quarter note, so no time could be derived from the deltas.
  writeBytes(division, header(0, 1, 0) + chunk("MTrk", endOfTrack()));
  writeBytes(noTrack, header(0, 1, 480) + chunk("XFIH", endOfTrack()));
  // 10 of the 14 header bytes: the tag and length are there, but the data ends after the format
  // field.
  writeBytes(shortHeader, header(0, 1, 480).substr(0, 10));
  // A path that runs through a plain file, such as text.mid/x.mid, counts as not found, just like
  // a missing folder. The others get past the lookup and are refused by file type first, then by
  // content.
  const struct {
    std::string path;
    SmfProblem why;
  } cases[] = {
      {dir_.file("missing.mid"), SmfProblem::NotFound},
      {dir_.file("missing/x.mid"), SmfProblem::NotFound},
      {text + "/x.mid", SmfProblem::NotFound},
      {folder, SmfProblem::NotRegular},
      {"/dev/zero", SmfProblem::NotRegular},
      {fifo, SmfProblem::NotRegular},
      {text, SmfProblem::NotSmf},
      {shortHeader, SmfProblem::NotSmf},
      {format3, SmfProblem::Format},
      {division, SmfProblem::Division},
      {noTrack, SmfProblem::NoTrack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // 77 and 5 are markers that tell the two outputs apart: a failed open sets the handle to 0 but
    // leaves format untouched.
    SmfHandle handle = 77;
    std::uint16_t format = 5;
    EXPECT_EQ(files_.OPENSMF(&handle, c.path.c_str(), &format, 'r'), -1);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(format, 5);
    EXPECT_EQ(files_.lastProblem(), c.why);
  }
  SmfHandle handle = 0;
  std::uint16_t format = 0;
  writeEvents(dir_.file("good.mid"), {ev(0, 0x90, 60, 1)});
  EXPECT_EQ(files_.OPENSMF(&handle, dir_.file("good.mid").c_str(), &format, 'r'), 1);
  // lastProblem speaks of the latest open, so a success has to clear the reason left by the last
  // case of the loop.
  EXPECT_EQ(files_.lastProblem(), SmfProblem::None);
  files_.CLOSESMF(&handle);
}

TEST_F(SmfTest, FailedCreateLeavesNothingAndSaysWhy) {
  const std::string notAFolder = dir_.file("plain");
  writeBytes(notAFolder, "x");
  const std::string loop = dir_.file("loop.mid"), toFolder = dir_.file("tofolder.mid");
  const std::string toMissing = dir_.file("tomissing.mid");
  // The link names itself, so following it never reaches a file.
  std::filesystem::create_symlink("loop.mid", loop);
  std::filesystem::create_directory_symlink(dir_.path(), toFolder);
  // A dangling link is not an error in itself; this one fails because the folder its target would
  // lie in does not exist.
  std::filesystem::create_symlink("no/such/x.mid", toMissing);
  const struct {
    std::string path;
    SmfProblem why;
  } cases[] = {
      {notAFolder + "/out.mid", SmfProblem::FolderMissing},
      {dir_.file("no/such/dir.mid"), SmfProblem::FolderMissing},
      {"", SmfProblem::FolderMissing},
      {"/dev/full", SmfProblem::NotRegularTarget},
      {dir_.path() + "/", SmfProblem::IsFolder},
      {dir_.path(), SmfProblem::IsFolder},
      {toFolder, SmfProblem::IsFolder},
      {toMissing, SmfProblem::FolderMissing},
      {loop, SmfProblem::LinkLoop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SmfHandle handle = 0;
    std::uint16_t format = 0;
    // The check made ahead of a save and the real open must give the same reason, or a caller
    // could be told that a target is fine and then have the save refused.
    EXPECT_EQ(checkSmfTarget(c.path), c.why);
    EXPECT_EQ(files_.OPENSMF(&handle, c.path.c_str(), &format, 'w'), -1);
    EXPECT_EQ(files_.lastProblem(), c.why);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(files_.CLOSESMF(&handle), 0);
  }
  // A new name in an existing folder and an existing plain file are both accepted, so the check
  // does not simply refuse whatever it is given.
  EXPECT_EQ(checkSmfTarget(dir_.file("new.mid")), SmfProblem::None);
  EXPECT_EQ(checkSmfTarget(notAFolder), SmfProblem::None);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  // A save puts a new file in place of its target, which with enough rights could replace a device
  // node. The device must still be a character device after the refused open.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(SmfTest, ReadOnlyFolderRefusesTheSave) {
  const std::string target = dir_.file("song.mid");
  writeBytes(target, "old");
  ::chmod(dir_.path().c_str(), 0555);
  // Root passes the access check whatever the mode says, so the refusal could not be provoked
  // there and the test is skipped.
  if (::access(dir_.path().c_str(), W_OK) == 0)
    GTEST_SKIP() << "running with rights that ignore folder modes";
  SmfHandle handle = 0;
  std::uint16_t format = 0;
  // The old file's own mode is not what blocks the save: the folder must take a temporary file and
  // the replacement, so its mode decides.
  EXPECT_EQ(checkSmfTarget(target), SmfProblem::FolderNotWritable);
  EXPECT_EQ(files_.OPENSMF(&handle, target.c_str(), &format, 'w'), -1);
  EXPECT_EQ(files_.lastProblem(), SmfProblem::FolderNotWritable);
  EXPECT_EQ(readBytes(target), "old");
}

// A save to a symbolic link replaces the file it points to (through a chain of
// links, relative and absolute) and keeps the links; a dangling link creates
// its target.
TEST_F(SmfTest, SaveThroughALinkReplacesItsTarget) {
  std::filesystem::create_directory(dir_.file("songs"));
  const std::string real = dir_.file("songs/real.mid");
  writeBytes(real, "old");
  // A relative target counts from the folder that holds the link, not from the working directory.
  // The second link is absolute and points to the first, which makes a chain of two.
  std::filesystem::create_symlink("songs/real.mid", dir_.file("first.mid"));
  std::filesystem::create_symlink(dir_.file("first.mid"), dir_.file("second.mid"));
  std::filesystem::create_symlink("later.mid", dir_.file("songs/dangling.mid"));
  const std::vector<MidiEvent> song = {ev(0, 0x90, 60, 100), ev(96, 0x80, 60, 0)};
  for (const char* link : {"first.mid", "second.mid"}) {
    SCOPED_TRACE(link);
    ASSERT_EQ(writeEvents(dir_.file(link), song), 0);
    EXPECT_EQ(readEvents(real), song);
    // Replacing the name that was passed in, instead of the resolved one, would turn the link into
    // a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.file(link)));
  }
  ASSERT_EQ(writeEvents(dir_.file("songs/dangling.mid"), song), 0);
  EXPECT_EQ(readEvents(dir_.file("songs/later.mid")), song);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("songs/dangling.mid")));
  // Nothing else was left in either folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("songs")),
                          std::filesystem::directory_iterator()),
            3);
}

TEST_F(SmfTest, WrittenDivisionIsTheOneSet) {
  const struct {
    int set;  // -1: not set
    // 0 and values with the top bit set, which mark time code in the header, are not taken and
    // leave the default 480. 1920 is taken as it is.
    int written;
  } cases[] = {{-1, 480}, {96, 96}, {960, 960}, {1920, 1920}, {0, 480}, {0xE728, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    const std::string path = dir_.file("div.mid");
    SmfHandle handle = 0;
    std::uint16_t format = 0;
    ASSERT_EQ(files_.OPENSMF(&handle, path.c_str(), &format, 'w'), 0);
    // Set between open and close, with no events written, so the header is the one place where the
    // value can show.
    if (c.set >= 0) files_.SETSMFRESOLUTION(handle, static_cast<std::uint16_t>(c.set));
    ASSERT_EQ(files_.CLOSESMF(&handle), 0);
    EXPECT_EQ(readBytes(path), header(0, 1, c.written) + chunk("MTrk", endOfTrack()));
  }
}

// Meant for the child process of a death test: the ignored signal and the size limit hold for the
// whole process and would spoil later tests if set in the parent. The result travels in the exit
// code, 0 meaning that the save failed as it should.
[[noreturn]] void saveWithFileSizeLimit(const std::string& target, std::uint32_t events) {
  // By default SIGXFSZ ends the process when a file passes the limit. Ignored, it lets the write
  // return an error that the writer has to handle.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = 64;
  limit.rlim_max = 64;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const std::vector<MidiEvent> stream = generatedStream(events, 5);
  std::exit(writeEvents(target, stream) == -1 ? 0 : 1);
}

// A write that fails part way (file size limit, as a full disk would) makes
// CLOSESMF fail, keeps the old target and removes the temporary file.
TEST_F(SmfTest, WriteFailureKeepsOldTarget) {
  const std::string target = dir_.file("song.mid");
  writeBytes(target, "old content");
  for (std::uint32_t events : {100u, 400000u}) {  // fails at close; fails during WRITESMF
    SCOPED_TRACE(events);
    // The child sets its limits and tries the save, while the parent goes on without them and
    // looks at what is left on disk.
    EXPECT_EXIT(saveWithFileSizeLimit(target, events), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readBytes(target), "old content");
    // One entry, the old target itself, so the temporary file is gone after both kinds of failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST_F(SmfTest, UnfinishedWriteIsDiscarded) {
  const std::string target = dir_.file("song.mid");
  writeBytes(target, "old");
  {
    // A separate SmfFiles in its own scope, so that its destructor runs with the write still open
    // and before the checks below. Without CLOSESMF the written event must not reach the target.
    SmfFiles files;
    SmfHandle handle = 0;
    std::uint16_t format = 0;
    ASSERT_EQ(files.OPENSMF(&handle, target.c_str(), &format, 'w'), 0);
    const MidiEvent note = ev(0, 0x90, 1, 1);
    EXPECT_EQ(files.WRITESMF(handle, 0, &note, 1), 1u);
    EXPECT_EQ(files.WRITESMF(handle, 1, &note, 1), 0u);  // only track 0 is written
  }
  EXPECT_EQ(readBytes(target), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace quavette::kit::testing
