// The installation run in process: a recording window, a recording Program
// Manager and a recording program starter over a temporary drive map.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "setup/beneath.hpp"
#include "setup/dialogue.hpp"
#include "setup/drive_map.hpp"
#include "setup/program_start.hpp"
#include "setup_test_support.hpp"

namespace setup {
namespace {

using namespace test;

// The text ends inside [DESTINATION], so a body appended to it has to open with a section of its
// own. DDSK and DPAT together give the default target C:\APP that most tests look for.
const std::string kHeader = crlf({"[INFORMATION]", "TITLE=Demo", "SUBTITLE=Sub", "VERSION=1.0",
                                  "AUTHOR=Ann", "COPYRIGHT=1994", "[DISKS]", "DSK=1", "[ORIGIN]",
                                  "ODSK=A", "OPAT=", "[DESTINATION]", "DDSK=C", "DPAT=\\APP"});

// Each test gets fresh drives A (the source) and C (the target) below one temporary directory. A
// test puts its source files in a(), calls start() with the extra script sections, presses the
// buttons through the Dialogue and then compares the recorders and the files below c(). Member
// order matters: the Dialogue is declared last and so destroyed first, while the objects handed to
// it still exist.
class InstallRunTest : public ::testing::Test {
 protected:
  InstallRunTest() {
    fs::create_directories(c() / "WINDOWS" / "SYSTEM");
    // The marker for disk 1. With it in place, script entries whose first field is 1 copy without
    // a prompt; there is none for disk 2.
    writeFile(a() / "DISK.001", "");
    drives_.map('A', a());
    drives_.map('C', c());
  }
  fs::path a() const { return tmp_.path() / "a"; }
  fs::path c() const { return tmp_.path() / "c"; }

  // Writes SETUP.INS and runs Initialisation.
  Dialogue& start(const std::string& body) {
    writeFile(a() / "SETUP.INS", kHeader + body);
    // A second call replaces the Dialogue, so a reference returned by an earlier start() must not
    // be used afterwards. view_ and the other recorders carry over unless the test resets them.
    dialogue_ = std::make_unique<Dialogue>(
        view_,
        DialogueServices{drives_, dde_, starter_, {"C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"}, a()});
    dialogue_->Initialisation();
    return *dialogue_;
  }
  // The memo lines after the five of Initialisation.
  std::vector<std::string> runLog() const {
    // The clamp gives an empty log when the memo holds fewer than five lines; a plain begin() + 5
    // would run past its end.
    return {view_.memo.begin() + std::min<std::ptrdiff_t>(5, std::ssize(view_.memo)),
            view_.memo.end()};
  }

