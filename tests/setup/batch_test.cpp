// setup --batch end to end: the program itself over a temporary drive map.
#include <gtest/gtest.h>

#include "batch_support.hpp"

namespace setup {
namespace {

using namespace test;

const std::string kHead =
    crlf({"[INFORMATION]", "TITLE=App", "SUBTITLE=An application", "VERSION=2.1", "AUTHOR=Ann",
          "COPYRIGHT=1995", "[DISKS]", "DSK=1", "[ORIGIN]", "ODSK=A", "OPAT=", "[DESTINATION]",
          "DDSK=C", "DPAT=\\APP"});
const std::string kGroup = crlf({"[GROUP]", "NUM=1", "1=App,APP.GRP"});
const std::string kReadme = crlf({"[FILES]", "NUM=1", "1=1,README.TXT,%1"});
const std::string kStart =
    lines({"App v 2.1", "An application", "(c)1995 by Ann", "", "Installation of App starting"});

class BatchTest : public BatchFixture {
 protected:
  void distribution(const std::string& body) {
    writeFile(dist() / "SETUP.INS", kHead + body);
    writeFile(dist() / "DISK.001", "");
    writeFile(dist() / "README.TXT", "Read me.\n");
  }
  std::string record(const fs::path& dir) { return readFile(dir / "UNSETUP.INS"); }
};

// The first installation into a new C:\APP with README.TXT and APP.GRP.
TEST_F(BatchTest, FreshInstall) {
  distribution(kGroup + kReadme);
  const auto r = run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kStart + lines({"Copy from A:README.TXT to C:\\APP\\README.TXT",
                                   "Create group App", "Installation of App successfull"}));
  EXPECT_EQ(r.err, lines({"App", "An application", "Version v2.1", "(c)1995 by Ann",
                          "Installation successfull"}));
  EXPECT_EQ(readFile(c() / "APP" / "README.TXT"), "Read me.\n");
  EXPECT_EQ(record(c() / "APP"),
            "0,C:\\APP\r\n1,C:\\APP\\README.TXT\r\n2,C:\\WINDOWS\\APP.GRP\r\n");
  EXPECT_TRUE(fs::exists(c() / "WINDOWS" / "APP.GRP"));
  EXPECT_TRUE(fs::exists(root() / "data" / "desktop-directories" / "setup-app.directory"));
  EXPECT_TRUE(fs::exists(root() / "config" / "menus" / "applications-merged" / "setup-app.menu"));
}

TEST_F(BatchTest, ExistingTargetFolderAppendsToItsRecord) {
  distribution(kReadme);
  writeFile(c() / "APP" / "UNSETUP.INS", "1,C:\\APP\\OLD.TXT\r\n");
  const auto r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kStart + lines({"Unable to create the directory",
                                   "Copy from A:README.TXT to C:\\APP\\README.TXT",
                                   "Installation of App successfull"}));
  EXPECT_EQ(record(c() / "APP"), "1,C:\\APP\\OLD.TXT\r\n1,C:\\APP\\README.TXT\r\n");
}

