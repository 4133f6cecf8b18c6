#pragma once
// SmfReader: one Standard MIDI File opened for reading, decoded one track at a
// time into MidiEvent records.
//
// The file is never loaded whole: bytes come through a fixed block buffer
// filled with pread, and every read is bounded by the extent of the track
// chunk being decoded (itself cut at the end of the file). The decoder keeps
// its whole state in a Cursor, so a read may stop after any record (in the
// middle of a system-exclusive message too) and the next read continues there,
// even after the file was closed and opened again in between.
//
// Malformed data never fails the caller: decoding of the track stops at the
// first fault (bad variable-length quantity, running status with no status,
// a status byte where a data byte belongs, an event cut by the chunk's end)
// and the track then reads as exhausted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/midi_event.hpp"
#include "kit/smf.hpp"

namespace quavette::kit::detail {

class SmfReader {
 public:
  // Opens and checks the file: a regular file starting with an MThd chunk of
  // at least 6 bytes, format 0, 1 or 2, a usable division and at least one
  // MTrk chunk. Null on any failure, with the reason in `why`.
  static std::unique_ptr<SmfReader> open(const std::string& path, SmfProblem& why);
  ~SmfReader();
  SmfReader(const SmfReader&) = delete;
  SmfReader& operator=(const SmfReader&) = delete;

  // Closes the operating-system file; the cursor is kept.
  void suspend();
  // Opens the same path again after suspend(); true when the file is open.
  bool resume();
  bool isOpen() const { return fd_ >= 0; }
  // The next read starts at the beginning of whichever track it asks for.
  void rewind() { cursor_ = Cursor{}; }

  // Up to max records of track `track`, continuing the previous read when it
  // asked for the same track; 0 once the track is exhausted, when the track
  // does not exist, or when the file is suspended.
  std::uint32_t read(std::uint16_t track, MidiEvent* out, std::uint32_t max);

  std::uint16_t format() const { return format_; }  // 0 or 1 (2 is reported as 1)
  std::uint16_t tracks() const { return static_cast<std::uint16_t>(tracks_.size()); }
  std::uint16_t division() const { return division_; }  // ticks per quarter note

 private:
  struct Extent {
    std::uint64_t begin;
    std::uint64_t end;
  };
  // Where decoding of one track stands. `track` < 0: not started.
  struct Cursor {
    std::int32_t track = -1;
    std::uint64_t end = 0;           // end of the track's bytes in the file
    std::uint32_t pendingDelta = 0;  // deltas of skipped events, owed to the next record
    std::uint32_t sysexLeft = 0;     // bytes of the current sysex packet still to yield
    std::uint8_t lastSysexByte = 0;
    std::uint8_t runningStatus = 0;
    bool sysexOpen = false;  // the last packet did not end with F7: an F7 event continues it
    bool done = false;
  };

  SmfReader(std::string path, int fd, std::uint64_t size);
  SmfProblem scan();
  // The byte source: the block buffer over the file, never past cursor_.end.
  bool fetch(std::uint8_t& b) {
    if (bufferAt_ < bufferLength_) {
      b = buffer_[bufferAt_++];
      return true;
    }
    return refill() && fetch(b);
  }
  bool refill();
  // false when the skip ran past cursor_.end (the position is then the end).
  bool skip(std::uint64_t n);
  void seek(std::uint64_t pos, std::uint64_t end);
  bool readVlq(std::uint32_t& value);
  std::size_t readUpTo(std::uint8_t* dst, std::size_t n);
  // Decodes the next event into *out; false when it yields nothing (skipped
  // event: the caller loops; end or fault: cursor_.done is set).
  bool decodeEvent(MidiEvent* out);
  bool decodeEscape(std::uint32_t delta, std::uint32_t length, MidiEvent* out);

  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint16_t format_ = 0;
  std::uint16_t declaredTracks_ = 0;
  std::uint16_t division_ = 0;
  std::vector<Extent> tracks_;
  Cursor cursor_;
  // The buffer holds the file's bytes [bufferStart_, bufferStart_ + bufferLength_);
  // the read position is bufferStart_ + bufferAt_.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferLength_ = 0;
  std::size_t bufferAt_ = 0;
};

}  // namespace quavette::kit::detail