  TempDir tmp_;
  DriveMap drives_;
  RecordingView view_;
  RecordingProgman progman_;
  // Holds a pointer to progman_, so a test can change that recorder's behaviour at any time before
  // the install.
  DdeClient dde_{&progman_};
  RecordingStarter starter_;
  std::unique_ptr<Dialogue> dialogue_;
};

TEST_F(InstallRunTest, InitialisationShowsTheProduct) {
  Dialogue& d = start("");
  EXPECT_EQ(d.scriptResult(), 0);
  EXPECT_EQ(view_.caption, "Install Demo v 1.0");
  EXPECT_EQ(view_.memo, (std::vector<std::string>{"Demo v 1.0", "Sub", "(c)1994 by Ann", "",
                                                  "Installation of Demo starting"}));
  EXPECT_EQ(view_.path, "\\APP");
  EXPECT_EQ(view_.drive, 'C');
  EXPECT_TRUE(view_.installEnabled);
  d.btStopClick();  // ready: Cancel only closes
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(view_.memo.size(), 5u);
}

TEST_F(InstallRunTest, ScriptErrorLeavesInstallUnavailable) {
  Dialogue& d = start(crlf({"[NOWHERE]"}));
  EXPECT_EQ(d.scriptResult(), 4);
  EXPECT_EQ(view_.boxes, std::vector<std::string>{"Wrong paragraph name"});
  EXPECT_FALSE(view_.installEnabled);
  d.btInstClick();  // nothing happens: the button is unavailable
  EXPECT_TRUE(view_.memo.empty());
  d.btStopClick();
  // Unlike Cancel in the ready state, which adds nothing to the memo, Cancel after a script error
  // logs the cancellation.
  EXPECT_EQ(view_.memo, std::vector<std::string>{"Installation cancelled by user"});
}

TEST_F(InstallRunTest, OnlyTheDirectory) {
  Dialogue& d = start("");
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 0);
  EXPECT_EQ(runLog(), std::vector<std::string>{"Installation of Demo successfull"});
  EXPECT_TRUE(fs::is_directory(c() / "APP"));
  // In the record a line starting with 0 names the directory and one starting with 1 a file; the
  // record lists itself as well.
  EXPECT_EQ(readFile(c() / "APP" / "UNSETUP.INS"), "0,C:\\APP\r\n1,C:\\APP\\UNSETUP.INS\r\n");
  ASSERT_EQ(view_.infos.size(), 1u);
  EXPECT_EQ(view_.infos[0].versionF, "Version v1.0");
  EXPECT_EQ(view_.infos[0].copyrightAuteur, "(c)1994 by Ann");
  EXPECT_FALSE(view_.stopEnabled);
  EXPECT_TRUE(view_.closed);
  EXPECT_TRUE(progman_.events.empty());
}

// An icon entry holds disk, file, directory and title. %1 becomes the target, so %1 and c:\app
// both end up as C:\APP here, and the two icons name the same program.
TEST_F(InstallRunTest, GroupAndIconCommandsByteForByteOneConversationEach) {
  writeFile(a() / "APP.EXE", "program");
  Dialogue& d = start(crlf({"[GROUP]", "NUM=1", "1=Tools,tools.grp", "[ICONS]", "NUM=2",
                            "1=1,app.exe,%1,My App", "2=1,app.exe,c:\\app,Second"}));
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 0);
  // Three commands of three events each: connect, execute, disconnect. The group comes first, and
  // its file name is upper-cased and placed in the Windows directory.
  EXPECT_EQ(progman_.events,
            (std::vector<std::string>{
                "connect Progman Progman",
                "execute [CreateGroup(Tools,C:\\WINDOWS\\TOOLS.GRP)]\r\n", "disconnect",
                "connect Progman Progman", "execute [AddItem(C:\\APP\\APP.EXE,\"My App\",,0)]\r\n",
                "disconnect", "connect Progman Progman",
                "execute [AddItem(C:\\APP\\APP.EXE,\"Second\",,0)]\r\n", "disconnect"}));
  EXPECT_EQ(dde_.connectMode(), DdeClient::ConnectMode::Automatic);
  // All copies come before the first Program Manager step, and the shared program is copied once
  // per icon.
  EXPECT_EQ(runLog(),
            (std::vector<std::string>{"Copy from A:APP.EXE to C:\\APP\\APP.EXE",
                                      "Copy from A:APP.EXE to C:\\APP\\APP.EXE",
                                      "Create group Tools", "Create icon My App",
                                      "Create icon Second", "Installation of Demo successfull"}));
  // Copied twice, APP.EXE is still recorded once. The line starting with 2 is the group file, and
  // the record's own line closes the list.
  EXPECT_EQ(
      readFile(c() / "APP" / "UNSETUP.INS"),
      "0,C:\\APP\r\n1,C:\\APP\\APP.EXE\r\n2,C:\\WINDOWS\\TOOLS.GRP\r\n1,C:\\APP\\UNSETUP.INS\r\n");
}

TEST_F(InstallRunTest, IconsWithoutGroup) {
  writeFile(a() / "APP.EXE", "program");
  Dialogue& d = start(crlf({"[ICONS]", "NUM=2", "1=1,app.exe,%1,One", "2=1,app.exe,%1,Two"}));
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 0);
  // Two icons at three events each; a group would have added three more.
  EXPECT_EQ(progman_.events.size(), 6u);
  for (const auto& e : progman_.events) EXPECT_EQ(e.find("CreateGroup"), std::string::npos);
  EXPECT_EQ(readFile(c() / "APP" / "UNSETUP.INS").find("2,"), std::string::npos);
}

