#include "kit/detail/smf_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kit/detail/smf_format.hpp"

namespace quavette::kit::detail {
namespace {

constexpr std::size_t kBlock = 256 * 1024;

// Deltas of skipped events add up; the sum stops short of kSendNow so that a
// crafted file cannot make a stored event "send at once".
std::uint32_t addDelta(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum >= kSendNow ? kSendNow - 1 : static_cast<std::uint32_t>(sum);
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

int openRegular(const std::string& path, std::uint64_t& size, SmfProblem& why) {
  // O_NONBLOCK: opening a pipe with no writer would wait for one; the flag
  // changes nothing for the regular files that are kept.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = errno == ENOENT || errno == ENOTDIR ? SmfProblem::NotFound
          : errno == EACCES                   ? SmfProblem::NoAccess
                                              : SmfProblem::Other;
    return -1;
  }
  struct stat st {};
  // Only regular files: a pipe or a device could block or never end.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = SmfProblem::NotRegular;
    return -1;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// Ticks per quarter note for a division word; 0 when it is unusable. A
// time-code division counts frames × ticks per frame each second; at the
// default tempo (a quarter note every half second) that is half as many ticks
// per quarter note.
std::uint16_t ticksPerQuarter(std::uint16_t division) {
  if ((division & 0x8000u) == 0) return division;
  const int frames = -static_cast<std::int8_t>(static_cast<std::uint8_t>(division >> 8));
  const unsigned perFrame = division & 0xFFu;
  if (perFrame == 0) return 0;
  switch (frames) {
    case 24:
    case 25:
    case 30:
      return static_cast<std::uint16_t>((static_cast<unsigned>(frames) * perFrame + 1) / 2);
    case 29:  // drop-frame: 29.97 frames per second
      return static_cast<std::uint16_t>((2997 * perFrame + 100) / 200);
    default:
      return 0;
  }
}

}  // namespace

SmfReader::SmfReader(std::string path, int fd, std::uint64_t size)
    : path_(std::move(path)), fd_(fd), size_(size), buffer_(new std::uint8_t[kBlock]) {}

SmfReader::~SmfReader() {
  suspend();
}

std::unique_ptr<SmfReader> SmfReader::open(const std::string& path, SmfProblem& why) {
  std::uint64_t size = 0;
  const int fd = openRegular(path, size, why);
  if (fd < 0) return nullptr;
  std::unique_ptr<SmfReader> reader(new SmfReader(path, fd, size));
  why = reader->scan();
  if (why != SmfProblem::None) return nullptr;
  return reader;
}

SmfProblem SmfReader::scan() {
  seek(0, size_);
  std::uint8_t header[14];
  if (readUpTo(header, sizeof header) != sizeof header) return SmfProblem::NotSmf;
  if (std::memcmp(header, "MThd", 4) != 0) return SmfProblem::NotSmf;
  const std::uint32_t headerLength = be32(header + 4);
  if (headerLength < 6) return SmfProblem::NotSmf;
  const std::uint16_t format = be16(header + 8);
  declaredTracks_ = be16(header + 10);
  division_ = ticksPerQuarter(be16(header + 12));
  if (format > 2) return SmfProblem::Format;
  if (division_ == 0) return SmfProblem::Division;
  format_ = format == 0 ? 0 : 1;
  if (!skip(headerLength - 6)) return SmfProblem::NotSmf;

  // Chunk headers in file order; unknown chunk types are passed over. A
  // length past the end of the file cuts the chunk at the end.
  while (tracks_.size() < declaredTracks_) {
    const std::uint64_t at = bufferStart_ + bufferAt_;
    std::uint8_t chunk[8];
    if (readUpTo(chunk, sizeof chunk) != sizeof chunk) break;
    const std::uint32_t length = be32(chunk + 4);
    if (std::memcmp(chunk, "MTrk", 4) == 0) {
      const std::uint64_t begin = at + sizeof chunk;
      tracks_.push_back(Extent{begin, std::min(begin + length, size_)});
    }
    if (!skip(length)) break;
  }
  rewind();
  return tracks_.empty() ? SmfProblem::NoTrack : SmfProblem::None;
}

void SmfReader::suspend() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Keep the position, drop the bytes: they are read again after resume().
  bufferStart_ += bufferAt_;
  bufferLength_ = 0;
  bufferAt_ = 0;
}

bool SmfReader::resume() {
  if (fd_ >= 0) return true;
  std::uint64_t size = 0;
  SmfProblem ignored = SmfProblem::None;
  fd_ = openRegular(path_, size, ignored);
  // A file that shrank meanwhile simply ends early: refill() stops at the
  // bytes that pread() still finds.
  return fd_ >= 0;
}

void SmfReader::seek(std::uint64_t pos, std::uint64_t end) {
  cursor_.end = end;
  bufferStart_ = std::min(pos, end);
  bufferLength_ = 0;
  bufferAt_ = 0;
}

bool SmfReader::refill() {
  bufferStart_ += bufferLength_;
  bufferLength_ = 0;
  bufferAt_ = 0;
  if (fd_ < 0 || bufferStart_ >= cursor_.end) return false;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, cursor_.end - bufferStart_));
  ssize_t got = 0;
  do {
    got = ::pread(fd_, buffer_.get(), want, static_cast<off_t>(bufferStart_));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  bufferLength_ = static_cast<std::size_t>(got);
  return true;
}

