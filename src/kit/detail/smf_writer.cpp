/*
 * Turns a stream of MidiEvent records into a one-track Standard MIDI File that appears under its
 * target name when complete. create() resolves the target, opens a temporary file in the same
 * folder and queues a header with a zero track length. write() encodes records into a block
 * buffer, while a system-exclusive message collects in sysex_ until its end is known, because its
 * length is stored ahead of its bytes. carry_ holds ticks not yet written and passes them to the
 * next event. A failed disk write sets failed_, which lasts; finish() then patches the header and
 * renames, or deletes the temporary file.
 */
#include "kit/detail/smf_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "kit/detail/smf_format.hpp"

namespace quavette::kit::detail {
namespace {

constexpr std::size_t kBlock = 1024 * 1024;
// Room for the longest event that is built in place: delta (4), meta header
// (3) and tempo (3), or an escaped message (1 + 1 + 3).
constexpr std::size_t kEventRoom = 16;
// Offsets follow from the fixed header: MThd takes 4 + 4 + 6 = 14 bytes with the division in its
// last two, then MTrk adds 4 bytes of type and 4 of length. finish() patches both fields, so they
// must move together with the array in create().
constexpr std::size_t kDivisionOffset = 12;
constexpr std::size_t kTrackLengthOffset = 18;
constexpr std::size_t kHeaderBytes = 22;

std::uint8_t clampData(std::uint8_t b) {
  return b > 0x7F ? std::uint8_t{0x7F} : b;
}

// Splits the value into 7-bit groups, lowest first, then emits them highest first with the top bit
// set on all but the last. 480 gives groups 0x60 and 0x03 and is written as 83 60; zero still
// takes one byte. Values must not exceed kMaxVlq, since bits beyond four groups are dropped.
std::size_t encodeVlq(std::uint32_t value, std::uint8_t* out) {
  std::uint8_t groups[4];
  std::size_t n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7Fu);
    value >>= 7;
  } while (value != 0 && n < 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t more = i + 1 < n ? 0x80 : 0x00;
    out[i] = static_cast<std::uint8_t>(groups[n - 1 - i] | more);
  }
  return n;
}

// write() may accept fewer bytes than asked or be interrupted by a signal, so it is repeated until
// nothing is left.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// "<folder>/.<name>.<random>.tmp": beside the target so that rename() replaces
// it in one step, hidden so that an interrupted save leaves no visible litter.
std::string tempNameFor(const std::string& target, std::uint32_t salt) {
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The suffix needs 13 characters and the terminator, which fits: salt 0x1f gives
  // ".0000001f.tmp".
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", salt);
  return folder + "." + name + suffix;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// Follows symbolic links by hand until it reaches a regular file or a name that does not exist
// yet, then checks that the folder can take a new entry. Every other outcome returns its own
// reason.
SmfProblem resolveTarget(const std::string& path, std::string& resolved) {
  resolved = path;
  if (resolved.empty()) return SmfProblem::FolderMissing;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0) {
      if (errno == ENOENT) break;  // a new file; its folder is checked below
      if (errno == ENOTDIR) return SmfProblem::FolderMissing;
      if (errno == ELOOP) return SmfProblem::LinkLoop;
      if (errno == EACCES) return SmfProblem::FolderNotWritable;
      return SmfProblem::Other;
    }
    if (S_ISDIR(st.st_mode)) return SmfProblem::IsFolder;
    if (S_ISREG(st.st_mode)) break;
    if (!S_ISLNK(st.st_mode)) return SmfProblem::NotRegularTarget;
    // Forty links are followed and the next one is refused, so links that point at each other
    // cannot keep the loop running.
    if (hops == 40) return SmfProblem::LinkLoop;
    char link[4096];
    const ssize_t n = ::readlink(resolved.c_str(), link, sizeof link);
    // readlink() cuts a long target silently, so a full buffer counts as failure. It adds no
    // terminator either, hence the explicit length below.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return SmfProblem::LinkLoop;
    const std::string next(link, static_cast<std::size_t>(n));
    // A relative link counts from the folder that holds it: "/a/b/x" pointing to "../c.mid"
    // becomes "/a/b/../c.mid".
    resolved = next.front() == '/' ? next : folderOf(resolved) + "/" + next;
  }
  if (resolved.back() == '/') return SmfProblem::IsFolder;
  const std::string folder = folderOf(resolved);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return SmfProblem::FolderMissing;
  // Creating and renaming entries needs both write and search permission on the folder.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return SmfProblem::FolderNotWritable;
  return SmfProblem::None;
}