TEST_F(InstallRunTest, UnreachableProgramManagerSkipsTheIcons) {
  writeFile(a() / "APP.EXE", "program");
  progman_.reachable = false;
  Dialogue& d = start(
      crlf({"[GROUP]", "NUM=1", "1=Tools,TOOLS.GRP", "[ICONS]", "NUM=1", "1=1,APP.EXE,%1,App"}));
  d.btInstClick();
  // Files are copied before the group is tried, so APP.EXE is already in place when the run ends
  // with 4. The single connect event shows that no icon was attempted afterwards.
  EXPECT_EQ(d.installResult(), 4);
  EXPECT_EQ(progman_.events, std::vector<std::string>{"connect Progman Progman"});
  EXPECT_EQ(runLog(), (std::vector<std::string>{
                          "Copy from A:APP.EXE to C:\\APP\\APP.EXE", "Create group Tools",
                          "Unable to lauch Program Manager", "Installation of Demo unsuccessfull",
                          "because unable to create group(s)"}));
  EXPECT_TRUE(view_.installEnabled);
}

TEST_F(InstallRunTest, RefusedIconDoesNotStopTheOthers) {
  writeFile(a() / "APP.EXE", "program");
  // Refuses just the command whose text contains "Bad"; the title is part of the AddItem command,
  // so the other icon passes.
  progman_.accepts = [](std::string_view c) { return c.find("Bad") == std::string_view::npos; };
  Dialogue& d = start(crlf({"[ICONS]", "NUM=2", "1=1,APP.EXE,%1,Bad", "2=1,APP.EXE,%1,Good"}));
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 5);
  EXPECT_EQ(
      runLog(),
      (std::vector<std::string>{
          "Copy from A:APP.EXE to C:\\APP\\APP.EXE", "Copy from A:APP.EXE to C:\\APP\\APP.EXE",
          "Create icon Bad", "Problem(s) with Program Manager", "Create icon Good",
          "Installation of Demo unsuccessfull", "because unable to create icon(s)"}));
  // The refused icon also takes its full three events, so its conversation is closed before the
  // next one opens.
  EXPECT_EQ(progman_.events.size(), 6u);
}

TEST_F(InstallRunTest, SecondInstallAfterFailureUsesTheSameTarget) {
  Dialogue& d = start(crlf({"[FILES]", "NUM=1", "1=1,readme.txt,%1"}));
  // Stands for the user editing the path; btInstClick reads it in place of the script's \APP.
  view_.path = "\\FIRST";
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 2);  // the source is missing
  EXPECT_TRUE(view_.installEnabled);
  EXPECT_FALSE(view_.targetEnabled);
  // The first run has already replaced %1 in the script entry with the full path. That is why the
  // target field stays locked while Install is available again.
  EXPECT_EQ(d.script().files[0].dir, "C:\\FIRST");
  writeFile(a() / "README.TXT", "hello");
  view_.memo.clear();
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 0);
  // The directory exists from the first run, so creating it fails; this is logged but does not
  // stop the run.
  EXPECT_EQ(view_.memo, (std::vector<std::string>{"Unable to create the directory",
                                                  "Copy from A:README.TXT to C:\\FIRST\\README.TXT",
                                                  "Installation of Demo successfull"}));
  EXPECT_EQ(readFile(c() / "FIRST" / "README.TXT"), "hello");
  // The first run's record (0 line and itself), then the second run's new line.
  EXPECT_EQ(readFile(c() / "FIRST" / "UNSETUP.INS"),
            "0,C:\\FIRST\r\n1,C:\\FIRST\\UNSETUP.INS\r\n1,C:\\FIRST\\README.TXT\r\n");
}

