// Hostile distributions through setup --batch: links out of the drives, RUN
// names that climb out, a SETUP.INS that is a FIFO or a device, a hostile
// environment. Each case lists the whole temporary tree before and after:
// nothing outside the mapped folders (dist = A:, c = C:, data and config =
// the menu folders) may change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>

#include "batch_support.hpp"

namespace setup {
namespace {

using namespace test;

// The least a script needs here: source A:, target C:\APP. Cases append their sections, and a
// later [DESTINATION] overrides this one.
const std::string kHead = crlf({"[INFORMATION]", "TITLE=App", "VERSION=1", "[ORIGIN]", "ODSK=A",
                                "OPAT=", "[DESTINATION]", "DDSK=C", "DPAT=\\APP"});

// Every entry below `root` with what it is: a file's text, a link's target.
std::map<std::string, std::string> listing(const fs::path& root) {
  // Keyed by relative path, so two listings compare with == and a single name can be looked up in
  // both.
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error code forms do not throw: a folder that cannot be read must not abort the test from
  // inside the listing.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = p.lexically_relative(root).string();  // links not followed
    // symlink_status looks at the link, not its target, so links out of the tree are listed as
    // links. FIFOs end up as "other" and are not opened, since reading one without a writer would
    // block.
    const auto type = fs::symlink_status(p, ec).type();
    if (type == fs::file_type::symlink)
      out[name] = "link " + fs::read_symlink(p, ec).string();
    else if (type == fs::file_type::regular)
      out[name] = "file " + readFile(p);
    else if (type == fs::file_type::directory)
      out[name] = "folder";
    else
      out[name] = "other";
  }
  return out;
}

// Matches the folder itself or a path below it. The added slash matters: without it "c" would also
// cover names such as "c.real". "tmp" counts as mapped here, as a place for TMPDIR.
bool underMapped(const std::string& name) {
  for (const char* mapped : {"dist", "c", "data", "config", "tmp"})
    if (name == mapped || name.rfind(std::string(mapped) + "/", 0) == 0) return true;
  return false;
}

// The record after a first install of README.TXT alone into a new C:\APP.
const std::string kRecordedReadme =
    "0,C:\\APP\r\n1,C:\\APP\\README.TXT\r\n1,C:\\APP\\UNSETUP.INS\r\n";
const std::string kNoHome =
    "setup: no folder for drive C: and the menus: HOME is empty or unset, and XDG_DATA_HOME or "
    "XDG_CONFIG_HOME is not an absolute path\n";

// The cases' builders get a HostileDistTest&. A TEST_F body is a class derived from it, and C++
// grants such a class protected members through its own type but not through a reference to the
// base, hence the public using lines.
class HostileDistTest : public BatchFixture {
 public:
  // For the cases' builders.
  using BatchFixture::c;
  using BatchFixture::dist;
  using BatchFixture::env_;
  using BatchFixture::root;
  using BatchFixture::unset_;
  fs::path out() const { return root() / "OUT"; }

