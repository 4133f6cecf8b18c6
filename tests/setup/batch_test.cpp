// setup --batch end to end: the program itself over a temporary drive map.
#include <gtest/gtest.h>

#include "batch_support.hpp"

namespace setup {
namespace {

using namespace test;

// Opening of the scripts here; a test appends its own sections to it. DDSK=C and DPAT=\APP make
// C:\APP the default target, which is what %1 stands for in the entries below. A section given
// again later overrides this one: MessagesNameTheRealCause appends a second [ORIGIN] with ODSK=Q,
// and the run then looks for drive Q.
const std::string kHead =
    crlf({"[INFORMATION]", "TITLE=App", "SUBTITLE=An application", "VERSION=2.1", "AUTHOR=Ann",
          "COPYRIGHT=1995", "[DISKS]", "DSK=1", "[ORIGIN]", "ODSK=A", "OPAT=", "[DESTINATION]",
          "DDSK=C", "DPAT=\\APP"});
// After the index come the group's name and its file. APP.GRP has no folder here and ends up in
// C:\WINDOWS.
const std::string kGroup = crlf({"[GROUP]", "NUM=1", "1=App,APP.GRP"});
// After the index come the disk number, the file and the target folder, so this entry copies
// A:README.TXT from disk 1 to C:\APP.
const std::string kReadme = crlf({"[FILES]", "NUM=1", "1=1,README.TXT,%1"});
const std::string kStart =
    lines({"App v 2.1", "An application", "(c)1995 by Ann", "", "Installation of App starting"});

// A test calls distribution() first, then run(), and compares exit status, log and record. One
// that needs another script overwrites SETUP.INS between the two calls.
class BatchTest : public BatchFixture {
 protected:
  // Fills A: with one script, the marker of disk 1 and README.TXT. The readme's text is 9 bytes
  // long, a size that FullTargetDrive relies on.
  void distribution(const std::string& body) {
    writeFile(dist() / "SETUP.INS", kHead + body);
    // The marker by which disk 1 counts as inserted. No DISK.002 or DISK.007 is written, so
    // entries on those disks lead to a prompt.
    writeFile(dist() / "DISK.001", "");
    writeFile(dist() / "README.TXT", "Read me.\n");
  }
  // The uninstall record holds one "kind,path" line for each thing made, ended by CRLF: 0 for a
  // folder, 1 for a file, 2 for the group file, 3 for a menu file given by its host path. A record
  // that the run creates lists itself last.
  std::string record(const fs::path& dir) { return readFile(dir / "UNSETUP.INS"); }
};

// The first installation into a new C:\APP with README.TXT and APP.GRP.
TEST_F(BatchTest, FreshInstall) {
  distribution(kGroup + kReadme);
  const auto r = run({});
  // The script has [GROUP] before [FILES], yet the log below shows the copy first: the order of
  // work does not follow the order of sections.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kStart + lines({"Copy from A:README.TXT to C:\\APP\\README.TXT",
                                   "Create group App", "Installation of App successfull"}));
  EXPECT_EQ(r.err, lines({"App", "An application", "Version v2.1", "(c)1995 by Ann",
                          "Installation successfull"}));
  EXPECT_EQ(readFile(c() / "APP" / "README.TXT"), "Read me.\n");
  // Everything the run made, the menu files and the record itself included.
  EXPECT_EQ(record(c() / "APP"),
            "0,C:\\APP\r\n1,C:\\APP\\README.TXT\r\n3," +
                (root() / "data" / "desktop-directories" / "setup-app.directory").string() +
                "\r\n3," +
                (root() / "config" / "menus" / "applications-merged" / "setup-app.menu").string() +
                "\r\n2,C:\\WINDOWS\\APP.GRP\r\n1,C:\\APP\\UNSETUP.INS\r\n");
  EXPECT_TRUE(fs::exists(c() / "WINDOWS" / "APP.GRP"));
  EXPECT_TRUE(fs::exists(root() / "data" / "desktop-directories" / "setup-app.directory"));
  EXPECT_TRUE(fs::exists(root() / "config" / "menus" / "applications-merged" / "setup-app.menu"));
}

