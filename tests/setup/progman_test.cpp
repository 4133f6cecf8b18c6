// The desktop Program Manager: commands parsed, refused, and carried out as
// freedesktop menu files.
#include "setup/progman_desktop.hpp"

#include <gtest/gtest.h>

#include "setup_test_support.hpp"

namespace setup {
namespace {

using namespace test;

// Each row is a whole command string. A command needs its brackets, a name and closed parentheses.
// Quotes protect a comma, so "My, App" stays one argument, and an empty argument between commas is
// kept as an empty string.
TEST(ProgmanParse, Commands) {
  struct Row {
    const char* text;
    bool ok;
    std::vector<std::string> args;  // of the first command
  };
  const Row rows[] = {
      {"[CreateGroup(Tools,C:\\WINDOWS\\TOOLS.GRP)]\r\n",
       true,
       {"Tools", "C:\\WINDOWS\\TOOLS.GRP"}},
      {"[AddItem(C:\\APP\\A.EXE,\"My, App\",,0)]\r\n",
       true,
       {"C:\\APP\\A.EXE", "My, App", "", "0"}},
      {"[AddItem(x)][AddItem(y)]", true, {"x"}},
      {"", false, {}},
      {"CreateGroup(x)", false, {}},
      {"[CreateGroup(x]", false, {}},
      {"[CreateGroup(x)", false, {}},
      {"[AddItem(a,\"unbalanced)]", false, {}},
      {"[AddItem(a,\"ti\"tle\",,0)]", false, {}},  // a quote in the title
      {"[AddItem(a,ab\"c\",,0)]", false, {}},      // a quote after the start
      {"[AddItem(a,\"x\"y,,0)]", false, {}},       // text after the closing quote
      {"[AddItem(a,\"\",,0)]", true, {"a", "", "", "0"}},
      {"[AddItem(a(b))]", false, {}},
      {"[CreateGroup(a\nb)]", false, {}},
      {"[(x)]", false, {}},
  };
  for (const auto& r : rows) {
    std::vector<DesktopProgman::Command> cmds;
    EXPECT_EQ(DesktopProgman::parse(r.text, cmds), r.ok) << r.text;
    if (r.ok) {
      // Guards cmds[0] below: if an accepted row yields no command, the test ends here instead of
      // reading past an empty vector. Arguments are compared only for accepted rows, so nothing is
      // said about the vector after a refusal.
      ASSERT_FALSE(cmds.empty());
      EXPECT_EQ(cmds[0].args, r.args) << r.text;
    }
  }
}

class DesktopProgmanTest : public ::testing::Test {
 protected:
  // Drive C is a folder inside the temporary one. WINDOWS and APP are made beforehand because
  // CreateGroup refuses a group file whose folder is missing.
  DesktopProgmanTest() {
    fs::create_directories(c() / "WINDOWS");
    fs::create_directories(c() / "APP");
    drives_.map('C', c());
  }
  fs::path c() const { return tmp_.path() / "c"; }
  // Menu files go below the temporary folder too, so a test run leaves the user's own menus alone.
  DesktopDirs dirs() const { return {tmp_.path() / "data", tmp_.path() / "config"}; }

  TempDir tmp_;
  DriveMap drives_;
};

TEST_F(DesktopProgmanTest, GroupAndItemBecomeMenuFiles) {
  DesktopProgman pm(drives_, dirs());
  ASSERT_TRUE(pm.connect("Progman", "Progman"));
  EXPECT_TRUE(pm.execute("[CreateGroup(My Tools,C:\\WINDOWS\\TOOLS.GRP)]\r\n"));
  // The item follows its group and joins it without naming it: the group's my-tools appears in the
  // item's file name and category. File names are reduced to lower-case words joined by hyphens,
  // so "Run 100%" becomes run-100, while the Name line keeps the title as given.
  EXPECT_TRUE(pm.execute("[AddItem(C:\\APP\\A$B.EXE,\"Run 100%\",,0)]\r\n"));
  EXPECT_TRUE(fs::exists(c() / "WINDOWS" / "TOOLS.GRP"));
  const std::string directory =
      readFile(tmp_.path() / "data" / "desktop-directories" / "setup-my-tools.directory");
  EXPECT_NE(directory.find("Name=My Tools\n"), std::string::npos);
  const std::string menu =
      readFile(tmp_.path() / "config" / "menus" / "applications-merged" / "setup-my-tools.menu");
  EXPECT_NE(menu.find("<Category>X-Setup-my-tools</Category>"), std::string::npos);
  const std::string entry =
      readFile(tmp_.path() / "data" / "applications" / "setup-my-tools-run-100.desktop");
  EXPECT_NE(entry.find("Name=Run 100%\n"), std::string::npos);
  // Exec quoting: $ escaped inside the quotes, then the value's backslash doubled.
  EXPECT_NE(entry.find("Exec=\"" + (c() / "APP").string() + "/A\\\\$B.EXE\"\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("Categories=X-Setup-my-tools;\n"), std::string::npos);
}

TEST_F(DesktopProgmanTest, NamesNeverChooseWhereFilesLand) {
  DesktopProgman pm(drives_, dirs());
  ASSERT_TRUE(pm.connect("Progman", "Progman"));
  EXPECT_TRUE(pm.execute("[CreateGroup(../../evil,C:\\..\\..\\EVIL.GRP)]\r\n"));
  EXPECT_TRUE(pm.execute("[AddItem(C:\\APP\\X,\"../../../x\",,0)]\r\n"));
  // Looks at every path created, drive and menu folders alike. The names shrink to evil and x,
  // giving setup-evil-x.desktop.
  for (const auto& f : tree(tmp_.path())) EXPECT_EQ(f.find(".."), std::string::npos) << f;
  EXPECT_TRUE(fs::exists(c() / "EVIL.GRP"));  // ".." stopped at the drive's root
  EXPECT_TRUE(fs::exists(tmp_.path() / "data" / "applications" / "setup-evil-x.desktop"));
}

TEST_F(DesktopProgmanTest, RefusesWhatItCannotParseOrCarryOut) {
  DesktopProgman pm(drives_, dirs());
  ASSERT_TRUE(pm.connect("Progman", "Progman"));
  EXPECT_FALSE(pm.execute("[CreateGroup(A,B,C:\\WINDOWS\\X.GRP)]\r\n"));  // a comma in the name
  // Well formed, so it gets through parsing; it is refused because no such command exists.
  EXPECT_FALSE(pm.execute("[Reboot()]\r\n"));
  EXPECT_FALSE(pm.execute("[CreateGroup(A,Q:\\X.GRP)]\r\n"));  // no such drive
  // The drive is mapped but the folder is absent, and it is not created on the way.
  EXPECT_FALSE(pm.execute("[CreateGroup(A,C:\\NO\\DIR\\X.GRP)]\r\n"));
  EXPECT_FALSE(pm.execute("[AddItem(Q:\\X.EXE)]\r\n"));
}

TEST_F(DesktopProgmanTest, UnreachableWhenItCannotWriteItsFolders) {
  // A plain file where a parent folder is needed makes creating the folders fail even for root,
  // which removing write permission would not.
  writeFile(tmp_.path() / "file", "");
  DesktopProgman pm(drives_, {tmp_.path() / "file" / "data", tmp_.path() / "config"});
  EXPECT_FALSE(pm.connect("Progman", "Progman"));
  DesktopProgman other(drives_, dirs());
  // The folders are usable this time, so the refusal comes from the service name alone.
  EXPECT_FALSE(other.connect("Other", "Progman"));
}

}  // namespace
}  // namespace setup