 protected:
  // A fresh tree: the distribution with README.TXT, C: with WINDOWS, and
  // OUT, the rest of the machine: a secret, a folder, and a program that
  // leaves a mark when it runs.
  void reset() {
    // Empties the root but keeps the folder itself. Tests with several cases call reset() for
    // each, so nothing carries over.
    for (const auto& e : fs::directory_iterator(root())) fs::remove_all(e.path());
    fs::create_directories(dist());
    fs::create_directories(c() / "WINDOWS" / "SYSTEM");
    fs::create_directories(root() / "tmp");
    writeFile(dist() / "DISK.001", "");
    writeFile(dist() / "README.TXT", "Read me.\n");
    writeFile(out() / "secret.txt", "secret\n");
    fs::create_directories(out() / "victim");
    // If EVIL is ever started it creates OUT/ran, a new name outside the mapped folders, which the
    // comparison of listings reports.
    writeFile(out() / "EVIL", "#!/bin/sh\necho ran > \"" + (out() / "ran").string() + "\"\n");
    fs::permissions(out() / "EVIL", fs::perms::owner_all);
    // The menu folders are placed below the root, so menu files land in data and config, where
    // they are both allowed and visible to listing().
    env_ = {{"XDG_DATA_HOME", (root() / "data").string()},
            {"XDG_CONFIG_HOME", (root() / "config").string()},
            {"HOME", root().string()}};
    unset_.clear();
  }
};

using T = HostileDistTest;

TEST_F(HostileDistTest, NothingOutsideTheMappedFoldersChanges) {
  struct Case {
    const char* name;
    // Runs after the script is written and before the first listing, so what it plants belongs to
    // the starting state.
    std::function<void(HostileDistTest&)> build;  // links, FIFOs, environment
    // When empty, no SETUP.INS is written, which leaves the name free for the builder to put a
    // FIFO or a link there.
    std::string script;                           // after kHead; empty: none written
    int status;
    std::string out;  // a line the log must hold, or empty
    std::string err;  // standard error exactly (checked when status >= 64)
    std::function<void(HostileDistTest&)> after = nullptr;  // more checks
  };
  // A source that leads out of the drive gets the same answer as one that does not exist.
  const std::string missing = "because not enought drive space or file doesn't exist";
  const std::string copyFailed = "because problem when copying file(s)";
  const std::string readme = crlf({"[FILES]", "NUM=1", "1=1,README.TXT,%1"});
  // Sources that lead out end with 2, targets that lead out with 1, a refused group with 4, and
  // refusals before the installation with 64 or more. Hard links end with 0: they cannot be told
  // from plain files by following them, so those cases check that the outside name keeps its text.
  const Case cases[] = {
      {"source: a link to a file outside",
       [](T& t) { fs::create_symlink(t.out() / "secret.txt", t.dist() / "SECRET.TXT"); },
       crlf({"[FILES]", "NUM=1", "1=1,SECRET.TXT,%1"}), 2, missing, ""},
      {"source: a relative link climbing out",
       [](T& t) { fs::create_symlink("../OUT/secret.txt", t.dist() / "SECRET.TXT"); },
       crlf({"[FILES]", "NUM=1", "1=1,SECRET.TXT,%1"}), 2, missing, ""},
      {"source: a link to the environment of the process",
       [](T& t) { fs::create_symlink("/proc/self/environ", t.dist() / "ENV.TXT"); },
       crlf({"[FILES]", "NUM=1", "1=1,ENV.TXT,%1"}), 2, missing, ""},
      {"source: a FIFO",
       [](T& t) { ASSERT_EQ(::mkfifo((t.dist() / "PIPE.TXT").c_str(), 0644), 0); },
       crlf({"[FILES]", "NUM=1", "1=1,PIPE.TXT,%1"}), 2, missing, ""},
      {"source: a link inside the drive is followed",
       [](T& t) { fs::create_symlink("README.TXT", t.dist() / "ALIAS.TXT"); },
       crlf({"[FILES]", "NUM=1", "1=1,ALIAS.TXT,%1"}), 0, "Installation of App successfull", ""},
      {"target folder: a link to a folder outside",
       [](T& t) { fs::create_directory_symlink(t.out() / "victim", t.c() / "APP"); }, readme, 1,
       copyFailed, ""},
      {"target file: a link to a file outside",
       [](T& t) {
         fs::create_directories(t.c() / "APP");
         // Opening README.TXT for writing through this link would overwrite the secret.
         fs::create_symlink(t.out() / "secret.txt", t.c() / "APP" / "README.TXT");
       },
       readme, 1, copyFailed, ""},
      {"target file: a dangling link to a new file outside",
       [](T& t) {
         fs::create_directories(t.c() / "APP");
         // Nothing exists at the link's end, so an open that creates files would make created.txt
         // outside. The listing would show it as a new name.
         fs::create_symlink(t.out() / "created.txt", t.c() / "APP" / "README.TXT");
       },
       readme, 1, copyFailed, ""},
      {"target: a link in the distribution folder",
       [](T& t) { fs::create_directory_symlink(t.out() / "victim", t.dist() / "OUT"); },
       crlf({"[FILES]", "NUM=1", "1=1,README.TXT,A:\\OUT"}), 1, copyFailed, ""},
      {"uninstall record: a link to a file outside",
       [](T& t) {
         fs::create_directories(t.c() / "APP");
         // README.TXT itself can be installed; the run fails with 1 because its record cannot be
         // written, and the log names the record.
         fs::create_symlink(t.out() / "secret.txt", t.c() / "APP" / "UNSETUP.INS");
       },
       readme, 1, "Unable to write the uninstall record C:\\APP\\UNSETUP.INS", ""},
      {"target file: a hard link to a file outside",
       [](T& t) {
         fs::create_directories(t.c() / "APP");
         // Two names for one file: writing into README.TXT in place would change secret.txt too.
         // The new text must therefore arrive as a new file that takes over the name.
         fs::create_hard_link(t.out() / "secret.txt", t.c() / "APP" / "README.TXT");
       },
       readme, 0, "Installation of App successfull", "",
       [](T& t) { EXPECT_EQ(readFile(t.c() / "APP" / "README.TXT"), "Read me.\n"); }},
      {"uninstall record: a hard link to a file outside",
       [](T& t) {
         fs::create_directories(t.c() / "APP");
         fs::create_hard_link(t.out() / "secret.txt", t.c() / "APP" / "UNSETUP.INS");
       },
       readme, 0, "Installation of App successfull", "",
       [](T& t) {
         // The old content is kept and the new line added, in a file separate from secret.txt.
         // There is no line for UNSETUP.INS since the record existed before.
         EXPECT_EQ(readFile(t.c() / "APP" / "UNSETUP.INS"), "secret\n1,C:\\APP\\README.TXT\r\n");
       }},
      {"group file: a hard link to a file outside",
       [](T& t) { fs::create_hard_link(t.out() / "secret.txt", t.c() / "WINDOWS" / "APP.GRP"); },
       crlf({"[GROUP]", "NUM=1", "1=App,APP.GRP"}), 0, "Installation of App successfull", ""},
      {"re-install over a backup made with cp -al",
       [](T& t) {
         writeFile(t.c() / "APP" / "README.TXT", "old\n");
         writeFile(t.c() / "APP" / "UNSETUP.INS", "1,C:\\APP\\README.TXT\r\n");
         fs::create_directories(t.out() / "backup");
         // What cp -al does: the backup shares its files with C:\APP. After the re-install the
         // backup in OUT must still hold "old" and the old record.
         for (const char* f : {"README.TXT", "UNSETUP.INS"})
           fs::create_hard_link(t.c() / "APP" / f, t.out() / "backup" / f);
       },
       readme, 0, "Installation of App successfull", ""},
      {"target file: an old set-user-id program of another user",
       [](T& t) {
         // The executable source is why the installed file is expected with 0755 and not with
         // plain file permissions.
         fs::permissions(t.dist() / "README.TXT", fs::perms::owner_all);  // a program now
         writeFile(t.c() / "APP" / "README.TXT", "old\n");
         ASSERT_EQ(::chmod((t.c() / "APP" / "README.TXT").c_str(), 04777), 0);
         // Giving a file away takes root. Without it the old program belongs to the current user,
         // and the ownership checks below hold trivially.
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown((t.c() / "APP" / "README.TXT").c_str(), 65534, 65534), 0);
         }
       },
       readme, 0, "Installation of App successfull", "",
       [](T& t) {
         struct stat st {};
         ASSERT_EQ(::stat((t.c() / "APP" / "README.TXT").c_str(), &st), 0);
         // The umask can be read only by setting it, so it is set to 0 and put back at once.
         const mode_t mask = ::umask(0);
         ::umask(mask);
         // 07777 includes the set-user-id bit, so the old 04777 must be gone. With a umask of 022
         // the result is 0755.
         EXPECT_EQ(st.st_mode & 07777, 0755 & ~mask);
         // The installed file belongs to whoever ran setup, not to the owner of the file it
         // replaced.
         EXPECT_EQ(st.st_uid, ::geteuid());
         EXPECT_EQ(st.st_gid, ::getegid());
       }},
      {"group file: a link to a file outside",
       [](T& t) { fs::create_symlink(t.out() / "secret.txt", t.c() / "WINDOWS" / "APP.GRP"); },
       crlf({"[GROUP]", "NUM=1", "1=App,APP.GRP"}), 4, "Problem(s) with Program Manager", ""},
      {"RUN: a name climbing out of its folder", nullptr,
       crlf({"[RUN]", "NUM=2", "1=../OUT/EVIL,C:\\,X,C:\\", "2=..\\OUT\\EVIL,C:\\,X,C:\\"}), 0,
       "Installation of App successfull", ""},
      {"RUN: a link in its folder to a program outside",
       [](T& t) {
         fs::create_directories(t.c() / "APP");
         // The name has no ".." in it; it is the link that leaves the folder. A program that is
         // not started does not make the installation fail, so the status is 0 and the missing
         // OUT/ran is the proof.
         fs::create_symlink(t.out() / "EVIL", t.c() / "APP" / "RUNME");
       },
       crlf({"[RUN]", "NUM=1", "1=RUNME,%1,X,%1"}), 0, "Installation of App successfull", ""},
      {"RUN: a document through a link out of the distribution",
       [](T& t) {
         // Lies behind the link H. The listing afterwards must still have it, with the text
         // "keep".
         writeFile(t.out() / "victim" / ".BASHRC", "keep\n");
         fs::create_directory_symlink(t.out() / "victim", t.dist() / "H");
       },
       crlf({"[RUN]", "NUM=1", "1=RM,%1,.BASHRC,A:\\H"}), 0, "Installation of App successfull", ""},
      {"SETUP.INS: a FIFO",
       [](T& t) { ASSERT_EQ(::mkfifo((t.dist() / "SETUP.INS").c_str(), 0644), 0); }, "", 64, "",
       "Error: Unable to open install file\n"},
      {"SETUP.INS: a link to /dev/zero",
       [](T& t) { fs::create_symlink("/dev/zero", t.dist() / "SETUP.INS"); }, "", 64, "",
       "Error: Unable to open install file\n"},
      {"SETUP.INS: a link to a script outside",
       [](T& t) {
         // A valid script, so the refusal can only be due to the link and not to the content.
         writeFile(t.out() / "SETUP.INS", kHead);
         fs::create_symlink(t.out() / "SETUP.INS", t.dist() / "SETUP.INS");
       },
       "", 64, "", "Error: Unable to open install file\n"},
      {"environment: HOME empty, no XDG folders, TMPDIR missing",
       [](T& t) {
         // env_ is replaced as a whole, and unset_ takes the XDG variables out of the environment
         // too, in case the test itself was started with them.
         t.env_ = {{"HOME", ""}, {"TMPDIR", (t.root() / "none").string()}};
         t.unset_ = {"XDG_DATA_HOME", "XDG_CONFIG_HOME"};
       },
       readme, 65, "", kNoHome},
      {"environment: HOME unset, TMPDIR a file",
       [](T& t) {
         // XDG_DATA_HOME alone is not enough: with HOME unset, the missing XDG_CONFIG_HOME still
         // leaves no place for the menus.
         t.env_ = {{"TMPDIR", (t.out() / "secret.txt").string()},
                   {"XDG_DATA_HOME", (t.root() / "data").string()}};
         t.unset_ = {"HOME", "XDG_CONFIG_HOME"};
       },
       readme, 65, "", kNoHome},
      {"environment: HOME empty, a usable TMPDIR is never used",
       [](T& t) {
         // TMPDIR exists and could be written to, but must not serve as a substitute. Anything
         // made there would break the before and after comparison for failed runs.
         t.env_ = {{"HOME", ""}, {"TMPDIR", (t.root() / "tmp").string()}};
         t.unset_ = {"XDG_DATA_HOME", "XDG_CONFIG_HOME"};
       },
       readme + crlf({"[GROUP]", "NUM=1", "1=App,APP.GRP"}), 65, "", kNoHome},
      {"DESTINATION on a drive that is not mapped", nullptr,
       crlf({"[DESTINATION]", "DDSK=Q"}) + readme, 65, "",
       "setup: drive Q: is not mapped (use --drive Q=DIR)\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    if (!k.script.empty()) writeFile(dist() / "SETUP.INS", kHead + k.script);
    if (k.build) k.build(*this);
    // A failed ASSERT inside a builder leaves just that lambda, so the test has to stop here
    // itself.
    if (HasFatalFailure()) return;
    const auto before = listing(root());
    // With --wait a program from RUN has ended before the second listing, so its traces cannot
    // come too late to be seen.
    const auto r = run({"--wait"});
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    if (!k.out.empty()) {
      EXPECT_NE(r.out.find(k.out + "\n"), std::string::npos) << r.out;
    }
    if (k.status >= 64) {
      EXPECT_EQ(r.err, k.err);
    }
    const auto after = listing(root());
    for (const auto& [name, what] : after)
      if (!underMapped(name)) {
        // A name that is new outside the mapped folders compares "" with its description and
        // fails; a changed one shows both texts.
        EXPECT_EQ(before.count(name) ? before.at(name) : "", what) << name;
      }
    // The loop above walks the names present afterwards and cannot see a deletion, so this one
    // walks the earlier names.
    for (const auto& [name, what] : before)
      if (!underMapped(name)) {
        EXPECT_TRUE(after.count(name)) << name << " is gone";
      }
    if (k.after) k.after(*this);
    // A failed run at the command line writes nothing at all.
    if (k.status >= 64) {
      // Here the mapped folders count as well: the run must stop before it creates C:\APP or a
      // menu folder.
      EXPECT_EQ(before, after);
    }
    // Nothing lands in the current folder but what the script copies there.
    for (const auto& [name, what] : after)
      if (name.rfind("dist/", 0) == 0) {
        EXPECT_TRUE(before.count(name)) << name;
      }
  }
}

