#include "ui/text_fit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/headless/recording_surface.hpp"

namespace quavette::ui {
namespace {

// Cuts fall between whole characters: "ä" and "→" are two and three bytes,
// one character (6 pixels in the headless system font) each.
TEST(TextFit, CutsKeepWholeCharacters) {
  const RecordingSurface s(550, 405);
  EXPECT_EQ(characterCount("ä→x"), 3u);
  EXPECT_EQ(characterOffset("ä→x", 2), 5u);
  EXPECT_EQ(fittingHead(s, "ää→x", 6 * 3 - 1, Font::System, false), 4u);  // "ää"
  EXPECT_EQ(fittingHead(s, "ää", 3, Font::System, false), 0u);
  EXPECT_EQ(fittingHead(s, "ää", 3, Font::System, true), 2u);
  EXPECT_EQ(fittingTail(s, "xä→", 6 * 2, Font::System), 1u);  // "ä→"
  const struct {
    const char* text;
    std::size_t n;
    const char* cut;
  } cuts[] = {
      {"abcdefghij", 10, "abcdefghij"}, {"abcdefghij", 9, "abcd…ghij"}, {"abcdefghij", 4, "a…ij"},
      {"abcdefghij", 2, "abcdefghij"},  {"äöüäöüäöü", 5, "äö…öü"},
  };
  for (const auto& c : cuts) EXPECT_EQ(middleCut(c.text, c.n), c.cut) << c.text << " " << c.n;
}

TEST(TextFit, WordsWrapAtBlanksAndLongWordsWhereTheyMust) {
  const RecordingSurface s(550, 405);
  const struct {
    const char* text;
    int characters;
    std::vector<std::string> lines;
  } cases[] = {
      {"one two three", 13, {"one two three"}},
      {"one two three", 8, {"one two", "three"}},
      {"one   two", 5, {"one", "two"}},  // blanks at the break are dropped
      {"  lead kept", 11, {"  lead kept"}},
      {"ääääää b", 4, {"ääää", "ää b"}},
      {"", 4, {""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wrapWords(s, c.text, 6 * c.characters, Font::System), c.lines) << c.text;
}

}  // namespace
}  // namespace quavette::ui
