// Files that we write, read by readers that are not ours (python3-mido and
// midicsv), and files that mido writes, read by ours. Both sides are put in
// the plain listing of smf_external.py and compared line by line.
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "kit/detail/smf_format.hpp"
#include "smf_test_support.hpp"

namespace quavette::kit::testing {
namespace {

constexpr int kToolMissing = 77;

struct ToolOutput {
  int status = -1;
  std::string text;
};

ToolOutput runTool(const std::string& tool, const std::string& path, int track) {
  const std::string command = "/usr/bin/python3 '" QUAVETTE_SMF_EXTERNAL_SCRIPT "' " + tool + " '" +
                              path + "' " + std::to_string(track);
  ToolOutput out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.text.append(chunk, n);
  const int status = ::pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool toolMissing(const ToolOutput& out) {
  return out.status == kToolMissing || out.status == 127;  // 127: no python3 at all
}

std::string hex(std::uint8_t b) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", b);
  return text;
}

// Our reader's events in the script's listing.
std::string listing(int format, int tracks, int division, const std::vector<MidiEvent>& events) {
  std::ostringstream out;
  out << "header " << format << ' ' << tracks << ' ' << division << '\n';
  std::uint64_t ticks = 0;
  std::string sysex;
  for (const MidiEvent& e : events) {
    ticks += e.time;
    if (e.status == kSysexStatus) {
      if (e.data1 == kSysexStatus) {
        out << ticks << " sysex";
      } else if (e.data1 == detail::kSysexEscape) {
        out << '\n';
      } else {
        out << ' ' << hex(e.data1);
      }
      continue;
    }
    if (e.status == kTempoStatus) {
      out << ticks << " tempo " << ((e.data1 << 16) | (e.data2 << 8) | e.data3) << '\n';
      continue;
    }
    out << ticks << (e.status >= 0xF0 ? " escape " : " ") << hex(e.status);
    const unsigned n = detail::dataBytes(e.status);
    if (n >= 1) out << ' ' << hex(e.data1);
    if (n >= 2) out << ' ' << hex(e.data2);
    out << '\n';
  }
  out << ticks << " end\n";
  return out.str();
}

MidiEvent ev(std::uint32_t time, int status, int d1 = 0, int d2 = 0) {
  return MidiEvent{time, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(d1),
                   static_cast<std::uint8_t>(d2), 0};
}

TEST(SmfExternal, OurFilesReadTheSameByOtherReaders) {
  TempDir dir;
  std::vector<MidiEvent> mended = generatedStream(2000, 21);
  // Records the writer must mend: data above 127, a status below 0x80, a sysex
  // cut short by a note, one left open at the end.
  const std::vector<MidiEvent> odd = {ev(3, 0x90, 200, 255), ev(9, 0x33, 1, 1), ev(0, 0xF0, 0xF0),
                                      ev(0, 0xF0, 0x41),     ev(2, 0x80, 1, 0), ev(1, 0xF0, 0xF0),
                                      ev(0, 0xF0, 0x42)};
  mended.insert(mended.begin() + 1000, odd.begin(), odd.end());
  std::vector<MidiEvent> escapes = generatedStream(500, 4);
  escapes.insert(escapes.begin() + 250, {ev(0, 0xF8), ev(7, 0xF2, 1, 2), ev(0, 0xF1, 0x35)});

  struct Case {
    const char* tool;
    std::vector<MidiEvent> stream;
  };
  // mido cannot read escaped system messages (it takes F7 events as sysex and
  // refuses data bytes above 127); midicsv lists them as packets.
  const std::vector<Case> cases = {{"mido", generatedStream(3000, 9)},
                                   {"mido", mended},
                                   {"midicsv", generatedStream(3000, 9)},
                                   {"midicsv", mended},
                                   {"midicsv", escapes},
                                   {"mido", {}},
                                   {"midicsv", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + std::to_string(c.stream.size()));
    const std::string path = dir.file("ours.mid");
    ASSERT_EQ(writeEvents(path, c.stream), 0);
    const ToolOutput theirs = runTool(c.tool, path, 0);
    if (toolMissing(theirs)) GTEST_SKIP() << c.tool << " is not installed";
    ASSERT_EQ(theirs.status, 0);
    EXPECT_EQ(theirs.text, listing(0, 1, 480, readEvents(path)));
  }
}

TEST(SmfExternal, MidoWrittenFilesReadBackRight) {
  TempDir dir;
  const std::string path = dir.file("mido.mid");
  const ToolOutput written = runTool("mido-write", path, 0);
  if (toolMissing(written)) GTEST_SKIP() << "python3-mido is not installed";
  ASSERT_EQ(written.status, 0);

  SmfFiles files;
  SmfHandle handle = 0;
  std::uint16_t format = 0;
  ASSERT_EQ(files.OPENSMF(&handle, path.c_str(), &format, 'r'), 2);
  EXPECT_EQ(format, 1);
  EXPECT_EQ(files.GETSMFRESOLUTION(handle), 96);
  files.CLOSESMF(&handle);

  const ToolOutput theirs = runTool("mido", path, 1);
  ASSERT_EQ(theirs.status, 0);
  EXPECT_EQ(theirs.text, listing(1, 2, 96, readEvents(path, 100)));
}

}  // namespace
}  // namespace quavette::kit::testing
