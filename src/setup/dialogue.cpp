#include "setup/dialogue.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "setup/beneath.hpp"
#include "setup/dos_text.hpp"
#include "setup/new_file.hpp"

namespace setup {
namespace {

// The largest piece of one copy step: between steps the window handles
// its events, so a step stays well under 50 ms on any disk worth the name.
constexpr std::size_t kStepSize = 8u << 20;
// The buffer of the read/write path (file systems without copy_file_range).
constexpr std::size_t kBlockSize = 64u << 10;

// Copies [from, to) of `in` to the same offsets of `out`: copy_file_range
// (the kernel copies, or shares the blocks), else read and write through
// one buffer. `between` runs after each step. False on any failure, a
// full disk and a source that shrank included.
bool copyRange(int in, int out, off_t from, off_t to, const std::function<void()>& between) {
  bool kernel = true;
  std::vector<char> buffer;
  while (from < to) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(to - from, kStepSize));
    ssize_t n = -1;
    if (kernel) {
      off_t inOff = from, outOff = from;
      n = ::copy_file_range(in, &inOff, out, &outOff, want, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                    errno == EBADF || errno == EPERM)) {
        kernel = false;  // this pair of files cannot: copy through the buffer
        continue;
      }
    } else {
      if (buffer.empty()) buffer.resize(kBlockSize);
      n = ::pread(in, buffer.data(), std::min(want, buffer.size()), from);
      if (n > 0) {
        for (ssize_t done = 0; done < n;) {
          const ssize_t w =
              ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(n - done), from + done);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) return false;
          done += w;
        }
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or the source ended early
    from += n;
    between();
  }
  return true;
}

// Copies the open regular source to `to` below its drive's root, as a new
// file that replaces the destination whole (never written into: a hard
// link's other names keep their content). Holes of a sparse source stay
// holes. A program (owner may run it) gets 0755, any other file 0644, less
// the umask; no set-id bit and no owner of an old file survive. A
// destination that is a link, a folder or anything but a regular file is
// not replaced; a file copied onto itself is left as it is.
bool copyFile(int in, const struct stat& src, const HostPath& to,
              const std::function<void()>& between) {
  const Fd folder = openBeneath(to.rootFd, to.below.parent_path(), O_PATH | O_DIRECTORY);
  const std::string name = to.below.filename().string();
  if (!folder || name.empty()) return false;
  struct stat dst {};
  if (::fstatat(folder.get(), name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0) {
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) return true;
    if (!S_ISREG(dst.st_mode)) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  NewFile out(folder.get(), name, (src.st_mode & S_IXUSR) != 0 ? 0755 : 0644);
  if (!out) return false;
  const off_t size = src.st_size;
  // Blocks that cover the size leave no room for a hole: copy it whole,
  // without looking for runs of data.
  if (size > 0 && src.st_blocks * 512 >= size) {
    if (!copyRange(in, out.fd(), 0, size, between)) return false;
    return out.commit();
  }
  for (off_t pos = 0; pos < size;) {
    // The next run of data; where the file system cannot tell, all is data.
    off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) data = pos;
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    if (data >= size) break;
    if (!copyRange(in, out.fd(), data, hole, between)) return false;
    pos = hole;
  }
  // A hole at the end makes no data: the size alone says it is there.
  if (::ftruncate(out.fd(), size) != 0) return false;
  return out.commit();
}

// A name from the script as one argument of a Program Manager command: as it
// is, or quoted whole when it holds a parenthesis or a bracket, so that a
// group name such as "App)][AddItem(X" stays one name instead of ending the
// command. Commas separate arguments, as they always did. A name holding a
// quote cannot be one argument: the command then fails, as Program Manager's
// would.
std::string ddeArgument(const std::string& name) {
  if (name.find_first_of("\"()[]") == std::string::npos) return name;
  return "\"" + name + "\"";
}

// strerror's text with a lower-case first letter, for "cannot read X: ...".
std::string errorText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::optional<std::string> unmappedOrigin(const DriveMap& drives, char letter) {
  if (drives.isMapped(letter)) return std::nullopt;
  const char shown = dosUpper(letter);
  return "The origin drive " + std::string(1, shown) + ": is not mapped (use --drive " +
         std::string(1, shown) + "=DIR)";
}

