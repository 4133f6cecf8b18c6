#pragma once
// The kit's Standard MIDI File side: reading one track in windows that resume
// where they stopped, and writing one format-0 track. Handles are 32-bit values,
// 0 = none; the caller passes the address of its handle variable to the calls
// that fill or clear it. Every byte of a file passes through bounds-checked
// readers: a malformed file gives a clean failure or a clean end of track, never
// a read outside the file.
//
// Reading (READSMF) yields MidiEvent records with their delta times: running
// status resolved, Set Tempo as a tempo record (status 0, tempo bytes in
// data1..data3), other meta events skipped with their delta added to the next
// event's, system exclusive as one record per byte F0 .. F7.
//
// Files are read through a block buffer, never loaded whole, so a file of any
// size opens at once. Decoding of a track stops at its first malformed byte
// (the track then reads as exhausted); F7 events that continue an open sysex
// message yield its further bytes, and an F7 event holding one complete
// message (as the writer escapes them) yields that message. A time-code
// division is turned into ticks per quarter note at the default tempo (frames
// per second × ticks per frame / 2). Refused at open: not a regular file, no
// MThd chunk first, a format above 2, a zero or unusable division, no MTrk.
//
// Writing (WRITESMF, CLOSESMF) always produces a valid file: data bytes above
// 127 are written as 127, system common and real-time messages (F1..FF) as
// escaped events (F7, length, bytes), records whose status is below 0x80 and not
// the tempo status 0 are left out, and a sysex run that another record, a new
// F0 or the end cuts short is closed with F7. A record left out passes its
// delta on to the next event written, so times stay right; a delta above the
// 28 bits of a variable-length quantity is written as the largest one and the
// rest carried on. The file is written to a temporary file in the same folder
// that replaces the target only when CLOSESMF completes; only a regular file
// (or no file) is replaced; a target that is a symbolic link is written
// through: the file it points to is replaced, the link stays. Unknown or closed
// handles are refused: the calls do nothing and return 0 or -1.
//
// Why an open failed is kept (lastProblem) for front ends that can say more
// than the window's silent failure; checkSmfTarget tells before a save what
// can be known of its outcome.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/midi_event.hpp"

namespace quavette::kit {

using SmfHandle = std::uint32_t;

enum class SmfProblem : std::uint8_t {
  None,
  // reading
  NotFound,    // no such file (or a folder on its path is missing)
  NotRegular,  // a folder, a device, a pipe
  NoAccess,    // no permission to read it
  NotSmf,      // no MThd header chunk first, or the header is cut short
  Format,      // a format above 2
  Division,    // a zero or unusable division
  NoTrack,     // no MTrk chunk
  // writing
  FolderMissing,      // the folder of the target does not exist (or is not a folder)
  FolderNotWritable,  // no permission to create a file in the target's folder
  IsFolder,           // the target is a folder
  NotRegularTarget,   // the target is a device, a pipe or another non-file
  LinkLoop,           // the target is a symbolic link that resolves to no path
  WriteFailed,        // the write itself failed (disk full, I/O error)
  Other,
};

// What a save to `path` would meet before writing a byte: None when the file
// can be created or replaced. A symbolic link is followed to its target.
SmfProblem checkSmfTarget(const std::string& path);
// The same check, also giving the file that a save to `path` replaces (the
// path itself, or what its symbolic links point to), for other writers that
// keep a save's rules: only a regular file is replaced, links are written
// through.
SmfProblem resolveSaveTarget(const std::string& path, std::string& resolved);

class SmfFiles {
 public:
  SmfFiles();
  ~SmfFiles();
  SmfFiles(const SmfFiles&) = delete;
  SmfFiles& operator=(const SmfFiles&) = delete;

  // mode 'r': path names a file to read; *format receives its format (2 is
  // reported as 1); the result is the number of MTrk chunks found, at most the
  // count that the header declares.
  // mode 'w': the file is created; its format is 0 (*format is not read);
  // division 480; the result is 0.
  // With *handle already set and a null path: re-opens the suspended file at
  // the position where it was left; *format receives its format again.
  // -1 on failure (the handle is then left as it was, or 0 for a new open).
  std::int32_t OPENSMF(SmfHandle* handle, const char* path, std::uint16_t* format, char mode);
  // Closes the operating-system file; the handle keeps the state and read position.
  void SUSPENDSMF(SmfHandle handle);
  // Read position back to the start of the tracks.
  void REWINDSMF(SmfHandle handle);
  // Up to `max` events of `track` (the index of the MTrk chunk), continuing
  // where the previous read stopped when it asked for the same track, else
  // from that track's start; 0 once the track is exhausted, for a track the
  // file does not have (track 1 of a one-track file reads nothing), and while
  // the file is suspended.
  std::uint32_t READSMF(SmfHandle handle, std::uint16_t track, MidiEvent* first, std::uint32_t max);
  // Writes events as (the continuation of) track 0; returns the number of
  // records that went into the file (0 for another track or after a failed write).
  std::uint32_t WRITESMF(SmfHandle handle, std::uint16_t track, const MidiEvent* first,
                         std::uint32_t count);
  // Nothing for *handle == 0. Otherwise finishes a written file (End of Track,
  // chunk lengths), closes it, frees the handle and sets *handle to 0.
  // 0 on success; -1 when a written file could not be completed (the target is
  // then left as it was before the save). -1 for an unknown handle, which is
  // left as it was.
  std::int32_t CLOSESMF(SmfHandle* handle);
  // Division (ticks per quarter note) of a file opened for reading; 0 otherwise.
  std::uint16_t GETSMFRESOLUTION(SmfHandle handle) const;
  // The division written into a file opened for writing (480 unless set), at
  // any time before CLOSESMF: the ticks of its events are ticks of this
  // resolution. 0 and values above 32767 (time-code divisions) are refused.
  void SETSMFRESOLUTION(SmfHandle handle, std::uint16_t ticksPerQuarter);

  // Why the last OPENSMF of a new file failed; None after one that succeeded.
  SmfProblem lastProblem() const { return lastProblem_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  SmfProblem lastProblem_ = SmfProblem::None;
};

}  // namespace quavette::kit
