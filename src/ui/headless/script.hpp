#pragma once
// The headless backend's script: one user action or answer per line, words
// separated by blanks, "double quoted" words for texts with blanks (\" \\ \n
// \t \r \xNN inside quotes), '#' to the end of a line outside quotes is a
// comment.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quavette::ui::headless {

struct ScriptLine {
  int number = 0;    // 1-based line number in the file
  std::string text;  // the line as written, without comment
  std::vector<std::string> words;
};

class Script {
 public:
  // Splits `source`; false with *error set ("line N: ...") on a bad line.
  bool parse(std::string_view source, std::string* error);

  bool atEnd() const { return next_ >= lines_.size(); }
  const ScriptLine* peek() const { return atEnd() ? nullptr : &lines_[next_]; }
  const ScriptLine* take() { return atEnd() ? nullptr : &lines_[next_++]; }

 private:
  std::vector<ScriptLine> lines_;
  std::size_t next_ = 0;
};

// A text in a trace: in double quotes, with the escapes above (and \t, \r,
// \xNN for other control characters), so every trace line splits like a
// script line.
std::string traceText(std::string_view text);

}  // namespace quavette::ui::headless
