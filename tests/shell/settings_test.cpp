#include "shell/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quavette::shell {
namespace {

namespace fs = std::filesystem;

TEST(Settings, LinesReadAsTheProgramReadsThem) {
  struct Case {
    const char* content;
    DeviceIndices expected;
  };
  const Case cases[] = {
      {"2\n0\n", {2, 0}},
      {"", {-1, -1}},
      {"\n5\n", {0, 5}},                  // an empty first line gives 0
      {"3\n", {3, -1}},                   // a missing second line leaves -1
      {"3", {3, -1}},                     // and so does a last line without its end
      {"  +7 devices\n\t-1\n", {7, -1}},  // blanks, sign, digits up to the first other
      {"-0\nx12\n", {0, 0}},
      {"garbage\n\x01\xff\n", {0, 0}},
      {"99999999999999999999\n32768\n", {-1, -1}},  // no index is that large
      {"32767\r\n12\r\n", {32767, 12}},
      {"-5\n-32768\n", {-1, -1}},
      // The optional third line: exact timing on for a number above 0.
      {"2\n0\n1\n", {2, 0, true}},
      {"2\n0\n1", {2, 0, true}},
      {"2\n0\n0\n", {2, 0, false}},
      {"2\n0\n-1\nmore\n", {2, 0, false, "more"}},
      {"\n\n  3 on\n", {0, 0, true}},
      // The optional fourth and fifth lines: the devices' names.
      {"2\n0\n0\nPads:out\nsynth:midi_in 1\n", {2, 0, false, "Pads:out", "synth:midi_in 1"}},
      {"2\n0\n1\n\nSynth\r\n", {2, 0, true, "", "Synth"}},
      {"2\n0\n0\nKeys", {2, 0, false, "Keys", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSettings(c.content), c.expected) << c.content;
}

TEST(Settings, NamesAreWrittenAfterTheIndicesAndReadBack) {
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/quavette_names_" + std::to_string(::getpid()) + ".set";
  const DeviceIndices named{1, 3, false, "Pads:out", "Line\nbreak"};
  ASSERT_TRUE(writeSettings(named, path));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // A line end in a name would shift the lines: it becomes a blank.
  EXPECT_EQ(text.str(), "1\n3\n0\nPads:out\nLine break\n");
  EXPECT_EQ(readSettings(path), (DeviceIndices{1, 3, false, "Pads:out", "Line break"}));
  // A carriage return inside a name read from a file reads as that blank
  // too, so the name written back reads the same (a trailing one is the
  // line end of a file written elsewhere).
  const DeviceIndices read = parseSettings("0\n0\n0\nA\rB\r\nC\r\n");
  EXPECT_EQ(read, (DeviceIndices{0, 0, false, "A B", "C"}));
  ASSERT_TRUE(writeSettings(read, path));
  EXPECT_EQ(readSettings(path), read);
  // Without names and exact timing the file keeps its two lines.
  ASSERT_TRUE(writeSettings(DeviceIndices{1, 3}, path));
  EXPECT_EQ(readSettings(path), (DeviceIndices{1, 3}));
  std::remove(path.c_str());
}

TEST(Settings, OnlyTheFirst99CharactersOfALineCount) {
  const std::string line = std::string(98, ' ') + "45\n6\n";  // "4" is the 99th character
  EXPECT_EQ(parseSettings(line), (DeviceIndices{4, 6}));
  // A long first line does not spill into the second.
  EXPECT_EQ(parseSettings(std::string(300, '1').substr(0, 2) + std::string(200, 'x') + "\n8\n"),
            (DeviceIndices{11, 8}));
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quavette_settings_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "quavette.set").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string contents() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int entries() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++n;
    return n;
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(SettingsFile, MissingDirectoryOrFifoReadsAsNoChoice) {
  EXPECT_EQ(readSettings(path_), (DeviceIndices{-1, -1}));
  fs::create_directory(path_);
  EXPECT_EQ(readSettings(path_), (DeviceIndices{-1, -1}));
  fs::remove(path_);
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(readSettings(path_), (DeviceIndices{-1, -1}));  // and does not hang
}

TEST_F(SettingsFile, WriteReplacesTheFileWhole) {
  { std::ofstream(path_) << "garbage that is longer than the new file\n1\n"; }
  ASSERT_TRUE(writeSettings({2, -1}, path_));
  EXPECT_EQ(contents(), "2\n-1\n");
  EXPECT_EQ(readSettings(path_), (DeviceIndices{2, -1}));
  EXPECT_EQ(entries(), 1);  // no temporary file is left behind
  ASSERT_TRUE(writeSettings({-1, 32767}, path_));
  EXPECT_EQ(contents(), "-1\n32767\n");
  ASSERT_TRUE(writeSettings({-1, 32767, true}, path_));  // the third line only when on
  EXPECT_EQ(contents(), "-1\n32767\n1\n");
  EXPECT_EQ(readSettings(path_), (DeviceIndices{-1, 32767, true}));
}

TEST_F(SettingsFile, WriteLeavesADirectoryOrFifoUnderTheNameAlone) {
  fs::create_directory(path_);
  EXPECT_FALSE(writeSettings({1, 1}, path_));
  EXPECT_TRUE(fs::is_directory(path_));
  fs::remove(path_);
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_FALSE(writeSettings({1, 1}, path_));
  EXPECT_TRUE(fs::is_fifo(path_));
  EXPECT_EQ(entries(), 1);
}

TEST_F(SettingsFile, WriteIntoAMissingDirectoryFails) {
  EXPECT_FALSE(writeSettings({1, 1}, (dir_ / "gone" / "quavette.set").string()));
}

TEST_F(SettingsFile, AHugeFileIsReadOnlyAtItsStart) {
  {
    std::ofstream out(path_);
    out << "4\n5\n" << std::string(10 * kMaxSettingsBytes, '9');
  }
  EXPECT_EQ(readSettings(path_), (DeviceIndices{4, 5}));
}

}  // namespace
}  // namespace quavette::shell