std::string diskMarker(std::int16_t disk) {
  std::array<char, 16> name{};
  std::snprintf(name.data(), name.size(), "DISK.%03d", static_cast<int>(disk));
  return name.data();
}

}  // namespace

InfoTexts infoTexts(const InstallScript& s) {
  return {s.title, s.subtitle, "Version v" + s.version, "(c)" + s.copyright + " by " + s.author};
}

std::string_view installReason(int result) {
  switch (result) {
    case kInstallCopyFailed:
      return "because problem when copying file(s)";
    case kInstallNoSpaceOrSource:
      return "because not enought drive space or file doesn't exist";
    case kInstallWrongDisk:
      return "because wrong disk in drive";
    case kInstallGroupFailed:
      return "because unable to create group(s)";
    case kInstallIconFailed:
      return "because unable to create icon(s)";
    case kInstallInterrupted:
      return "because the installation was interrupted";
    default:
      return {};
  }
}

void Dialogue::enableInstall(bool on) {
  installEnabled_ = on;
  view_.setInstallEnabled(on);
}

std::string Dialogue::target() const {
  std::string t(1, targetDrive_);
  t += ':';
  t += targetPath_;
  return t;
}

bool Dialogue::stopped() {
  if (stoppedBy_ == 0) stoppedBy_ = cancelAsked_ ? kStoppedByUser : svc_.stopRequested();
  return stoppedBy_ != 0;
}

void Dialogue::Initialisation() {
  view_.clearMemo();
  view_.setTargetPath("");
  enableInstall(false);

  view_.setBusy(true);
  scriptResult_ = loadInstallScript(openRoot(svc_.scriptFolder).get(), svc_.dirs, script_);
  view_.setBusy(false);

  if (scriptResult_ != kScriptLoaded) {
    view_.messageBox(scriptMessage(scriptResult_), MsgIcon::Error, MsgButtons::Ok);
    return;
  }
  enableInstall(true);
  view_.setTargetPath(script_.destinationPath);
  view_.setTargetDrive(script_.destinationDrive);
  view_.setCaption("Install " + script_.title + " v " + script_.version);
  log(script_.title + " v " + script_.version);
  log(script_.subtitle);
  log("(c)" + script_.copyright + " by " + script_.author);
  log("");
  log("Installation of " + script_.title + " starting");
}

void Dialogue::btInstClick() {
  if (!installEnabled_) return;
  // A control character (a pasted line end) would make the record claim
  // another folder: such a target is refused before anything is made.
  const std::string typed = view_.targetPath().substr(0, kPathLength);
  if (hasControlCharacter(typed)) {
    view_.messageBox(kControlInTarget, MsgIcon::Error, MsgButtons::Ok);
    return;
  }
  installResult_ = kInstallOk;
  stoppedBy_ = 0;
  cancelAsked_ = false;
  installing_ = true;
  record_ = UninstallRecord{};
  originUnmappedTold_ = false;
  targetDrive_ = dosUpper(view_.targetDrive());
  targetPath_ = typed;
  view_.setTargetControlsEnabled(false);
  enableInstall(false);

  const std::string dir = target();
  const auto hostDir = svc_.drives.locate(dir);
  if (!hostDir || !makeFolderBeneath(hostDir->rootFd, hostDir->below, 0777)) {
    log("Unable to create the directory");
  } else {
    record(UninstallType::Directory, dir);
  }

  // A stop is looked at between files only: each file is installed whole or not at all.
  for (int i = 0; i < script_.fileCount && i < kMaxFiles && installResult_ == kInstallOk; ++i) {
    if (stopped()) break;
    FileEntry& e = script_.files[static_cast<std::size_t>(i)];
    copyEntry(e.disk, e.file, e.dir);
  }
  if (installResult_ == kInstallOk) {
    for (int i = 0; i < script_.iconCount && i < kMaxIcons && !stopped(); ++i) {
      IconEntry& e = script_.icons[static_cast<std::size_t>(i)];
      copyEntry(e.disk, e.file, e.dir);
    }
  }
  if (installResult_ == kInstallOk && !stopped()) installResult_ = createGroupsAndIcons();
  // The record of what was made, whatever happened: whole or not at all.
  if (!record_.commit(svc_.drives, targetDrive_, targetPath_)) {
    log("Unable to write the uninstall record " + target() + "\\" + std::string(kUninstallName));
    if (installResult_ == kInstallOk) installResult_ = kInstallCopyFailed;
  }
  if (installResult_ == kInstallOk && !stopped()) startRuns();
  if (stoppedBy_ != 0 && installResult_ == kInstallOk) installResult_ = kInstallInterrupted;
  installing_ = false;

  if (installResult_ == kInstallOk) {
    log("Installation of " + script_.title + " successfull");
    view_.setStopEnabled(false);
    view_.showInfo(infoTexts(script_));
    view_.closeMain();
  } else if (stoppedBy_ == kStoppedByUser) {
    log("Installation cancelled by user");
    view_.closeMain();
  } else {
    log("Installation of " + script_.title + " unsuccessfull");
    log(installReason(installResult_));
    enableInstall(true);
    if (stoppedBy_ != 0) view_.closeMain();
  }
}

