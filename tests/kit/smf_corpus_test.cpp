// Malformed files: every file of the corpus opens or fails as expected.txt
// says and reads to a clean end, within the file and in a bounded number of
// reads.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "smf_test_support.hpp"

namespace quavette::kit::testing {
namespace {

struct Expected {
  int opened;
  std::size_t events;
};

std::map<std::string, Expected> loadExpectations() {
  std::map<std::string, Expected> out;
  std::ifstream in(std::string(QUAVETTE_SMF_CORPUS) + "/expected.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    Expected e{};
    fields >> name >> e.opened >> e.events;
    out[name] = e;
  }
  return out;
}

// Opens and reads like the program: the track that the format names, windows
// until a read returns 0. Stops (and fails the test) if the reads never end.
std::pair<int, std::size_t> openAndRead(const std::string& path, std::uint32_t window) {
  SmfFiles files;
  SmfHandle handle = 0;
  std::uint16_t track = 0;
  const int opened = files.OPENSMF(&handle, path.c_str(), &track, 'r');
  std::size_t events = 0;
  if (opened >= 0) {
    std::vector<MidiEvent> buffer(window);
    for (int reads = 0;; ++reads) {
      if (reads > 100000) {
        ADD_FAILURE() << "reads do not end";
        break;
      }
      const std::uint32_t n = files.READSMF(handle, track, buffer.data(), window);
      if (n == 0) break;
      EXPECT_LE(n, window);
      events += n;
    }
    EXPECT_EQ(files.CLOSESMF(&handle), 0);
  } else {
    EXPECT_EQ(handle, 0u);
  }
  return {opened, events};
}

TEST(SmfCorpus, EveryFileGivesItsCleanResult) {
  const auto expectations = loadExpectations();
  ASSERT_FALSE(expectations.empty());
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUAVETTE_SMF_CORPUS)) {
    if (entry.path().extension() != ".mid") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const auto it = expectations.find(name);
    ASSERT_NE(it, expectations.end()) << "no line in expected.txt";
    ++seen;
    for (std::uint32_t window : {1u, 3u, 32768u}) {
      const auto [opened, events] = openAndRead(entry.path().string(), window);
      EXPECT_EQ(opened, it->second.opened);
      EXPECT_EQ(events, it->second.events) << "window " << window;
    }
  }
  EXPECT_EQ(seen, expectations.size());
}

// Hundreds of megabytes: a sparse file whose huge unknown chunk is passed over
// and whose track declares 4 GiB that the file does not hold; reading stops at
// the End of Track without touching the 300 MB after it.
TEST(SmfCorpus, HugeFilesOpenAndEndWithoutReadingThemWhole) {
  TempDir dir;
  const std::string path = dir.file("huge.mid");
  constexpr std::uint32_t kJunk = 400u * 1024 * 1024;
  const Bytes notes = bytes({0x00, 0x90, 60, 100, 0x60, 62, 100}) + endOfTrack();
  {
    std::ofstream out(path, std::ios::binary);
    out << header(0, 1, 480) << "JUNK" << be32(kJunk);
  }
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const Bytes tail = Bytes("MTrk", 4) + be32(0xFFFFFFFF) + notes;
  const auto at = static_cast<off_t>(14 + 8 + kJunk);
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), at), static_cast<ssize_t>(tail.size()));
  ASSERT_EQ(::ftruncate(fd, at + 300L * 1024 * 1024), 0);
  ::close(fd);
  const auto [opened, events] = openAndRead(path, 32768);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(events, 2u);
}

}  // namespace
}  // namespace quavette::kit::testing
