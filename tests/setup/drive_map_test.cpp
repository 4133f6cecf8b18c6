// DOS paths onto the mapped host folders.
#include "setup/drive_map.hpp"

#include <gtest/gtest.h>

#include "setup_test_support.hpp"

namespace setup {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// C: holds Windows/system in mixed case, A: is empty and current. Letters are mapped in either
// case.
class DriveMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = tmp_.path() / "c";
    a_ = tmp_.path() / "a";
    // Lets DOS names in capitals be matched against existing folders spelled differently.
    fs::create_directories(c_ / "Windows" / "system");
    fs::create_directories(a_);
    drives_.map('c', c_);
    drives_.map('A', a_);
    drives_.setCurrentDrive('A');
  }
  using path = std::filesystem::path;
  TempDir tmp_;
  path c_, a_;
  DriveMap drives_;
};

TEST_F(DriveMapTest, Resolves) {
  struct Row {
    const char* dos;
    path expected;  // relative to c_ unless marked
  };
  const Row rows[] = {
      {"C:\\WINDOWS\\SYSTEM\\X.DLL", "Windows/system/X.DLL"},  // existing names found without case
      {"c:\\windows", "Windows"},
      {"C:", ""},
      {"C:\\", ""},
      {"C:NEW\\FILE", "NEW/FILE"},
      {"C:\\..\\..\\..\\ETC\\PASSWD", "ETC/PASSWD"},  // ".." stops at the root
      {"C:\\WINDOWS\\..\\..\\X", "X"},
      {"C:/etc/passwd", "etc/passwd"},
      {"C:\\.\\WINDOWS\\.\\", "Windows"},
  };
  for (const auto& r : rows) {
    auto got = drives_.resolve(r.dos);
    ASSERT_TRUE(got) << r.dos;
    // c_ joined with an empty path would end in a slash and compare unequal, so the root rows use
    // c_ itself.
    const path want = r.expected.empty() ? c_ : c_ / r.expected;
    EXPECT_EQ(got->lexically_normal(), want.lexically_normal()) << r.dos;
  }
}

// A host path such as /etc/passwd is just a path below A:.
TEST_F(DriveMapTest, PathsWithoutDriveBelongToTheCurrentDrive) {
  EXPECT_EQ(*drives_.resolve("/etc/passwd"), a_ / "etc" / "passwd");
  EXPECT_EQ(*drives_.resolve("README"), a_ / "README");
  EXPECT_EQ(*drives_.resolve("..\\..\\x"), a_ / "x");
}

TEST_F(DriveMapTest, UnmappedDriveAndNulHaveNoHostPath) {
  EXPECT_FALSE(drives_.resolve("Q:\\X"));
  // The explicit length of 6 keeps the NUL and the B after it; a plain literal would end at
  // "C:\A".
  EXPECT_FALSE(drives_.resolve(std::string("C:\\A\0B", 6)));
  EXPECT_FALSE(drives_.freeSpace('Q'));
}

TEST_F(DriveMapTest, FreeSpaceFromTheHostUnlessPinned) {
  EXPECT_TRUE(drives_.freeSpace('C'));
  // Pinned as 'c', read as 'C': both name one drive.
  drives_.pinFreeSpace('c', 12);
  EXPECT_EQ(drives_.freeSpace('C'), 12u);
  EXPECT_EQ(drives_.letters(), "AC");
}

}  // namespace
}  // namespace setup
