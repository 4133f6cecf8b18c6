#pragma once
// Reading effect sources line by line, and cutting a line into fields.
//
// A line ends at LF; every CR byte is dropped; a Ctrl-Z byte (0x1A) ends the
// file. Lines come in pieces of at most kMaxPiece characters, the LF included,
// so a longer line reads as several lines. A NUL byte ends the text of its
// piece (the rest of the piece is still consumed).
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace quavette::language {

inline constexpr std::size_t kMaxPiece = 999;

class LineReader {
 public:
  explicit LineReader(std::FILE* file) : file_(file) {}
  // The next line into `line` (its LF kept when it has one); false at the end.
  bool next(std::string& line);
  // A read error ended the file early.
  bool failed() const { return failed_; }

 private:
  bool fill();

  std::FILE* file_;
  char buffer_[1 << 16];
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// Field n (from 1) of a line: fields are separated by runs of spaces and tabs;
// the line end is not part of any field. A missing field is empty.
std::string_view lineField(std::string_view line, int n);

// ASCII a..z upper-cased, everything else kept.
std::string toUpper(std::string_view text);

}  // namespace quavette::language