SmfWriter::SmfWriter(std::string target, std::string temp, int fd)
    : target_(std::move(target)),
      temp_(std::move(temp)),
      fd_(fd),
      buffer_(new std::uint8_t[kBlock + kEventRoom]) {
  sysex_.reserve(4096);
}

SmfWriter::~SmfWriter() {
  discard();
}

std::unique_ptr<SmfWriter> SmfWriter::create(const std::string& path, SmfProblem& why) {
  // Only a regular file is replaced: renaming over a device, a pipe or a
  // folder would swap out something that is not a song at all. A link is
  // written through, so the rename replaces the file it points to.
  std::string target;
  why = resolveTarget(path, target);
  if (why != SmfProblem::None) return nullptr;
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    why = SmfProblem::NotRegularTarget;
    return nullptr;
  }
  // Stands as the reason for open errors not singled out below and for running out of attempts.
  why = SmfProblem::WriteFailed;
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = tempNameFor(target, entropy());
    // O_EXCL makes open() fail on a name already in use, so a file that is already there is not
    // overwritten; the loop then draws another salt.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (errno == EACCES || errno == EROFS) why = SmfProblem::FolderNotWritable;
      return nullptr;
    }
    std::unique_ptr<SmfWriter> writer(new SmfWriter(target, std::move(temp), fd));
    // The replacement keeps the permissions of the file it replaces.
    if (exists) ::fchmod(fd, existing.st_mode & 07777);
    static constexpr std::uint8_t header[kHeaderBytes] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kWriteDivision >> 8, kWriteDivision & 0xFF,
        'M', 'T', 'r', 'k', 0, 0, 0, 0};
    writer->put(header, sizeof header);
    why = SmfProblem::None;
    return writer;
  }
  return nullptr;
}

// Abandons an unfinished save and leaves the target as it was. After finish() fd_ is -1, so the
// destructor's call does nothing.
void SmfWriter::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
  }
}

void SmfWriter::flush() {
  if (buffered_ == 0) return;
  if (!failed_ && !writeAll(fd_, buffer_.get(), buffered_)) failed_ = true;
  // Counted even after a failure: the bytes are dropped, but the buffer must empty so that later
  // calls keep within it.
  written_ += buffered_;
  buffered_ = 0;
}

void SmfWriter::put(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const std::size_t room = kBlock - buffered_;
    const std::size_t part = std::min(room, n);
    std::memcpy(buffer_.get() + buffered_, bytes, part);
    buffered_ += part;
    bytes += part;
    n -= part;
    if (buffered_ >= kBlock) flush();
  }
}

// Writes the owed ticks plus this event's time, capped at kMaxVlq; the excess stays in carry_. A
// total of 268435460 writes 268435455 and leaves 5. The caller must have made room in the buffer.
void SmfWriter::putDelta(std::uint32_t time) {
  const std::uint64_t total = carry_ + time;
  const std::uint32_t delta = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, kMaxVlq));
  carry_ = total - delta;
  buffered_ += encodeVlq(delta, buffer_.get() + buffered_);
}

void SmfWriter::closeSysex() {
  if (!inSysex_) return;
  inSysex_ = false;
  if (sysex_.empty() || sysex_.back() != kSysexEscape) sysex_.push_back(kSysexEscape);
  // The length field holds 28 bits, so a longer message is cut and its last kept byte becomes the
  // end mark.
  if (sysex_.size() > kMaxVlq) {
    sysex_.resize(kMaxVlq);
    sysex_.back() = kSysexEscape;
  }
  if (buffered_ + kEventRoom > kBlock) flush();
  // The message goes at the time of its F0; the deltas of the bytes after it
  // go to the next event.
  const std::uint64_t inner = carry_;
  // With an F0 at 10 ticks and later bytes adding 2 and 3, the message is written with delta 10
  // and the next event is owed 5 more.
  carry_ = sysexDelta_;
  putDelta(0);
  carry_ += inner;
  buffer_[buffered_++] = kSysexStart;
  buffered_ += encodeVlq(static_cast<std::uint32_t>(sysex_.size()), buffer_.get() + buffered_);
  put(sysex_.data(), sysex_.size());
  sysex_.clear();
  runningStatus_ = 0;  // sysex and meta events cancel running status
}