TEST_F(BatchTest, TargetTypedLikeAUser) {
  distribution(kReadme);
  fs::create_directories(root() / "d");
  const auto r = run({"--drive", "D=" + (root() / "d").string(), "--target", "d:\\other"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(root() / "d" / "OTHER" / "README.TXT"), "Read me.\n");  // typed upper case
  EXPECT_EQ(record(root() / "d" / "OTHER"), "0,D:\\OTHER\r\n1,D:\\OTHER\\README.TXT\r\n");
}

TEST_F(BatchTest, EmptyTargetPathInstallsIntoTheRoot) {
  distribution(kReadme);
  const auto r = run({"--target", "C:"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kStart + lines({"Unable to create the directory",
                                   "Copy from A:README.TXT to C:\\README.TXT",
                                   "Installation of App successfull"}));
  EXPECT_EQ(readFile(c() / "README.TXT"), "Read me.\n");
}

TEST_F(BatchTest, CancelledDiskPromptStopsEverything) {
  distribution(kGroup + crlf({"[ICONS]", "NUM=1", "1=1,README.TXT,%1,Read", "[FILES]", "NUM=3",
                              "1=1,README.TXT,%1", "2=2,TWO.TXT,%1", "3=1,README.TXT,C:\\"}));
  const auto r = run({}, "\ncancel\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            lines({"Please insert disk #2 [OK/cancel]", "Please insert disk #2 [OK/cancel]"}));
  EXPECT_EQ(r.out,
            kStart + lines({"Copy from A:README.TXT to C:\\APP\\README.TXT",
                            "Installation of App unsuccessfull", "because wrong disk in drive"}));
  EXPECT_FALSE(fs::exists(c() / "WINDOWS" / "APP.GRP"));
}

TEST_F(BatchTest, EndOfInputCancelsAndIconPromptNamesItsDisk) {
  distribution(crlf({"[ICONS]", "NUM=1", "1=7,README.TXT,%1,Read"}));
  const auto r = run({});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, lines({"Please insert disk #7 [OK/cancel]"}));
}

TEST_F(BatchTest, MissingSourceFile) {
  distribution(crlf({"[FILES]", "NUM=2", "1=1,GONE.TXT,%1", "2=1,README.TXT,%1"}));
  const auto r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kStart + lines({"Copy from A:GONE.TXT to C:\\APP\\GONE.TXT",
                                   "Installation of App unsuccessfull",
                                   "because not enought drive space or file doesn't exist"}));
  EXPECT_EQ(record(c() / "APP"), "0,C:\\APP\r\n");
}

TEST_F(BatchTest, FullTargetDrive) {
  distribution(kReadme);
  const auto small = run({"--free", "C=8"});  // README.TXT has 9 bytes
  EXPECT_EQ(small.status, 2);
  EXPECT_FALSE(fs::exists(c() / "APP" / "README.TXT"));
  fs::remove_all(c() / "APP");
  EXPECT_EQ(run({"--free", "C=9"}).status, 0);
}

TEST_F(BatchTest, UnreachableProgramManager) {
  distribution(kGroup + kReadme + crlf({"[ICONS]", "NUM=1", "1=1,README.TXT,%1,Read"}));
  writeFile(root() / "file", "");
  env_["XDG_DATA_HOME"] = (root() / "file" / "data").string();
  const auto r = run({});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(
      r.out.find(lines({"Create group App", "Unable to lauch Program Manager",
                        "Installation of App unsuccessfull", "because unable to create group(s)"})),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Create icon"), std::string::npos);
}

TEST_F(BatchTest, RefusingProgramManager) {
  distribution(crlf({"[GROUP]", "NUM=1", "1=A,B,APP.GRP"}) + kReadme);  // a comma in the name
  const auto r = run({});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find(lines({"Create group A", "Problem(s) with Program Manager"})),
            std::string::npos)
      << r.out;
  EXPECT_EQ(record(c() / "APP"), "0,C:\\APP\r\n1,C:\\APP\\README.TXT\r\n");
}

TEST_F(BatchTest, RunEntryGetsItsDocumentAsOneArgument) {
  distribution(
      crlf({"[FILES]", "NUM=1", "1=1,RUN.SH,%1", "[RUN]", "NUM=1", "1=run.sh,%1,my doc;x.txt,%1"}));
  writeFile(dist() / "RUN.SH",
            "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$PWD\" \"$1\" > ran.txt\n");
  fs::permissions(dist() / "RUN.SH", fs::perms::owner_all);
  const auto r = run({"--wait"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string app = (c() / "APP").string();
  EXPECT_EQ(readFile(c() / "APP" / "ran.txt"), "1|" + app + "|" + app + "/MY DOC;X.TXT\n");
}

TEST_F(BatchTest, ScriptErrorsExit64) {
  auto r = run({});
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err, "Error: Unable to find install file (.INS)\n");
  EXPECT_EQ(r.out, "");
  writeFile(dist() / "SETUP.INS", crlf({"[INFORMATION]", "NAME=x"}));
  r = run({});
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err, "Error: Wrong line in Mauvaise ligne dans le paragraphe INFORMATION\n");
}

TEST_F(BatchTest, WrongCommandLineExit65) {
  distribution("");
  EXPECT_EQ(run({"--target", "Q:\\APP"}).status, 65);  // Q: is not mapped
  EXPECT_EQ(run({"--target", "APP"}).status, 65);
  EXPECT_EQ(run({"--drive", "C"}).status, 65);
  EXPECT_EQ(run({"--bogus"}).status, 65);
}

// Script paths with "..", host paths and odd names stay inside the drives.
TEST_F(BatchTest, HostilePathsStayInsideTheMappedDrives) {
  struct Row {
    const char* file;
    const char* dir;
    int status;
  };
  const Row rows[] = {
      {"README.TXT", "C:\\..\\..\\..", 0},    // the root of C:
      {"..\\..\\README", "%1", 2},            // no such source inside A:
      {"README.TXT", "C:\\APP\\*?<>|\"", 1},  // no such folder
      {"README.TXT", "/tmp", 2},              // no drive letter
      {"README.TXT", "C:\\WINDOWS\\..\\..\\..\\ETC", 1},
  };
  for (const auto& row : rows) {
    distribution(crlf({"[GROUP]", "NUM=1", "1=G,..\\..\\..\\..\\EVIL.GRP", "[FILES]", "NUM=1",
                       std::string("1=1,") + row.file + "," + row.dir}));
    const auto r = run({});
    EXPECT_EQ(r.status, row.status) << row.dir << "\n" << r.out;
    for (const auto& f : tree(root()))
      EXPECT_TRUE(f.rfind("c", 0) == 0 || f.rfind("dist", 0) == 0 || f.rfind("data", 0) == 0 ||
                  f.rfind("config", 0) == 0)
          << f;
  }
  EXPECT_TRUE(fs::exists(c() / "README.TXT"));
  EXPECT_TRUE(fs::exists(c() / "EVIL.GRP"));
}

TEST_F(BatchTest, GarbageScriptsNeverCrash) {
  std::string garbage;
  for (int i = 0; i < 70000; ++i) garbage.push_back(static_cast<char>((i * 7919) % 251));
  const std::vector<std::string> scripts = {
      garbage,
      "[INFORMATION]\r\nTITLE=" + std::string(3 << 20, 'x') + "\r\n",
      crlf({"[FILES]", "NUM=32767"}) + std::string(100000, '\n'),
      crlf({"[FILES]", "NUM=99999999999999999999999"}),
  };
  for (const auto& s : scripts) {
    writeFile(dist() / "SETUP.INS", s);
    const auto r = run({});
    EXPECT_TRUE(r.status == 0 || r.status == 64 || (r.status >= 1 && r.status <= 5)) << r.status;
  }
}

}  // namespace
}  // namespace setup