bool SmfReader::skip(std::uint64_t n) {
  const std::size_t buffered = bufferLength_ - bufferAt_;
  if (n <= buffered) {
    bufferAt_ += static_cast<std::size_t>(n);
    return true;
  }
  const std::uint64_t target = bufferStart_ + bufferAt_ + n;
  seek(target, cursor_.end);
  return target <= cursor_.end;
}

std::size_t SmfReader::readUpTo(std::uint8_t* dst, std::size_t n) {
  std::size_t done = 0;
  while (done < n && fetch(dst[done])) ++done;
  return done;
}

bool SmfReader::readVlq(std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b = 0;
    if (!fetch(b)) return false;
    value = (value << 7) | (b & 0x7Fu);
    if ((b & 0x80u) == 0) return true;
  }
  return false;  // a fifth byte would exceed 28 bits
}

std::uint32_t SmfReader::read(std::uint16_t track, MidiEvent* out, std::uint32_t max) {
  if (fd_ < 0 || out == nullptr || track >= tracks_.size()) return 0;
  if (cursor_.track != track) {
    cursor_ = Cursor{};
    cursor_.track = track;
    seek(tracks_[track].begin, tracks_[track].end);
  }
  std::uint32_t n = 0;
  while (n < max && !cursor_.done) {
    if (cursor_.sysexLeft > 0) {
      std::uint8_t b = 0;
      if (!fetch(b)) {
        cursor_.done = true;  // the packet runs past the end of the track
        break;
      }
      out[n++] = MidiEvent{0, kSysexStatus, b, 0, 0};
      if (--cursor_.sysexLeft == 0) cursor_.sysexOpen = b != kSysexEscape;
      continue;
    }
    if (decodeEvent(&out[n])) ++n;
  }
  return n;
}

bool SmfReader::decodeEvent(MidiEvent* out) {
  Cursor& c = cursor_;
  std::uint32_t delta = 0;
  std::uint8_t b = 0;
  if (!readVlq(delta) || !fetch(b)) {
    c.done = true;
    return false;
  }
  delta = addDelta(c.pendingDelta, delta);
  c.pendingDelta = 0;

  if (b == kMeta) {
    std::uint8_t type = 0;
    std::uint32_t length = 0;
    if (!fetch(type) || !readVlq(length) || type == kMetaEndOfTrack) {
      c.done = true;
      return false;
    }
    if (type == kMetaSetTempo && length >= 3) {
      std::uint8_t tempo[3];
      if (readUpTo(tempo, 3) != 3 || !skip(length - 3)) {
        c.done = true;
        return false;
      }
      *out = MidiEvent{delta, kTempoStatus, tempo[0], tempo[1], tempo[2]};
      return true;
    }
    if (!skip(length)) c.done = true;
    c.pendingDelta = delta;
    return false;
  }

  if (b == kSysexStart || b == kSysexEscape) {
    std::uint32_t length = 0;
    if (!readVlq(length)) {
      c.done = true;
      return false;
    }
    if (b == kSysexStart) {
      *out = MidiEvent{delta, kSysexStatus, kSysexStart, 0, 0};
      c.sysexLeft = length;
      c.sysexOpen = true;  // settled when the packet's last byte is read
      return true;
    }
    if (!c.sysexOpen) return decodeEscape(delta, length, out);
    // A continuation packet of a sysex message: its first byte carries the delta.
    std::uint8_t first = 0;
    if (length == 0) {
      c.pendingDelta = delta;
      return false;
    }
    if (!fetch(first)) {
      c.done = true;
      return false;
    }
    *out = MidiEvent{delta, kSysexStatus, first, 0, 0};
    c.sysexLeft = length - 1;
    if (c.sysexLeft == 0) c.sysexOpen = first != kSysexEscape;
    return true;
  }

  // Channel messages only: a system message outside an escape is malformed.
  if (b > 0xEF) {
    c.done = true;
    return false;
  }
  std::uint8_t status = c.runningStatus;
  std::uint8_t data[2] = {b, 0};
  if ((b & 0x80u) != 0) {
    status = b;
    if (!fetch(data[0])) {
      c.done = true;
      return false;
    }
  }
  const bool two = dataBytes(status) == 2;
  if (status == 0 || (data[0] & 0x80u) != 0 ||
      (two && (!fetch(data[1]) || (data[1] & 0x80u) != 0))) {
    c.done = true;
    return false;
  }
  c.runningStatus = status;
  c.sysexOpen = false;
  *out = MidiEvent{delta, status, data[0], data[1], 0};
  return true;
}

// An F7 event outside a sysex message carries any bytes. One complete
// message in it (a system common or real-time message, as the writer escapes
// them, or a channel message) becomes a record; anything else is skipped.
bool SmfReader::decodeEscape(std::uint32_t delta, std::uint32_t length, MidiEvent* out) {
  Cursor& c = cursor_;
  std::uint8_t bytes[3] = {0, 0, 0};
  if (length == 0 || length > 3) {
    if (!skip(length)) c.done = true;
    c.pendingDelta = delta;
    return false;
  }
  if (readUpTo(bytes, length) != length) {
    c.done = true;
    return false;
  }
  const std::uint8_t status = bytes[0];
  const bool dataOk = (bytes[1] & 0x80u) == 0 && (bytes[2] & 0x80u) == 0;
  if (status < 0x80 || status == kSysexStart || length != 1 + dataBytes(status) || !dataOk) {
    c.pendingDelta = delta;
    return false;
  }
  *out = MidiEvent{delta, status, bytes[1], bytes[2], 0};
  return true;
}

}  // namespace quavette::kit::detail