// Returns how many records were stored or collected. Skipped ones are not counted, but their time
// goes to carry_, so later events keep their position.
std::uint32_t SmfWriter::write(const MidiEvent* events, std::uint32_t count) {
  if (fd_ < 0 || events == nullptr) return 0;
  std::uint32_t taken = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const MidiEvent& e = events[i];
    if (e.status == kSysexStatus) {
      if (e.data1 == kSysexStart) {
        closeSysex();
        inSysex_ = true;
        sysexDelta_ = carry_ + e.time;
        carry_ = 0;
        ++taken;
      } else if (inSysex_) {
        carry_ += e.time;  // bytes inside a message have no time of their own
        sysex_.push_back(e.data1 == kSysexEscape ? kSysexEscape : clampData(e.data1));
        if (e.data1 == kSysexEscape) closeSysex();
        ++taken;
      } else {
        carry_ += e.time;
      }
      continue;
    }
    // Any other record ends an open message, which must reach the buffer first to keep the order.
    closeSysex();
    if (e.status != kTempoStatus && e.status < 0x80) {
      carry_ += e.time;
      continue;
    }
    // Flushing early leaves room to build the event in place, and buffered_ stays at or below
    // kBlock, which the subtraction in put() relies on.
    if (buffered_ + kEventRoom > kBlock) flush();
    putDelta(e.time);
    std::uint8_t* out = buffer_.get() + buffered_;
    std::size_t n = 0;
    if (e.status == kTempoStatus) {
      const std::uint8_t tempo[6] = {kMeta, kMetaSetTempo, 3, e.data1, e.data2, e.data3};
      std::memcpy(out, tempo, sizeof tempo);
      n = sizeof tempo;
      runningStatus_ = 0;
    } else if (e.status < 0xF0) {
      // A repeated status byte is left out: two Note Ons on one channel take 90 and two data
      // bytes, then just two data bytes after the delta.
      if (e.status != runningStatus_) out[n++] = e.status;
      runningStatus_ = e.status;
      out[n++] = clampData(e.data1);
      if (dataBytes(e.status) == 2) out[n++] = clampData(e.data2);
    } else {
      const unsigned data = dataBytes(e.status);
      out[n++] = kSysexEscape;
      out[n++] = static_cast<std::uint8_t>(1 + data);
      out[n++] = e.status;
      if (data >= 1) out[n++] = clampData(e.data1);
      if (data >= 2) out[n++] = clampData(e.data2);
      runningStatus_ = 0;
    }
    buffered_ += n;
    ++taken;
  }
  if (failed_) return 0;
  return taken;
}

void SmfWriter::setDivision(std::uint16_t ticksPerQuarter) {
  // The top bit of the division word marks time-code timing, and zero is no resolution; such
  // values leave the current one in place.
  if (ticksPerQuarter != 0 && ticksPerQuarter <= 0x7FFF) division_ = ticksPerQuarter;
}

bool SmfWriter::finish() {
  if (fd_ < 0) return false;
  closeSysex();
  static constexpr std::uint8_t endOfTrack[4] = {0, kMeta, kMetaEndOfTrack, 0};
  put(endOfTrack, sizeof endOfTrack);
  flush();
  // The flush above has moved all bytes into written_, so this is the chunk's exact length, which
  // has to fit a 32-bit field.
  const std::uint64_t trackBytes = written_ - kHeaderBytes;
  if (trackBytes > 0xFFFFFFFFu) failed_ = true;
  if (!failed_) {
    const std::uint8_t length[4] = {
        static_cast<std::uint8_t>(trackBytes >> 24), static_cast<std::uint8_t>(trackBytes >> 16),
        static_cast<std::uint8_t>(trackBytes >> 8), static_cast<std::uint8_t>(trackBytes)};
    if (::pwrite(fd_, length, sizeof length, kTrackLengthOffset) != sizeof length) failed_ = true;
    const std::uint8_t division[2] = {static_cast<std::uint8_t>(division_ >> 8),
                                      static_cast<std::uint8_t>(division_)};
    if (!failed_ && ::pwrite(fd_, division, sizeof division, kDivisionOffset) != sizeof division)
      failed_ = true;
  }
  // A full disk can show only at sync or close: both count.
  if (!failed_ && ::fsync(fd_) != 0) failed_ = true;
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) failed_ = true;
  // Renaming comes last, after sync and close succeeded, so a failure up to here leaves the old
  // file in place.
  if (!failed_ && ::rename(temp_.c_str(), target_.c_str()) != 0) failed_ = true;
  if (failed_) ::unlink(temp_.c_str());
  return !failed_;
}

}  // namespace quavette::kit::detail
