// Files that replace others whole: written beside their final name and put
// in place by one rename.
//
// The installer never writes into a file that exists. A new file is made in
// the destination's own folder (unnamed with O_TMPFILE where the file system
// has it, else under a hidden temporary name), written, flushed to the disk
// and only then renamed over the final name. So a reader sees the old file
// or the whole new one, never a part; a hard link's other names keep the old
// content; and the new file is ours, with the mode it was made with and no
// set-id bit of what it replaces. A file that replaces another is flushed
// (fsync) before the rename, so that a crash too leaves the old or the new
// one; a file under a new name risks no old content and is not flushed (a
// flush per file, or of the whole file system, would cost more than the
// copy). Every write, the flush and the close are checked: a failure (a
// full disk included) leaves the old file as it was and removes the
// temporary.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "setup/beneath.hpp"

namespace setup {

class NewFile {
 public:
  // Starts a new file to be named `name` (one component) in the open folder
  // `dirFd`, with `mode` (less the umask). Invalid (errno set) when it
  // cannot be made.
  NewFile(int dirFd, std::string name, mode_t mode);
  NewFile(NewFile&&) = delete;
  NewFile& operator=(NewFile&&) = delete;
  // Removes the temporary unless commit() succeeded.
  ~NewFile();

  explicit operator bool() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  // Appends all of `data`; false on any failure.
  bool write(std::string_view data);
  enum class Keep { Nothing, Existing };
  // Flushes, closes and renames over the final name (which must be no
  // folder); with Keep::Existing only when the name is free (else false,
  // errno EEXIST). False when any step fails, the temporary then removed
  // and the old file, if any, untouched.
  bool commit(Keep keep = Keep::Nothing);

 private:
  void discard();

  int dirFd_;
  std::string name_;
  std::string tempName_;  // empty while unnamed (O_TMPFILE)
  Fd fd_;
  bool failed_ = false;
};

// Writes `text` as the whole new content of `name` in `dirFd`.
bool replaceFile(int dirFd, const std::string& name, std::string_view text, mode_t mode);

}  // namespace setup