// A pasted line end in the target (the edit takes pastes as they come) is
// refused before anything is made: the record could claim C:\DATA otherwise.
TEST_F(InstallRunTest, TargetWithAControlCharacterIsRefused) {
  writeFile(a() / "README.TXT", "x");
  Dialogue& d = start(crlf({"[FILES]", "NUM=1", "1=1,readme.txt,%1"}));
  // With C:\DATA present, a path cut off at the line end would land in a real directory and go
  // unnoticed without the checks below.
  fs::create_directories(c() / "DATA");
  view_.path = "\\DATA\nX";
  d.btInstClick();
  EXPECT_EQ(view_.boxes, std::vector<std::string>{std::string(kControlInTarget)});
  EXPECT_EQ(view_.memo.size(), 5u);
  EXPECT_TRUE(view_.installEnabled);
  EXPECT_TRUE(fs::is_empty(c() / "DATA"));
  // Just WINDOWS and DATA: no directory was made under the name with the line end either.
  EXPECT_EQ(std::distance(fs::directory_iterator(c()), fs::directory_iterator()), 2);
}

TEST_F(InstallRunTest, IconsGoOnAfterAFailureAndKeepTheLastCode) {
  writeFile(a() / "TWO.EXE", "2");
  Dialogue& d = start(crlf({"[ICONS]", "NUM=2", "1=1,one.exe,%1,One", "2=1,two.exe,%1,Two"}));
  d.btInstClick();
  // ONE.EXE is missing, which gives 2, and the later successful copy of TWO.EXE does not reset it.
  // With a copy failed, no icon command is sent at all.
  EXPECT_EQ(d.installResult(), 2);
  EXPECT_EQ(readFile(c() / "APP" / "TWO.EXE"), "2");
  EXPECT_TRUE(progman_.events.empty());
}

TEST_F(InstallRunTest, DiskPromptAsksAgainUntilTheMarkerIsThere) {
  writeFile(a() / "TWO.TXT", "2");
  // The first field asks for disk 2. TWO.TXT is already there, so it is the missing marker
  // DISK.002 that brings up the prompt.
  Dialogue& d = start(crlf({"[FILES]", "NUM=1", "1=2,two.txt,%1"}));
  view_.answers = {MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::Cancel};
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 3);
  EXPECT_EQ(view_.boxes, std::vector<std::string>(3, "Please insert disk #2"));
  writeFile(a() / "DISK.002", "");
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 0);
  // Still the three boxes of the first run: with the marker present the second run asks nothing.
  EXPECT_EQ(view_.boxes.size(), 3u);
}

TEST_F(InstallRunTest, CopiesInBlocksWholeFiles) {
  // 12305 bytes: three full blocks of 4096 and a rest of 17. The other two files cover exactly one
  // block and no data at all.
  std::string big(4096 * 3 + 17, '\0');
  // The cast keeps the low byte, so all byte values occur, zero included; i = 37 gives 259, stored
  // as 3.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  writeFile(a() / "BIG.BIN", big);
  writeFile(a() / "EXACT.BIN", std::string(4096, 'e'));
  writeFile(a() / "EMPTY.BIN", "");
  Dialogue& d =
      start(crlf({"[FILES]", "NUM=3", "1=1,big.bin,%1", "2=1,exact.bin,%1", "3=1,empty.bin,%1"}));
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 0);
  EXPECT_EQ(readFile(c() / "APP" / "BIG.BIN"), big);
  EXPECT_EQ(readFile(c() / "APP" / "EXACT.BIN"), std::string(4096, 'e'));
  EXPECT_TRUE(fs::exists(c() / "APP" / "EMPTY.BIN"));
}