void Dialogue::btStopClick() {
  // During a copy the window handles its events between blocks: Cancel (or
  // the close box) asks, then the run stops after the current file.
  if (installing_) {
    if (cancelAsked_) return;
    if (view_.messageBox(kStopQuestion, MsgIcon::Information, MsgButtons::OkCancel) ==
        MsgAnswer::Ok)
      cancelAsked_ = true;
    return;
  }
  if (!installEnabled_) log("Installation cancelled by user");
  view_.closeMain();
}

void Dialogue::copyEntry(std::int16_t disk, const std::string& file, std::string& dir) {
  const std::string origin = std::string(1, script_.originDrive) + ":" + script_.originPath;
  const std::string marker = origin + diskMarker(disk);
  // No disk can ever appear in a drive that is not there: one message, and
  // the disk counts as not inserted.
  if (!svc_.drives.isMapped(script_.originDrive)) {
    if (!originUnmappedTold_) log(*unmappedOrigin(svc_.drives, script_.originDrive));
    originUnmappedTold_ = true;
    installResult_ = kInstallWrongDisk;
    return;
  }
  for (;;) {
    const auto host = svc_.drives.locate(marker);
    if (host && existsBeneath(host->rootFd, host->below)) break;
    const std::string prompt = "Please insert disk #" + std::to_string(disk);
    const MsgAnswer answer = view_.messageBox(prompt, MsgIcon::Information, MsgButtons::OkCancel);
    svc_.drives.forgetNames();  // the disk may have been changed
    // A stop ends the prompt too: it is the stop, not a wrong disk.
    if (stopped()) return;
    if (answer == MsgAnswer::Cancel) {
      installResult_ = kInstallWrongDisk;
      return;
    }
  }
  if (dir == kTargetPlaceholder) dir = target();
  const std::string source = origin + file;
  const std::string destination = dir + "\\" + file;
  log("Copy from " + source + " to " + destination);

  // Only a regular file below the origin drive's folder is a source: a link
  // out of it, a FIFO or a device counts as a file that does not exist.
  const auto hostSource = svc_.drives.locate(source);
  const auto hostDestination = svc_.drives.locate(destination);
  // A name that two host files match alike names neither: say which.
  for (const auto* h : {&hostSource, &hostDestination}) {
    if (*h && !(*h)->clash.empty()) {
      log("Cannot choose between " + (*h)->clash + ": their names differ only in case");
      installResult_ = h == &hostSource ? kInstallNoSpaceOrSource : kInstallCopyFailed;
      return;
    }
  }
  struct stat src {};
  const Fd in = hostSource ? openRegularBeneath(hostSource->rootFd, hostSource->below, src) : Fd();
  // A source that is there but cannot be read is a failed copy, not a
  // missing file (a link out of the drive, a FIFO or a device stay missing).
  if (hostSource && !in && (errno == EACCES || errno == EPERM || errno == EIO)) {
    log("cannot read " + source + ": " + errorText(errno));
    installResult_ = kInstallCopyFailed;
    return;
  }
  const char drive = dosUpper(destination[0]);
  const auto free = isDriveLetter(drive) ? svc_.drives.freeSpace(drive) : std::nullopt;
  if (!in || !free || *free < static_cast<std::uint64_t>(src.st_size)) {
    installResult_ = kInstallNoSpaceOrSource;
    return;
  }
  view_.setBusy(true);
  const bool copied =
      hostDestination && copyFile(in.get(), src, *hostDestination, [this] { view_.keepAlive(); });
  view_.setBusy(false);
  if (!copied) {
    installResult_ = kInstallCopyFailed;
    return;
  }
  record(UninstallType::File, destination);
}