// The names in a folder that are the installer's temporaries (none may stay).
std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".setup-") != std::string::npos)
      out.push_back(e.path().filename());
  return out;
}

// Interrupted runs: a signal at a disk prompt or during the copy of a big
// file over an older one, and a closed standard output. The file being
// copied is finished, the rest is not started, the record holds what was
// installed and the exit status is 128 + the signal.
TEST_F(HostileDistTest, InterruptedInstallsLeaveWholeFilesAndATrueRecord) {
  // 8 MiB, so that the copy lasts long enough for a signal to have a chance of arriving in the
  // middle.
  const std::string big(8 << 20, 'n');
  struct Case {
    const char* name;
    std::string files;  // the FILES list
    std::string marker;
    // Prompts go to standard error and the log to standard output, so a case has to say where its
    // marker appears.
    bool markerOnErr;
    // 0 sends no signal, for the case that closes the output instead.
    int signal;
    bool closeOutput;
    int status;
    std::string record;                            // UNSETUP.INS afterwards
    std::map<std::string, std::string> installed;  // C:\APP's files afterwards
  };
  // These two lines must end the log of a signalled run.
  const std::string interrupted =
      "Installation of App unsuccessfull\nbecause the installation was interrupted\n";
  // SIGINT is 2 and SIGTERM 15, which gives 130 and 143. In each signalled case entry 2 needs disk
  // 2, which is absent, so the run is sure to be waiting at a prompt if the signal comes after the
  // copy.
  const Case cases[] = {
      {"SIGINT at the prompt for disk 2",
       crlf({"[FILES]", "NUM=2", "1=1,README.TXT,%1", "2=2,TWO.TXT,%1"}),
       "Please insert disk #2",
       true,
       SIGINT,
       false,
       130,
       kRecordedReadme,
       {{"README.TXT", "Read me.\n"}}},
      {"SIGTERM at the prompt for disk 2",
       crlf({"[FILES]", "NUM=2", "1=1,README.TXT,%1", "2=2,TWO.TXT,%1"}),
       "Please insert disk #2",
       true,
       SIGTERM,
       false,
       143,
       kRecordedReadme,
       {{"README.TXT", "Read me.\n"}}},
      // Over an older version: the signal comes during the copy or at the
      // next prompt; either way the big file is whole and recorded.
      {"SIGINT while a big file replaces an old one",
       crlf({"[FILES]", "NUM=2", "1=1,BIG.DAT,%1", "2=2,TWO.TXT,%1"}),
       "Copy from A:BIG.DAT to C:\\APP\\BIG.DAT\n",
       false,
       SIGINT,
       false,
       130,
       "old record\r\n1,C:\\APP\\BIG.DAT\r\n",
       {{"BIG.DAT", big}}},
      {"standard output closed (setup --batch | head)",
       crlf({"[FILES]", "NUM=1", "1=1,README.TXT,%1"}),
       "",
       false,
       0,
       true,
       0,
       kRecordedReadme,
       {{"README.TXT", "Read me.\n"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    writeFile(dist() / "SETUP.INS", kHead + k.files);
    writeFile(dist() / "BIG.DAT", big);
    // The case that installs BIG.DAT starts with an older version and a record. Its expected
    // record keeps the old line and gains just the one for BIG.DAT.
    if (k.installed.count("BIG.DAT")) {
      writeFile(c() / "APP" / "BIG.DAT", "old version\n");
      writeFile(c() / "APP" / "UNSETUP.INS", "old record\r\n");
    }
    const auto r = runSignalled({}, k.marker, k.markerOnErr, k.signal, k.closeOutput);
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    if (k.signal != 0) {
      // The length is tested first, since a shorter log would make the subtraction wrap around and
      // substr throw.
      EXPECT_TRUE(r.out.size() >= interrupted.size() &&
                  r.out.substr(r.out.size() - interrupted.size()) == interrupted)
          << r.out;
    }
    EXPECT_EQ(readFile(c() / "APP" / "UNSETUP.INS"), k.record);
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(c() / "APP"))
      if (e.path().filename() != "UNSETUP.INS") files[e.path().filename()] = readFile(e.path());
    // An equal count, together with the check by name below, rules out extra files such as TWO.TXT
    // or a leftover temporary.
    EXPECT_EQ(files.size(), k.installed.size());
    for (const auto& [name, text] : k.installed) {
      EXPECT_TRUE(files.count(name) && files.at(name) == text) << name;
    }
  }
}

// A full disk (writes that fail past a file size limit, as they do on a full
// disk) loses no old file and no record, and the run says it failed.
TEST_F(HostileDistTest, AFullDiskLosesNothingAndFails) {
  struct Case {
    const char* name;
    // The largest file the run may write, in bytes; 0 sets no limit.
    long limit;
    std::string oldBig;     // C:\APP\BIG.DAT before, empty: none
    std::string oldRecord;  // UNSETUP.INS before
    std::string files;
    int status;
    std::string logLine;
    std::string record;  // afterwards
    std::string big;     // BIG.DAT afterwards, empty: none
  };
  // 64 KiB, twice the 32 KiB limit, while the 9 bytes of README.TXT fit easily.
  const std::string big(64 << 10, 'n');
  // Grows to at least 40 KiB, so a rewritten record alone exceeds the limit of 32 KiB.
  std::string longRecord;
  while (longRecord.size() < (40 << 10)) longRecord += "1,C:\\APP\\AN-OLD-FILE.TXT\r\n";
  // In the last case the old record ends without a line end. The new line must not be glued to it:
  // the expected text has a CRLF after OLD.TXT first.
  const Case cases[] = {
      {"re-install: the new version does not fit", 32 << 10, "old version\n",
       "1,C:\\APP\\BIG.DAT\r\n", crlf({"[FILES]", "NUM=1", "1=1,BIG.DAT,%1"}), 1,
       "because problem when copying file(s)", "1,C:\\APP\\BIG.DAT\r\n", "old version\n"},
      {"the files fit, the record does not", 32 << 10, "", longRecord,
       crlf({"[FILES]", "NUM=1", "1=1,README.TXT,%1"}), 1,
       "Unable to write the uninstall record C:\\APP\\UNSETUP.INS", longRecord, ""},
      {"a record cut short by an earlier failure", 0, "", "1,C:\\APP\\OLD.TXT",
       crlf({"[FILES]", "NUM=1", "1=1,README.TXT,%1"}), 0, "Installation of App successfull",
       "1,C:\\APP\\OLD.TXT\r\n1,C:\\APP\\README.TXT\r\n", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    writeFile(dist() / "SETUP.INS", kHead + k.files);
    writeFile(dist() / "BIG.DAT", big);
    fs::create_directories(c() / "APP");
    if (!k.oldBig.empty()) writeFile(c() / "APP" / "BIG.DAT", k.oldBig);
    writeFile(c() / "APP" / "UNSETUP.INS", k.oldRecord);
    fileSizeLimit_ = k.limit;
    const auto r = run({});
    // Lifted right after the run, so that it holds for no later one.
    fileSizeLimit_ = 0;
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    EXPECT_NE(r.out.find(k.logLine + "\n"), std::string::npos) << r.out;
    // A failed write leaves the earlier record whole, neither shortened nor emptied, so an
    // uninstall can still rely on it.
    EXPECT_EQ(readFile(c() / "APP" / "UNSETUP.INS"), k.record);
    if (!k.big.empty()) {
      EXPECT_EQ(readFile(c() / "APP" / "BIG.DAT"), k.big);
    }
    // New content that could not be finished must be cleaned up, and on success the temporary has
    // become the real file.
    EXPECT_EQ(temporaries(c() / "APP"), std::vector<std::string>{});
  }
}

// The roots are opened once: a drive's folder or the distribution swapped
// for a link while a disk prompt waits changes nothing of where the run
// reads and writes.
TEST_F(HostileDistTest, RootsSwappedForLinksMidInstall) {
  struct Case {
    const char* name;
    std::function<void(HostileDistTest&)> swap;  // at the prompt for disk 2
    // Given by where the real folder lies after the swap: c.real if C: was moved, c if the
    // distribution was.
    fs::path installed;                          // where TWO.TXT must land
  };
  const Case cases[] = {
      {"drive C: swapped for a link to a folder outside",
       [](T& t) {
         // A rename moves the name but not the folder itself, so a descriptor opened earlier still
         // refers to it. Looking the path up again would lead to the link.
         fs::rename(t.c(), t.root() / "c.real");
         // With APP present behind the link, a run that followed it would succeed and write
         // TWO.TXT there, and the listing of OUT would show it.
         fs::create_directories(t.out() / "victim" / "APP");
         fs::create_directory_symlink(t.out() / "victim", t.c());
         // The marker of disk 2, written last, so that the OK sent after the swap lets the run go
         // on.
         writeFile(t.root() / "dist" / "DISK.002", "");
       },
       root() / "c.real" / "APP" / "TWO.TXT"},
      {"the distribution swapped for a link to another one",
       [](T& t) {
         fs::rename(t.dist(), t.root() / "dist.real");
         writeFile(t.out() / "evil" / "DISK.002", "");
         // The other distribution is complete, with its own disk marker, so reading from it would
         // work and install "evil" in place of "two".
         writeFile(t.out() / "evil" / "TWO.TXT", "evil\n");
         fs::create_directory_symlink(t.out() / "evil", t.dist());
         // The marker goes into the moved folder, which is the one the run must still be looking
         // at.
         writeFile(t.root() / "dist.real" / "DISK.002", "");
       },
       c() / "APP" / "TWO.TXT"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    writeFile(dist() / "SETUP.INS",
              kHead + crlf({"[FILES]", "NUM=2", "1=1,README.TXT,%1", "2=2,TWO.TXT,%1"}));
    writeFile(dist() / "TWO.TXT", "two\n");
    std::map<std::string, std::string> outside;
    // The callback runs once the prompt has appeared, when README.TXT is installed and the roots
    // have been in use. It gets the process and the descriptor of its standard input.
    const auto r = runUntil({}, "Please insert disk #2", true, [&](pid_t, int in) {
      k.swap(*this);
      // Taken after the swap, because the swap itself adds to OUT; what the run does afterwards is
      // what counts.
      outside = listing(out());
      ASSERT_EQ(::write(in, "\n", 1), 1);  // OK: look for the disk again
    });
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(k.installed), "two\n");
    EXPECT_EQ(listing(out()), outside);
  }
}

// Menu folders and drive C:'s default folder that another user made first,
// or may write to: refused, with the reason, and nothing written there.
TEST_F(HostileDistTest, MenuFoldersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another uid (chown)";
  const fs::path apps = root() / "data" / "applications";
  struct Case {
    const char* name;
    std::function<void(HostileDistTest&)> build;
    // Whether C: is mapped on the command line. Without it setup falls back to its default folder
    // for C: in the data folder.
    bool mapC;
    int status;
    std::string err;
  };
  // lchown, so that a link itself gets the other owner and the folder it points to stays as it
  // was.
  auto own = [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0); };
  // A refused menu folder shows up when the group is made, hence 4. A refused folder for C: stops
  // the run before it starts, hence 65.
  const Case cases[] = {
      {"a folder of another user in place of the entries' folder",
       [&](T&) {
         fs::create_directories(apps);
         own(apps);
       },
       true, 4, "setup: no menu folder: " + apps.string() + " belongs to another user\n"},
      {"another user's link from the entries' folder to the victim's autostart",
       [&](T& t) {
         fs::create_directories(apps.parent_path());
         fs::create_directory_symlink(t.out() / "victim", apps);
         // Here the link's owner decides: the folder behind it was made by the user running the
         // test and would pass by itself.
         own(apps);
       },
       true, 4, "setup: no menu folder: " + apps.string() + " is a link of another user\n"},
      {"an entries' folder others may write to",
       [&](T&) {
         fs::create_directories(apps);
         // The owner is right this time; the mode 0777 alone is the reason for the refusal.
         fs::permissions(apps, fs::perms::all);
       },
       true, 4, "setup: no menu folder: " + apps.string() + " is writable by other users\n"},
      {"drive C:'s default folder made first by another user",
       [&](T& t) {
         fs::create_directories(t.root() / "data" / "quavette-setup");
         own(t.root() / "data" / "quavette-setup");
       },
       false, 65,
       "setup: no folder for drive C: " + (root() / "data" / "quavette-setup").string() +
           " belongs to another user\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    writeFile(dist() / "SETUP.INS", kHead + crlf({"[GROUP]", "NUM=1", "1=App,APP.GRP", "[ICONS]",
                                                  "NUM=1", "1=1,README.TXT,%1,Read me"}));
    k.build(*this);
    // After build, so that the planted links and folders belong to the expected state.
    const auto outside = listing(out());
    mapC_ = k.mapC;
    const auto r = run({});
    mapC_ = true;
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    EXPECT_EQ(r.err, k.err);
    if (k.status == 4) {
      EXPECT_NE(r.out.find("Unable to lauch Program Manager\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(listing(out()), outside);
    // symlink_status keeps the link case out: there the folder behind the link is covered by the
    // listing of OUT.
    if (fs::is_directory(fs::symlink_status(apps))) {
      EXPECT_TRUE(fs::is_empty(apps));
    }
  }
}

// The desktop peer under names that collide or that a desktop file cannot
// hold: each entry a file of its own, valid, or the Part's failure.
class MenuEntryTest : public HostileDistTest {
 protected:
  fs::path apps() const { return root() / "data" / "applications"; }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // A refused run may not have made the folder, and iterating over a missing one would throw.
    if (fs::exists(apps()))
      for (const auto& e : fs::directory_iterator(apps())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Whether desktop-file-validate, when installed, passes every entry.
  void expectValid() {
    // Without the tool this check is skipped without a message; the tests still compare the
    // entries' text themselves.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) return;
    for (const auto& name : entries()) {
      const std::string cmd = "desktop-file-validate '" + (apps() / name).string() + "' 2>&1";
      EXPECT_EQ(std::system((cmd + " >/dev/null").c_str()), 0) << name << "\n"
                                                               << readFile(apps() / name);
    }
  }
};

TEST_F(MenuEntryTest, NamesThatMakeTheSameFileNameNeverOverwrite) {
  reset();
  // Names that make one file name, and two icons alike.
  const std::string icons =
      crlf({"[ICONS]", "NUM=4", "1=1,README.TXT,%1,My App", "2=1,README.TXT,%1,My-App",
            "3=1,README.TXT,%1,my app", "4=1,README.TXT,%1,My App"});
  // All four titles come down to my-app, and the group A B to a-b. The first keeps the plain file
  // name and the others get -2, -3 and -4, even number 4, whose title equals that of number 1.
  writeFile(dist() / "SETUP.INS", kHead + crlf({"[GROUP]", "NUM=1", "1=A B,AB.GRP"}) + icons);
  ASSERT_EQ(run({}).status, 0);
  // The names are sorted by byte, and "-" comes before ".", so the numbered files stand before the
  // plain one.
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"setup-a-b-my-app-2.desktop", "setup-a-b-my-app-3.desktop",
                                      "setup-a-b-my-app-4.desktop", "setup-a-b-my-app.desktop"}));
  EXPECT_NE(readFile(apps() / "setup-a-b-my-app-2.desktop").find("Name=My-App\n"),
            std::string::npos);
  // Another product whose group "A-B" makes the same file name as "A B".
  writeFile(dist() / "SETUP.INS", kHead + crlf({"[GROUP]", "NUM=1", "1=A-B,AB2.GRP", "[ICONS]",
                                                "NUM=1", "1=1,README.TXT,%1,My App"}));
  // A target of its own gives the second product its own record. Its group must not take over
  // files that belong to the first.
  ASSERT_EQ(run({"--target", "C:\\OTHER"}).status, 0);
  EXPECT_EQ(entries().size(), 5u);
  const fs::path dirs = root() / "data" / "desktop-directories";
  // The first group keeps its file and its name; the second gets -2, and its icon's file name and
  // category carry the same suffix, which ties the icon to the right group.
  EXPECT_NE(readFile(dirs / "setup-a-b.directory").find("Name=A B\n"), std::string::npos);
  EXPECT_NE(readFile(dirs / "setup-a-b-2.directory").find("Name=A-B\n"), std::string::npos);
  EXPECT_NE(readFile(apps() / "setup-a-b-2-my-app.desktop").find("Categories=X-Setup-a-b-2;"),
            std::string::npos);
  // The first product again: the same entries, none added.
  writeFile(dist() / "SETUP.INS", kHead + crlf({"[GROUP]", "NUM=1", "1=A B,AB.GRP"}) + icons);
  // Run again over its own record, the first product finds its four entries and rewrites them.
  // Numbering them anew would bring the count to nine.
  ASSERT_EQ(run({}).status, 0);
  EXPECT_EQ(entries().size(), 5u);
  expectValid();
}

TEST_F(MenuEntryTest, NamesDesktopFilesCannotHold) {
  struct Case {
    std::string file;        // of the icon, on the distribution
    std::string title;       // of the icon
    int status;              // 0 a valid entry, 4 or 5 refused
    // The default lets cases without a group leave the field out.
    std::string group = {};  // the group's name; empty: no group
  };
  // A double quote, bytes that are not UTF-8 and control characters are refused, with 5 for an
  // icon and 4 for a group. Backslash, percent, dollar and backquote are accepted, so they have to
  // be escaped where the desktop file gives them a meaning.
  const Case cases[] = {
      {"README.TXT", "App (beta), 100% \\ free; $HOME `x`", 0},
      {"README.TXT", " Leading and trailing ", 0},
      {"README.TXT", "Caf\xc3\xa9", 0},
      {"README.TXT", "My \"App\"", 5},
      {"README.TXT", "Caf\xe9", 5},  // not UTF-8
      {"README.TXT", "Bell\x07", 5},
      {"A(B).TXT", "Parenthesis", 0},
      {"A)][X(B.TXT", "Command syntax in the file", 0},
      {"A$`%;B.TXT", "Shell characters in the file", 0},
      {"README.TXT", "In a group", 0, "Quavette (beta)"},
      {"README.TXT", "In a group named like commands", 0, "App)][AddItem(C:\\APP\\X.TXT"},
      {"README.TXT", "In a group with a quote", 4, "My \"Tools\""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    reset();
    writeFile(dist() / k.file, "x");
    const std::string group =
        k.group.empty() ? "" : crlf({"[GROUP]", "NUM=1", "1=" + k.group + ",APP.GRP"});
    writeFile(dist() / "SETUP.INS",
              kHead + group + crlf({"[ICONS]", "NUM=1", "1=1," + k.file + ",%1," + k.title}));
    const auto r = run({});
    EXPECT_EQ(r.status, k.status) << r.out;
    if (k.status == 0) {
      ASSERT_EQ(entries().size(), 1u);
      const std::string entry = readFile(apps() / entries()[0]);
      // The command is quoted, so that spaces and shell characters in a file name stay part of one
      // argument.
      EXPECT_NE(entry.find("Exec=\""), std::string::npos) << entry;
      if (!k.group.empty()) {  // one group, of the whole name (its backslashes escaped)
        std::string name;
        // A desktop file reads a backslash as the start of an escape, so C:\APP\X.TXT in a name
        // must stand there with each backslash doubled.
        for (char ch : k.group) name += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        const fs::path dirs = root() / "data" / "desktop-directories";
        // One file for one group: text such as ")][AddItem(" in a name must not be taken for the
        // end of a command and the start of another.
        ASSERT_EQ(std::distance(fs::directory_iterator(dirs), fs::directory_iterator()), 1);
        EXPECT_NE(readFile(fs::directory_iterator(dirs)->path()).find("Name=" + name + "\n"),
                  std::string::npos);
      }
      expectValid();
    } else {
      EXPECT_NE(r.out.find("Problem(s) with Program Manager\n"), std::string::npos) << r.out;
      // A refused name leaves no half-made entry behind. When the group is refused, its icon is
      // not made either.
      EXPECT_TRUE(entries().empty());
    }
  }
}

}  // namespace
}  // namespace setup