// The window handles its events during a copy: Cancel asks, and OK stops
// the run after the current file, which is then whole and recorded.
TEST_F(InstallRunTest, CancelDuringACopyStopsAfterTheCurrentFile) {
  const std::string big(20 << 20, 'b');  // several steps of the copy
  writeFile(a() / "BIG.DAT", big);
  writeFile(a() / "README.TXT", "x");
  for (const MsgAnswer answer : {MsgAnswer::Cancel, MsgAnswer::Ok}) {
    SCOPED_TRACE(answer == MsgAnswer::Ok ? "OK: stop" : "Cancel: go on");
    // Clears the previous round's files and record, since an existing record is added to and not
    // started afresh.
    fs::remove_all(c() / "APP");
    view_ = RecordingView{};
    Dialogue& d = start(crlf({"[FILES]", "NUM=2", "1=1,big.dat,%1", "2=1,readme.txt,%1"}));
    // The callback refers to this round's answer and Dialogue, so it must not outlive the round;
    // the reset of view_ above drops the old one. It acts on the first call alone, so the question
    // comes up once.
    view_.onKeepAlive = [&] {
      if (view_.keepAlives == 1) {
        view_.answers = {answer};
        // Runs inside btInstClick, which is still copying BIG.DAT at this point.
        d.btStopClick();
      }
    };
    d.btInstClick();
    // At least one more call after the question shows that the copy went on.
    EXPECT_GE(view_.keepAlives, 2);
    EXPECT_EQ(view_.boxes, std::vector<std::string>{std::string(kStopQuestion)});
    EXPECT_EQ(readFile(c() / "APP" / "BIG.DAT"), big);
    EXPECT_TRUE(view_.closed);
    if (answer == MsgAnswer::Ok) {
      EXPECT_EQ(view_.memo.back(), "Installation cancelled by user");
      EXPECT_FALSE(fs::exists(c() / "APP" / "README.TXT"));
      // A stopped run still completes its record, including the record's own line, so what was
      // copied stays listed.
      EXPECT_EQ(readFile(c() / "APP" / "UNSETUP.INS"),
                "0,C:\\APP\r\n1,C:\\APP\\BIG.DAT\r\n1,C:\\APP\\UNSETUP.INS\r\n");
      EXPECT_EQ(d.stoppedBy(), Dialogue::kStoppedByUser);
    } else {
      EXPECT_EQ(d.installResult(), 0);
      EXPECT_EQ(readFile(c() / "APP" / "README.TXT"), "x");
    }
  }
}

// A sparse source stays sparse: its holes are not written as zeros.
TEST_F(InstallRunTest, HolesOfASparseFileStayHoles) {
  const fs::path src = a() / "SPARSE.DAT";
  {
    const Fd fd(::open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), "head", 4, 0), 4);
    // Writing at 32 MiB and then extending to 64 MiB leaves two large holes around a few bytes of
    // data.
    ASSERT_EQ(::pwrite(fd.get(), "middle", 6, 32 << 20), 6);
    ASSERT_EQ(::ftruncate(fd.get(), 64 << 20), 0);
  }
  struct stat in {};
  ASSERT_EQ(::stat(src.c_str(), &in), 0);
  // st_blocks counts units of 512 bytes. If they add up to the full size, the source has no holes
  // and the test could prove nothing.
  if (in.st_blocks * 512 >= in.st_size) GTEST_SKIP() << "this file system keeps no holes";
  Dialogue& d = start(crlf({"[FILES]", "NUM=1", "1=1,sparse.dat,%1"}));
  d.btInstClick();
  ASSERT_EQ(d.installResult(), 0);
  struct stat out {};
  ASSERT_EQ(::stat((c() / "APP" / "SPARSE.DAT").c_str(), &out), 0);
  EXPECT_EQ(out.st_size, 64 << 20);
  // Allows 64 blocks, or 32 KiB, for differences in allocation; zeros written into the holes would
  // need megabytes.
  EXPECT_LE(out.st_blocks, in.st_blocks + 64);
  EXPECT_EQ(readFile(c() / "APP" / "SPARSE.DAT"), readFile(src));
}

TEST_F(InstallRunTest, CopyOntoItselfKeepsTheFile) {
  writeFile(a() / "SELF.TXT", "keep me");
  // The directory A: makes source and destination the same file, so opening the destination with
  // truncation would empty the source before it is read.
  Dialogue& d = start(crlf({"[FILES]", "NUM=1", "1=1,self.txt,A:"}));
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 0);
  EXPECT_EQ(readFile(a() / "SELF.TXT"), "keep me");
}

