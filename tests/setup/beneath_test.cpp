// Opening below a root: links that lead out are refused by the kernel's
// walk and by ours; links that stay inside are followed by the kernel's.
#include "setup/beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "setup_test_support.hpp"

namespace setup {
namespace {

using namespace test;

TEST(Beneath, LinksOutOfTheRootAreRefused) {
  TempDir tmp;
  const fs::path root = tmp.path() / "root";
  writeFile(root / "dir" / "file", "in");
  writeFile(tmp.path() / "outside", "out");
  fs::create_symlink(tmp.path() / "outside", root / "absolute");
  fs::create_symlink("../outside", root / "climbing");
  fs::create_symlink("dir/file", root / "inside");
  fs::create_directory_symlink(tmp.path(), root / "up");
  fs::create_symlink("/proc/self/environ", root / "environ");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);
  struct Case {
    const char* below;
    bool kernel;  // opens with openat2
    bool walk;    // opens with our walk
  };
  const Case cases[] = {
      {"dir/file", true, true},   {"", true, true},
      {"inside", true, false},    {"absolute", false, false},
      {"climbing", false, false}, {"up/outside", false, false},
      {"environ", false, false},  {"../outside", false, false},
      {"fifo", true, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(static_cast<bool>(openBeneath(root, k.below, O_RDONLY)), k.kernel) << k.below;
    EXPECT_EQ(static_cast<bool>(openBeneathByWalk(root, k.below, O_RDONLY)), k.walk) << k.below;
  }
  // Creating through a dangling link out of the root makes nothing.
  fs::create_symlink(tmp.path() / "made", root / "dangling");
  EXPECT_FALSE(openBeneath(root, "dangling", O_WRONLY | O_CREAT, 0644));
  EXPECT_FALSE(openBeneathByWalk(root, "dangling", O_WRONLY | O_CREAT, 0644));
  EXPECT_FALSE(fs::exists(tmp.path() / "made"));
  // A FIFO opens without waiting, and is no regular file.
  struct stat st {};
  EXPECT_FALSE(openRegularBeneath(root, "fifo", st));
  EXPECT_TRUE(openRegularBeneath(root, "dir/file", st));
  EXPECT_EQ(st.st_size, 2);
  // Folders: one level, below the root only.
  EXPECT_TRUE(makeFolderBeneath(root, "dir/new", 0755));
  EXPECT_FALSE(makeFolderBeneath(root, "up/escaped", 0755));
  EXPECT_FALSE(makeFolderBeneath(root, "", 0755));
  EXPECT_FALSE(fs::exists(tmp.path() / "escaped"));
}

}  // namespace
}  // namespace setup
