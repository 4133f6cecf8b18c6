#pragma once
// SmfWriter: one format-0 Standard MIDI File being written (division 480
// unless set).
//
// Bytes go to a temporary file in the target's folder through a block buffer;
// finish() completes the track and renames the temporary file over the target,
// so the target is either the complete new file or untouched. Any failure on
// the way (create, write, disk full, sync, rename) is remembered and reported
// by finish(), and the temporary file is removed.
//
// Every record is turned into something that a reader of the standard reads
// back as the same stream, whatever the record holds:
//   - channel messages: running status where allowed, data bytes above 127
//     written as 127;
//   - tempo records (status 0): Set Tempo meta events;
//   - runs of sysex records (status F0, one byte each from F0 to F7): one sysex
//     event. A run cut short by another record, by a new F0 or by the end is
//     closed with F7; payload bytes above 127 are written as 127; sysex bytes
//     with no F0 before them are left out;
//   - system common and real-time messages (F1..FF): escaped events (F7,
//     length, the message);
//   - any other status below 0x80: left out.
// The delta of a record that is left out or folded into a sysex event goes to
// the next event written, so every written event keeps its absolute time. A
// delta beyond the 28 bits of a variable-length quantity is written as the
// largest one and the rest goes to the next event.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/detail/smf_format.hpp"
#include "kit/midi_event.hpp"
#include "kit/smf.hpp"

namespace quavette::kit::detail {

// Follows `path` through symbolic links (at most 40) to the file a save
// replaces, into `resolved`, and checks what can be known before writing:
// the target is a regular file or does not exist yet, and its folder exists
// and is writable.
SmfProblem resolveTarget(const std::string& path, std::string& resolved);

class SmfWriter {
 public:
  // Creates the temporary file beside the file that `target` resolves to and
  // writes the header; null (with the reason in `why`) when it cannot be
  // created.
  static std::unique_ptr<SmfWriter> create(const std::string& target, SmfProblem& why);
  // An unfinished file is discarded: the temporary file is removed.
  ~SmfWriter();
  SmfWriter(const SmfWriter&) = delete;
  SmfWriter& operator=(const SmfWriter&) = delete;

  // Number of records that went into the file (0 once a write has failed).
  std::uint32_t write(const MidiEvent* events, std::uint32_t count);
  // The division of the header; 0 and time-code words (above 0x7FFF) are refused.
  void setDivision(std::uint16_t ticksPerQuarter);
  // End of Track, chunk length, division, sync, rename. True when the target
  // now holds the complete file.
  bool finish();

 private:
  SmfWriter(std::string target, std::string temp, int fd);
  void put(const std::uint8_t* bytes, std::size_t n);
  void flush();
  void putDelta(std::uint32_t time);
  void closeSysex();
  void discard();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t written_ = 0;  // bytes handed to the file so far, header included
  std::uint64_t carry_ = 0;    // delta owed to the next event written
  std::uint16_t division_ = kWriteDivision;
  std::uint8_t runningStatus_ = 0;
  bool inSysex_ = false;
  std::uint64_t sysexDelta_ = 0;     // delta of the open run's F0, carry included
  std::vector<std::uint8_t> sysex_;  // bytes after F0 of the open run
};

}  // namespace quavette::kit::detail