// The record tells what this installation made, so neither C:\APP nor UNSETUP.INS gets a line when
// both were there before. The old line stays first and README.TXT is added after it. Failing to
// create the folder is logged but leaves the status at 0.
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
  // --drive maps D: to a host folder. The target d:\other is upper-cased as a whole, so the host
  // folder is named OTHER and the record says D:\OTHER.
  const auto r = run({"--drive", "D=" + (root() / "d").string(), "--target", "d:\\other"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(root() / "d" / "OTHER" / "README.TXT"), "Read me.\n");  // typed upper case
  EXPECT_EQ(record(root() / "d" / "OTHER"),
            "0,D:\\OTHER\r\n1,D:\\OTHER\\README.TXT\r\n1,D:\\OTHER\\UNSETUP.INS\r\n");
}

// With nothing after "C:", the files go straight into the drive's root. That folder exists
// already, so the log has the same harmless directory message as for an existing target.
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
  // The empty line answers OK, so the run looks for disk 2 again, does not find it and asks a
  // second time; "cancel" then ends it. That is why the prompt is expected twice.
  const auto r = run({}, "\ncancel\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            lines({"Please insert disk #2 [OK/cancel]", "Please insert disk #2 [OK/cancel]"}));
  EXPECT_EQ(r.out,
            kStart + lines({"Copy from A:README.TXT to C:\\APP\\README.TXT",
                            "Installation of App unsuccessfull", "because wrong disk in drive"}));
  // Entry 3 lies on disk 1 and could have been copied, but the log stops after README.TXT. Groups
  // come after files, so the cancel leaves no group file either.
  EXPECT_FALSE(fs::exists(c() / "WINDOWS" / "APP.GRP"));
}

// With no input given, the first read at the prompt meets the end of input, which must count as
// cancel; a loop that took it for OK would ask forever. The 7 in the prompt comes from the icon's
// own entry, as there is no FILES section.
TEST_F(BatchTest, EndOfInputCancelsAndIconPromptNamesItsDisk) {
  distribution(crlf({"[ICONS]", "NUM=1", "1=7,README.TXT,%1,Read"}));
  const auto r = run({});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, lines({"Please insert disk #7 [OK/cancel]"}));
}

// The first failed entry ends the copying: README.TXT, entry 2, does not appear in the log. The
// record is still written, with the folder and itself but without GONE.TXT, which was not
// installed.
TEST_F(BatchTest, MissingSourceFile) {
  distribution(crlf({"[FILES]", "NUM=2", "1=1,GONE.TXT,%1", "2=1,README.TXT,%1"}));
  const auto r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kStart + lines({"Copy from A:GONE.TXT to C:\\APP\\GONE.TXT",
                                   "Installation of App unsuccessfull",
                                   "because not enought drive space or file doesn't exist"}));
  EXPECT_EQ(record(c() / "APP"), "0,C:\\APP\r\n1,C:\\APP\\UNSETUP.INS\r\n");
}

TEST_F(BatchTest, FullTargetDrive) {
  distribution(kReadme);
  // --free pins what C: reports as free, so the limit can be tested to the byte without filling a
  // disk: 8 is one too few.
  const auto small = run({"--free", "C=8"});  // README.TXT has 9 bytes
  EXPECT_EQ(small.status, 2);
  EXPECT_FALSE(fs::exists(c() / "APP" / "README.TXT"));
  // Clears what the first run left, so the second starts from a new target too.
  fs::remove_all(c() / "APP");
  // A file that fills the drive exactly fits: 9 bytes into 9 free.
  EXPECT_EQ(run({"--free", "C=9"}).status, 0);
}

TEST_F(BatchTest, UnreachableProgramManager) {
  distribution(kGroup + kReadme + crlf({"[ICONS]", "NUM=1", "1=1,README.TXT,%1,Read"}));
  // A regular file used as a parent folder: no folder can be made below it, so the menu's data
  // folder is out of reach even for root, whom permissions would not stop.
  writeFile(root() / "file", "");
  env_["XDG_DATA_HOME"] = (root() / "file" / "data").string();
  const auto r = run({});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(
      r.out.find(lines({"Create group App", "Unable to lauch Program Manager",
                        "Installation of App unsuccessfull", "because unable to create group(s)"})),
      std::string::npos)
      << r.out;
  // The failed group ends the run with 4 before the icon from [ICONS] is tried.
  EXPECT_EQ(r.out.find("Create icon"), std::string::npos);
}

TEST_F(BatchTest, RefusingProgramManager) {
  // Entries are split at commas, so the name read is "A", as the log line below shows.
  distribution(crlf({"[GROUP]", "NUM=1", "1=A,B,APP.GRP"}) + kReadme);  // a comma in the name
  const auto r = run({});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find(lines({"Create group A", "Problem(s) with Program Manager"})),
            std::string::npos)
      << r.out;
  // README.TXT was copied before the group was refused. It stays installed and recorded, while no
  // line of kind 2 or 3 is there for the group.
  EXPECT_EQ(record(c() / "APP"),
            "0,C:\\APP\r\n1,C:\\APP\\README.TXT\r\n1,C:\\APP\\UNSETUP.INS\r\n");
}

