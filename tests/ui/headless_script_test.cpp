/*
 * Feeds small scripts from memory to the parser and checks the words, line numbers and error text
 * that come out. One parse call reads the whole text; take then hands over one parsed line per
 * call and null when none is left. The last test runs the other way round, sending traceText's
 * output back through parse.
 */
#include "ui/headless/script.hpp"

#include <gtest/gtest.h>

namespace quavette::ui::headless {
namespace {

TEST(HeadlessScript, LinesSplitIntoWordsWithQuotesAndComments) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"command 105", {"command", "105"}},
      {"  open   \"my file.mpl\"  # a comment", {"open", "my file.mpl"}},
      {"edit 175 \"\"", {"edit", "175", ""}},
      {"open \"a \\\"b\\\" \\\\ c\"", {"open", "a \"b\" \\ c"}},
      {"edit 1 \"two\\nlines\"", {"edit", "1", "two\nlines"}},
      {"open \"# not a comment\"", {"open", "# not a comment"}},
      {"midi 0x90 60 100\r", {"midi", "0x90", "60", "100"}},
  };
  for (const Case& c : cases) {
    Script script;
    std::string error;
    ASSERT_TRUE(script.parse(c.line, &error)) << c.line << ": " << error;
    const ScriptLine* line = script.take();
    ASSERT_NE(line, nullptr) << c.line;
    EXPECT_EQ(line->words, c.words) << c.line;
    EXPECT_TRUE(script.atEnd());
  }
}

TEST(HeadlessScript, BlankAndCommentLinesAreSkippedAndNumbersKept) {
  Script script;
  std::string error;
  ASSERT_TRUE(script.parse("# start\n\n   \ncommand 1\n# x\nclose", &error));
  std::vector<int> numbers;
  while (const ScriptLine* line = script.take()) numbers.push_back(line->number);
  EXPECT_EQ(numbers, (std::vector<int>{4, 6}));
}

TEST(HeadlessScript, AnUnterminatedQuoteIsAnError) {
  Script script;
  std::string error;
  // A quote has to close on its own line, and the good first line does not save the parse.
  EXPECT_FALSE(script.parse("command 1\nopen \"no end\n", &error));
  EXPECT_EQ(error, "line 2: unterminated quote");
}

TEST(HeadlessScript, TracedTextsSplitBackIntoTheSameWord) {
  const std::string texts[] = {"",          "plain",  "two words", "q\"uote", "back\\slash",
                               "tab\tnl\n", "# hash", "cr\r"};
  for (const std::string& text : texts) {
    Script script;
    std::string error;
    ASSERT_TRUE(script.parse("w " + traceText(text), &error)) << error;
    const ScriptLine* line = script.take();
    ASSERT_NE(line, nullptr);
    // Two words even for the empty text, so traceText has to write a pair of quotes there; a bare
    // "w " would give one word.
    ASSERT_EQ(line->words.size(), 2u) << traceText(text);
    EXPECT_EQ(line->words[1], text);
  }
  // Other control characters are shown, not passed raw.
  EXPECT_EQ(traceText(std::string("a\x01"
                                  "b\0",
                                  4)),
            "\"a\\x01b\\x00\"");
}

}  // namespace
}  // namespace quavette::ui::headless
