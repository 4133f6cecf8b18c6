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
// Writing (WRITESMF, CLOSESMF) always produces a valid file: data bytes above
// 127 are written as 127, system common and real-time messages (F1..FE) as
// escaped events (F7, length, bytes), records whose status is below 0x80 and not
// the tempo status 0 are left out. The file is written to a temporary file in
// the same folder that replaces the target only when CLOSESMF completes.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/midi_event.hpp"

namespace quavette::kit {

using SmfHandle = std::uint32_t;

class SmfFiles {
 public:
  SmfFiles();
  ~SmfFiles();
  SmfFiles(const SmfFiles&) = delete;
  SmfFiles& operator=(const SmfFiles&) = delete;

  // mode 'r': path names a file to read; *format receives its format (2 is
  // reported as 1); the result is the number of tracks.
  // mode 'w': the file is created; *format (0) becomes its format; division 480;
  // the result is 0.
  // With *handle already set and a null path: re-opens the suspended file at
  // the position where it was left; *format receives its format again.
  // -1 on failure (the handle is then left as it was, or 0 for a new open).
  std::int32_t OPENSMF(SmfHandle* handle, const char* path, std::uint16_t* format, char mode);
  // Closes the operating-system file; the handle keeps the state and read position.
  void SUSPENDSMF(SmfHandle handle);
  // Read position back to the start of the tracks.
  void REWINDSMF(SmfHandle handle);
  // Up to `max` events of `track`, continuing where the previous read of that
  // track stopped; 0 once the track is exhausted.
  std::uint32_t READSMF(SmfHandle handle, std::uint16_t track, MidiEvent* first, std::uint32_t max);
  // Writes events as (the continuation of) track 0; returns the number written.
  std::uint32_t WRITESMF(SmfHandle handle, std::uint16_t track, const MidiEvent* first,
                         std::uint32_t count);
  // Nothing for *handle == 0. Otherwise finishes a written file (End of Track,
  // chunk lengths), closes it, frees the handle and sets *handle to 0.
  // 0 on success; -1 when a written file could not be completed (the target is
  // then left as it was before the save).
  std::int32_t CLOSESMF(SmfHandle* handle);
  // Division (ticks per quarter note) of a file opened for reading; 0 otherwise.
  std::uint16_t GETSMFRESOLUTION(SmfHandle handle) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quavette::kit
