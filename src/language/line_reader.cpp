/*
 * Cuts a stream into lines through one buffer, and a line into fields. next takes bytes from the
 * buffer and calls fill once it is used up; ended_ makes each later fill refuse, so a reader that
 * reached its end stays there. Fields are views into the given line, valid only while it lives.
 */
#include "language/line_reader.hpp"

namespace quavette::language {

bool LineReader::fill() {
  if (ended_) return false;
  size_ = std::fread(buffer_, 1, sizeof buffer_, file_);
  pos_ = 0;
  if (size_ == 0) {
    ended_ = true;
    failed_ = std::ferror(file_) != 0;
    return false;
  }
  return true;
}

bool LineReader::next(std::string& line) {
  line.clear();
  std::size_t taken = 0;  // characters of this piece, dropped CRs not counted
  bool any = false;
  while (taken < kMaxPiece) {
    if (pos_ == size_ && !fill()) break;
    const char c = buffer_[pos_++];
    if (c == '\x1a') {
      ended_ = true;
      pos_ = size_ = 0;
      break;
    }
    // Set before the CR test, so a lone CR at the end still yields an empty line.
    any = true;
    if (c == '\r') continue;
    line.push_back(c);
    ++taken;
    if (c == '\n') break;
  }
  // "ab", NUL, "cd", LF comes back as "ab", without its LF.
  const std::size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
  return any;
}

namespace {
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
}  // namespace

std::string_view lineField(std::string_view line, int n) {
  std::size_t i = 0;
  for (int field = 1;; ++field) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return {};
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (field == n) return line.substr(start, i - start);
  }
}

std::string toUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace quavette::language