// A RUN entry gives the program, its folder, the document and its folder. The script writes its
// argument count, working folder and first argument to ran.txt. The expected "1" shows that the
// space and the semicolon in the document's name neither split it nor reach a shell.
TEST_F(BatchTest, RunEntryGetsItsDocumentAsOneArgument) {
  distribution(
      crlf({"[FILES]", "NUM=1", "1=1,RUN.SH,%1", "[RUN]", "NUM=1", "1=run.sh,%1,my doc;x.txt,%1"}));
  writeFile(dist() / "RUN.SH",
            "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$PWD\" \"$1\" > ran.txt\n");
  // The copy in C:\APP has to be executable to run, so the source needs the bit, and copying has
  // to carry it over.
  fs::permissions(dist() / "RUN.SH", fs::perms::owner_all);
  // ran.txt is read as soon as run() returns, so the started program must have ended by then;
  // --wait asks for that.
  const auto r = run({"--wait"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string app = (c() / "APP").string();
  EXPECT_EQ(readFile(c() / "APP" / "ran.txt"), "1|" + app + "|" + app + "/MY DOC;X.TXT\n");
}

TEST_F(BatchTest, ScriptErrorsExit64) {
  // No distribution() call yet, so there is no SETUP.INS to find.
  auto r = run({});
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err, "Error: Unable to find install file (.INS)\n");
  EXPECT_EQ(r.out, "");
  // A known section with a key it does not have. A bad script gives the same status as an absent
  // one; the text tells them apart.
  writeFile(dist() / "SETUP.INS", crlf({"[INFORMATION]", "NAME=x"}));
  r = run({});
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err, "Error: Wrong line in Mauvaise ligne dans le paragraphe INFORMATION\n");
}

TEST_F(BatchTest, WrongCommandLineExit65) {
  // A script that is valid by itself, so the 65s below can come from the arguments alone: an
  // unmapped drive, a target without a drive, a --drive without its folder, and an unknown option.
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
  // Status 2 means no source or no usable drive, 1 a target that cannot be written. In the last
  // row the climb stops at the root of C:, which leaves C:\ETC, a folder that does not exist.
  const Row rows[] = {
      {"README.TXT", "C:\\..\\..\\..", 0},    // the root of C:
      {"..\\..\\README", "%1", 2},            // no such source inside A:
      {"README.TXT", "C:\\APP\\*?<>|\"", 1},  // no such folder
      {"README.TXT", "/tmp", 2},              // no drive letter
      {"README.TXT", "C:\\WINDOWS\\..\\..\\..\\ETC", 1},
  };
  for (const auto& row : rows) {
    // The group file climbs as well. Its path starts in C:\WINDOWS and the extra ".." steps stop
    // at the root of C:, so it lands in c/EVIL.GRP, checked after the loop.
    distribution(crlf({"[GROUP]", "NUM=1", "1=G,..\\..\\..\\..\\EVIL.GRP", "[FILES]", "NUM=1",
                       std::string("1=1,") + row.file + "," + row.dir}));
    const auto r = run({});
    EXPECT_EQ(r.status, row.status) << row.dir << "\n" << r.out;
    // Paths are relative to the temporary root, so the start of a name tells which top folder it
    // lies in. One stray file beside these folders fails the row.
    for (const auto& f : tree(root()))
      EXPECT_TRUE(f.rfind("c", 0) == 0 || f.rfind("dist", 0) == 0 || f.rfind("data", 0) == 0 ||
                  f.rfind("config", 0) == 0)
          << f;
  }
  // README.TXT comes from the first row, whose target folder collapses to the root of C:.
  EXPECT_TRUE(fs::exists(c() / "README.TXT"));
  EXPECT_TRUE(fs::exists(c() / "EVIL.GRP"));
}