int Dialogue::sendCommand(const std::string& text) {
  svc_.dde.setConnectMode(DdeClient::ConnectMode::Automatic);
  if (!svc_.dde.openLink("Progman", "Progman")) return 3;
  const bool accepted = svc_.dde.executeMacro(text + "\r\n", false);
  // The menu files the peer made, also for a command it then refused.
  for (const auto& file : svc_.dde.takeMadeFiles()) record(UninstallType::MenuFile, file);
  svc_.dde.closeLink();
  return accepted ? 0 : 2;
}

int Dialogue::createGroupsAndIcons() {
  int outcome = kInstallOk;
  auto logFailure = [this](int r) {
    if (r == 2) log("Problem(s) with Program Manager");
    if (r == 3) log("Unable to lauch Program Manager");
  };
  // The script holds at most one group: entry 1 is the only one stored.
  for (int i = 0; i < script_.groupCount && i < 1; ++i) {
    const GroupEntry& g = script_.group;
    log("Create group " + g.groupName);
    const int r = sendCommand("[CreateGroup(" + ddeArgument(g.groupName) + "," +
                              ddeArgument(g.groupPath) + ")]");
    if (r == 0) {
      record(UninstallType::Group, g.groupPath);
    } else {
      logFailure(r);
      outcome = kInstallGroupFailed;
    }
  }
  if (outcome != kInstallOk) return outcome;
  for (int i = 0; i < script_.iconCount && i < kMaxIcons; ++i) {
    const IconEntry& e = script_.icons[static_cast<std::size_t>(i)];
    log("Create icon " + e.title);
    const int r = sendCommand("[AddItem(" + ddeArgument(e.dir + "\\" + e.file) + ",\"" + e.title +
                              "\",," + std::to_string(0) + ")]");
    if (r != 0) {
      logFailure(r);
      outcome = kInstallIconFailed;
    }
  }
  return outcome;
}

void Dialogue::startRuns() {
  for (int i = 0; i < script_.runCount && i < kMaxRuns; ++i) {
    RunEntry& e = script_.runs[static_cast<std::size_t>(i)];
    if (e.programDir == kTargetPlaceholder) e.programDir = target();
    if (e.documentDir == kTargetPlaceholder) e.documentDir = target();
    // Whether a start succeeds is not checked: a program that cannot be
    // found or started is passed over, as is one whose document would
    // leave its drive. The working folder is a folder of its drive and the
    // document is handed over as its real path below its drive.
    const auto workDir = svc_.drives.locate(e.programDir);
    const auto document = svc_.drives.locate(e.documentDir + "\\" + e.document);
    if (!workDir || !document || !workDir->clash.empty()) continue;
    ProgramToStart p;
    p.workDir = openBeneath(workDir->rootFd, workDir->below, O_PATH | O_DIRECTORY);
    if (!p.workDir) continue;
    p.workDirPath = workDir->full();
    const auto real = documentBeneath(*document);
    if (!real) continue;
    p.document = *real;
    auto program = findProgram(*workDir, e.program);
    if (!program) continue;
    p.program = std::move(program->fd);
    p.path = program->path;
    (void)svc_.starter.start(p);
  }
}

}  // namespace setup