TEST_F(InstallRunTest, DestinationThatCannotBeCreatedIsACopyFailure) {
  writeFile(a() / "README.TXT", "x");
  Dialogue& d =
      start(crlf({"[FILES]", "NUM=2", "1=1,readme.txt,C:\\NO\\SUCH", "2=1,readme.txt,%1"}));
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 1);
  EXPECT_EQ(runLog().back(), "because problem when copying file(s)");
  EXPECT_FALSE(fs::exists(c() / "APP" / "README.TXT"));  // FILES stopped at the first failure
}

TEST_F(InstallRunTest, RunListStartsProgramsWithTheirDocument) {
  writeFile(a() / "README.TXT", "x");
  // A RUN entry holds program, its directory, document and the document's directory. sh is not in
  // C:\APP, so it has to be found elsewhere.
  Dialogue& d = start(crlf({"[FILES]", "NUM=1", "1=1,readme.txt,%1", "[RUN]", "NUM=2",
                            "1=sh,%1,readme.txt,%1", "2=no-such-program-here,%1,readme.txt,%1"}));
  d.btInstClick();
  EXPECT_EQ(d.installResult(), 0);
  ASSERT_EQ(starter_.starts.size(), 1u);  // a program that is not found is passed over
  const std::string app = (c() / "APP").string();
  // Only the end of the entry is compared, since the path of sh differs between systems. Document
  // and working directory arrive as real paths, not as drive paths.
  EXPECT_NE(starter_.starts[0].find("|" + app + "/README.TXT|" + app), std::string::npos)
      << starter_.starts[0];
  EXPECT_EQ(d.script().runs[0].programDir, "C:\\APP");
}

// What RUN checked is what starts: the program is started from the
// descriptor of its check, so a file swapped in under its name afterwards
// never runs; its document is a real path below its drive, or nothing.
TEST(ProgramStart, StartsTheProgramThatWasCheckedWithItsRealDocument) {
  TempDir tmp;
  const fs::path a = tmp.path() / "a";
  // The script writes one word into its document, so the document's content later tells which
  // program ran.
  writeFile(a / "PROG", "#!/bin/sh\necho checked > \"$1\"\n");
  fs::permissions(a / "PROG", fs::perms::owner_all);
  writeFile(tmp.path() / "outside" / "doc", "");
  fs::create_directory_symlink(tmp.path() / "outside", a / "OUT");
  fs::create_directory_symlink("DOCS", a / "INSIDE");
  fs::create_directories(a / "DOCS");
  DriveMap drives;
  drives.map('A', a);
  const auto folder = drives.locate("A:\\");
  ASSERT_TRUE(folder);
  auto found = findProgram(*folder, "prog");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, a / "PROG");
  // Renaming keeps the checked file alive behind the open descriptor. Overwriting it in place
  // would change what that descriptor reads, and the test would lose its point.
  fs::rename(a / "PROG", a / "OLD");
  writeFile(a / "PROG", "#!/bin/sh\necho swapped > \"$1\"\n");
  fs::permissions(a / "PROG", fs::perms::owner_all);

  // OUT leads out of the drive's root, so there is no document. INSIDE is also a link but stays
  // below the root, and its result names DOCS, even though MARK does not exist yet.
  EXPECT_FALSE(documentBeneath(*drives.locate("A:\\OUT\\DOC")));
  const auto doc = documentBeneath(*drives.locate("A:\\INSIDE\\MARK"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc, fs::canonical(a) / "DOCS" / "MARK");
  SpawnStarter starter;
  ProgramToStart p;
  p.program = std::move(found->fd);
  // This path now names the swapped script, so a start by name would write "swapped".
  p.path = found->path;
  p.workDir = openBeneath(folder->rootFd, "", O_PATH | O_DIRECTORY);
  p.workDirPath = a;
  p.document = *doc;
  ASSERT_TRUE(starter.start(p));
  // The program runs in a process of its own; without the wait MARK could be read before it is
  // written.
  starter.waitAll();
  EXPECT_EQ(readFile(a / "DOCS" / "MARK"), "checked\n");
}

}  // namespace
}  // namespace setup
