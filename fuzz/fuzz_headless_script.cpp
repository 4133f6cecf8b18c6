// The headless window's script reader on arbitrary text: it parses or reports
// a line, never reads past the text, and every word it reads, written back as
// a trace writes texts, reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/headless/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quavette::ui::headless::Script;
  using quavette::ui::headless::ScriptLine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Script script;
  std::string error;
  if (!script.parse(text, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  while (const ScriptLine* line = script.take()) {
    if (line->words.empty()) std::abort();
    for (const std::string& word : line->words) {
      Script again;
      if (!again.parse("w " + quavette::ui::headless::traceText(word), &error)) std::abort();
      const ScriptLine* back = again.take();
      if (back == nullptr || back->words.size() != 2 || back->words[1] != word) std::abort();
    }
  }
  return 0;
}