// The record stays true: a second run of the same installation adds
// nothing, and a target holding a line end is refused before anything is
// made (its record would claim C:\DATA as created).
TEST_F(BatchTest, TheRecordStaysTrue) {
  distribution(kGroup + kReadme + crlf({"[ICONS]", "NUM=1", "1=1,README.TXT,%1,Read"}));
  ASSERT_EQ(run({}).status, 0);
  const std::string first = record(c() / "APP");
  EXPECT_NE(first.find("/applications/setup-app-read.desktop\r\n"), std::string::npos) << first;
  // The same script over its own result: the folder, the files, the group and the icon's entry
  // exist and are recorded, so the record must be the same to the byte.
  ASSERT_EQ(run({}).status, 0);
  EXPECT_EQ(record(c() / "APP"), first);

  const auto r = run({"--target", "C:\\DATA\nX"});
  EXPECT_EQ(r.status, 65);
  // Compares the first line of the message and leaves out whatever follows it.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "setup: The target path holds a control character (a line end?): type it again");
  EXPECT_FALSE(fs::exists(c() / "DATA"));
  EXPECT_EQ(std::distance(fs::directory_iterator(c()), fs::directory_iterator()),
            2);  // APP, WINDOWS
}

// Messages that name the real cause.
TEST_F(BatchTest, MessagesNameTheRealCause) {
  // Puts README.TXT and DISK.001 in place. Its script is replaced at once by one with a second
  // [ORIGIN], whose Q overrides the A from kHead.
  distribution(kReadme);
  // An origin drive that is not mapped: one message, no disk prompts.
  writeFile(dist() / "SETUP.INS",
            kHead + crlf({"[ORIGIN]", "ODSK=Q", "[FILES]", "NUM=1", "1=1,README.TXT,%1", "[ICONS]",
                          "NUM=2", "1=1,README.TXT,%1,One", "2=1,README.TXT,%1,Two"}));
  // Three line ends, enough to answer OK once for each of the three entries. The empty standard
  // error shows that none was asked for.
  auto r = run({}, "\n\n\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            kStart + lines({"The origin drive Q: is not mapped (use --drive Q=DIR)",
                            "Installation of App unsuccessfull", "because wrong disk in drive"}));
  // A drive folder past PATH_MAX.
  std::string deep = root().string();
  while (deep.size() <= 4200) deep += "/" + std::string(200, 'd');
  // Each part of the path is 200 characters, within the limit for one name, so only the total
  // length of more than 4200 can be the cause.
  r = run({"--drive", "D=" + deep});
  EXPECT_EQ(r.status, 65);
  EXPECT_EQ(r.err, "setup: drive D: cannot open its folder: File name too long\n");
  // The window without a display.
  batch_ = false;
  // With batch_ off, run() leaves out --batch and setup goes for its window. Both settings are put
  // back right after the run.
  unset_ = {"DISPLAY"};
  r = run({});
  batch_ = true;
  unset_.clear();
  EXPECT_EQ(r.status, 65);
  EXPECT_EQ(r.err, "setup: no display: use --batch\n");
}

TEST_F(BatchTest, CurrentFolderPastPathMax) {
  distribution(kReadme);
  // Folders nested past PATH_MAX, made and entered one step at a time.
  const std::string step(200, 's');
  // O_PATH gives a descriptor that serves as a base for the *at calls and for fchdir, which is all
  // that is needed here.
  int fd = ::open(root().c_str(), O_PATH | O_DIRECTORY);
  // 25 steps of 201 bytes, slash included, make 5025 bytes, well past 4096.
  for (int i = 0; i < 25; ++i) {
    ::mkdirat(fd, step.c_str(), 0755);
    // Opened relative to the folder before, so the kernel sees one 200-byte name at a time and the
    // limit on whole paths does not apply.
    const int next = ::openat(fd, step.c_str(), O_PATH | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  // One check covers the loop: after a failed step fd is -1, and the later relative calls on it
  // fail too.
  ASSERT_GE(fd, 0);
  // Arguments and environment are built before the fork, so the child has nothing to allocate. The
  // strings must outlive av and ev, which point into them.
  std::vector<std::string> argv = commandLine({});
  std::vector<std::string> envs = environment();
  std::vector<char*> av = pointers(argv), ev = pointers(envs);
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    // 99 and 98 mark a child that failed before setup started, so neither can pass for the
    // expected 65.
    if (::fchdir(fd) != 0) ::_exit(99);
    ::execve(av[0], av.data(), ev.data());
    ::_exit(98);
  }
  ::close(err[1]);
  ::close(fd);
  std::string text;
  char buffer[512];
  // Reads until the pipe's end, which comes when no writer is left. The parent therefore has to
  // close its own err[1] first, or this loop would hang.
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(err[0]);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  EXPECT_EQ(WEXITSTATUS(st), 65);
  EXPECT_EQ(text,
            "setup: the current folder's path is longer than the system allows (PATH_MAX, 4096 "
            "bytes): run setup from a folder with a shorter path\n");
}

// A source there but unreadable is a failed copy (1) that says so, not a
// missing file or a full drive (2). Root reads anything: the run goes
// through setpriv as another uid.
TEST_F(BatchTest, UnreadableSourceIsACopyFailure) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root and setpriv to run setup as another uid";
  distribution(kReadme);
  fs::permissions(dist() / "README.TXT", fs::perms::none);
  // The other uid gets the whole tree, so it can write to C: and README.TXT is the one obstacle.
  // lchown changes a link itself, not what it points to.
  for (const auto& e : fs::recursive_directory_iterator(root()))
    ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
  // The iterator above yields what is below the root but not the root itself.
  ASSERT_EQ(::chown(root().c_str(), 65534, 65534), 0);
  // Goes in front of setup's own command line; cleared after the run.
  prefix_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  const auto r = run({});
  prefix_.clear();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, kStart + lines({"Copy from A:README.TXT to C:\\APP\\README.TXT",
                                   "cannot read A:README.TXT: permission denied",
                                   "Installation of App unsuccessfull",
                                   "because problem when copying file(s)"}));
}

