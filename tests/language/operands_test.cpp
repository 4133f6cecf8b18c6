/*
 * Pins down how one line of an effect file becomes values: LineReader cuts the file into lines,
 * lineField picks a blank-separated field, and parseInteger, parseNumber or pitchClassOf turns
 * that field into a value. Bad fields yield a number, mostly 0, rather than an error.
 */
#include "language/operands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "language/line_reader.hpp"

namespace quavette::language {
namespace {

// The hex form takes exactly two digits, so "0x123" reads 0x12 = 18 and "0x9" reads 0. Decimals
// keep their low 16 bits, signed: 65541 - 65536 = 5, and 32768 becomes -32768.
TEST(Operands, IntegerRule) {
  const struct {
    const char* field;
    int value;
  } cases[] = {
      {"0x90", 144},    {"0X9f", 159},
      {"0x9", 0},       {"0x123", 18},
      {"0xG0", 0},      {"0x", 0},
      {"1e2", 1},       {"-12abc", -12},
      {"+7", 7},        {"", 0},
      {"abc", 0},       {"32768", -32768},
      {"65541", 5},     {"99999999999999999999", -1},
      {"4999.9", 4999}, {"-0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInteger(c.field), c.value) << c.field;
}

// Unlike strtof, the words inf and nan read as 0, and a sign rules out the hex form. An exponent
// without digits is dropped.
TEST(Operands, NumberRule) {
  const struct {
    const char* field;
    float value;
  } cases[] = {
      {"0x90", 144.0f},   {"0xG0", 0.0f},   {"1e2", 100.0f}, {"1.5", 1.5f},
      {"-2.5e1", -25.0f}, {".5", 0.5f},     {"3.", 3.0f},    {"1e", 1.0f},
      {"1e+", 1.0f},      {"12abc", 12.0f}, {"abc", 0.0f},   {"-", 0.0f},
      {"inf", 0.0f},      {"nan", 0.0f},    {"-0x10", 0.0f}, {"0.1", 0.1f},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNumber(c.field), c.value) << c.field;
  EXPECT_TRUE(std::isinf(parseNumber("1e50")));
}

TEST(Operands, NoteNames) {
  const char* names[] = {"C", "c#", "D", "d#", "E", "F", "F#", "g", "G#", "A", "A#", "b"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(pitchClassOf(names[i]), i) << names[i];
  // Only a sharp shifts the note; a flat or an empty name falls back to 0.
  EXPECT_EQ(pitchClassOf("Db"), 0);
  EXPECT_EQ(pitchClassOf("C4"), 0);
  EXPECT_EQ(pitchClassOf(""), 0);
}

TEST(Fields, SplitAtRunsOfBlanks) {
  const std::string line = " \tGOTO  main\t# note \n";
  EXPECT_EQ(lineField(line, 1), "GOTO");
  EXPECT_EQ(lineField(line, 2), "main");
  // The splitter gives # no special meaning; a remark is just more fields.
  EXPECT_EQ(lineField(line, 3), "#");
  EXPECT_EQ(lineField(line, 4), "note");
  EXPECT_EQ(lineField(line, 5), "");
  EXPECT_EQ(lineField("", 1), "");
  EXPECT_EQ(toUpper("gOto-é"), "GOTO-é");
}

std::vector<std::string> readLines(const std::string& content) {
  std::FILE* f = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), f);
  // A stream just written must be repositioned before it is read.
  std::rewind(f);
  LineReader reader(f);
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line)) lines.push_back(line);
  std::fclose(f);
  return lines;
}

TEST(LineReader, PiecesLineEndsAndTheEndOfFile) {
  const std::string long1200(1200, 'x');
  // 1200 splits as 999 + 201, and the last line needs no LF.
  auto lines = readLines(long1200 + "\nEND");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 999u);
  EXPECT_EQ(lines[1], std::string(201, 'x') + "\n");
  EXPECT_EQ(lines[2], "END");

  // 999 characters before the LF: the LF comes alone as the next line.
  lines = readLines(std::string(999, 'y') + "\nA\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "\n");

  EXPECT_EQ(readLines("A\r\nB\rC\n"), (std::vector<std::string>{"A\n", "BC\n"}));
  // Byte 0x1A ends the input for good, so C is never read.
  EXPECT_EQ(readLines("A\nB\x1a\nC\n"), (std::vector<std::string>{"A\n", "B"}));
  // A NUL drops the rest of its line, LF included; the explicit length keeps the bytes after it.
  EXPECT_EQ(readLines(std::string("A\0B\nC\n", 6)), (std::vector<std::string>{"A", "C\n"}));
  EXPECT_TRUE(readLines("").empty());
  EXPECT_TRUE(readLines("\x1a"
                        "LABEL MAIN\n")
                  .empty());
}

}  // namespace
}  // namespace quavette::language