// Names that differ only in case: the exact name first, else a refusal
// that names them, never a pick by directory order.
TEST_F(BatchTest, NamesThatDifferOnlyInCase) {
  struct Case {
    const char* name;
    std::vector<std::string> sources;  // in the distribution, beside README.TXT's absence
    std::vector<std::string> targets;  // already in C:\APP
    int status;
    std::string line;  // in the log
  };
  const Case cases[] = {
      {"two sources, none exact",
       {"readme.txt", "Readme.txt"},
       {},
       2,
       "Cannot choose between Readme.txt and readme.txt: their names differ only in case"},
      {"the exact source first",
       {"README.TXT", "readme.txt"},
       {},
       0,
       "Installation of App successfull"},
      {"two targets, none exact",
       {"README.TXT"},
       {"readme.txt", "ReadMe.txt"},
       1,
       "Cannot choose between ReadMe.txt and readme.txt: their names differ only in case"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts without the distribution and target that the case before left.
    fs::remove_all(dist());
    fs::remove_all(c() / "APP");
    distribution(kReadme);
    // distribution() writes an exact README.TXT, which would win at once; the case's own list
    // decides instead.
    fs::remove(dist() / "README.TXT");
    // Each source holds its own name as text, so the installed content tells which one was taken.
    for (const auto& f : k.sources) writeFile(dist() / f, f);
    for (const auto& f : k.targets) writeFile(c() / "APP" / f, "old " + f);
    const auto r = run({});
    EXPECT_EQ(r.status, k.status) << r.out;
    EXPECT_NE(r.out.find(k.line + "\n"), std::string::npos) << r.out;
    if (k.status == 0) {
      EXPECT_EQ(readFile(c() / "APP" / "README.TXT"), "README.TXT");
    }
    // Old targets keep their text: after a refusal neither of the two candidates has been written.
    for (const auto& f : k.targets) {
      EXPECT_EQ(readFile(c() / "APP" / f), "old " + f);
    }
  }
}

TEST_F(BatchTest, GarbageScriptsNeverCrash) {
  std::string garbage;
  // Looks random but is the same on each run. 7919 is no multiple of the prime 251, so all byte
  // values from 0 to 250 occur, NUL and line ends among them.
  for (int i = 0; i < 70000; ++i) garbage.push_back(static_cast<char>((i * 7919) % 251));
  // Besides the noise: a title of 3 MiB, a count far above the entries that follow, and a count of
  // 23 digits, more than 64 bits can hold.
  const std::vector<std::string> scripts = {
      garbage,
      "[INFORMATION]\r\nTITLE=" + std::string(3 << 20, 'x') + "\r\n",
      crlf({"[FILES]", "NUM=32767"}) + std::string(100000, '\n'),
      crlf({"[FILES]", "NUM=99999999999999999999999"}),
  };
  for (const auto& s : scripts) {
    writeFile(dist() / "SETUP.INS", s);
    const auto r = run({});
    // Any orderly end will do: installed, failed with 1 to 5, or script refused with 64. A status
    // outside these fails the test.
    EXPECT_TRUE(r.status == 0 || r.status == 64 || (r.status >= 1 && r.status <= 5)) << r.status;
  }
}

}  // namespace
}  // namespace setup
