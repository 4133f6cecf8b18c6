// The shared command-line grammar: what each kind of line parses to, and the
// message that names what is wrong.
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quavette::app {
namespace {

// Checks the command-line parser against one made-up command whose syntax is set up here as
// constants. The tests pass argument lists through parse(), which builds an Arguments from that
// syntax, and then look at the outcome: Run with its operands and option values, Help, or Wrong
// with a message. The usage and help texts are compared whole, so a change of wording or spacing
// shows up here. The last test is separate from the syntax and covers how text with control
// characters is made visible.
constexpr std::string_view kOperands[] = {"EFFECT.mpl", "INPUT.mid", "EXTRA"};
constexpr Option kOptions[] = {
    {.name = "-o", .value = "OUTPUT.mid", .required = true, .help = "where to"},
    {.name = "--save-input", .help = "keep the input"},
    {.name = "--ui", .value = "KIND"},
};
// The optional operand is the last one, EXTRA, so this syntax accepts two or three operands; a
// fourth is an error.
constexpr Syntax kSyntax = {
    .command = "offline",
    .operands = kOperands,
    .optionalOperands = 1,
    .options = kOptions,
    .summary = "Runs it.",
};

// The list holds only what follows the command name: no program name and no "offline" in front, so
// its first element is already an operand or option.
Arguments parse(const std::vector<const char*>& line) {
  return Arguments(kSyntax, static_cast<int>(line.size()), line.data());
}

TEST(CommandLine, UsageLineShowsOperandsAndOptions) {
  EXPECT_EQ(
      usageLine(kSyntax),
      "quavette offline EFFECT.mpl INPUT.mid [EXTRA] -o OUTPUT.mid [--save-input] [--ui KIND]");
  EXPECT_EQ(usageLine(Syntax{}), "quavette");
  // The help column starts two spaces after the widest entry: "-o OUTPUT.mid" has 13 characters,
  // so "--save-input" with 12 gets three spaces. An option without help text ends its line with no
  // padding.
  EXPECT_EQ(helpText(kSyntax), "usage: " + usageLine(kSyntax) +
                                   "\n\nRuns it.\n\noptions:\n"
                                   "  -o OUTPUT.mid  where to\n"
                                   "  --save-input   keep the input\n"
                                   "  --ui KIND\n"
                                   "  -h, --help     show this help and exit\n");
}

TEST(CommandLine, AcceptedLines) {
  const struct {
    std::vector<const char*> line;
    std::vector<std::string> operands;
    const char* output;
    bool saveInput;
    // Null means the option was not given, while "" means it was given with an empty value; the
    // check below keeps the two apart.
    const char* ui;
  } cases[] = {
      {{"e", "i", "-o", "out"}, {"e", "i"}, "out", false, nullptr},
      {{"-o", "out", "e", "i", "x"}, {"e", "i", "x"}, "out", false, nullptr},
      {{"e", "--save-input", "i", "-o", "out"}, {"e", "i"}, "out", true, nullptr},
      {{"e", "i", "-o", "-dash.mid"}, {"e", "i"}, "-dash.mid", false, nullptr},
      {{"e", "i", "-o", "out", "--ui=headless"}, {"e", "i"}, "out", false, "headless"},
      {{"e", "i", "-o", "out", "--ui", ""}, {"e", "i"}, "out", false, ""},
      {{"-o", "out", "--", "-e", "--help"}, {"-e", "--help"}, "out", false, nullptr},
      {{"-", "i", "-o", "out"}, {"-", "i"}, "out", false, nullptr},
  };
  for (const auto& c : cases) {
    const Arguments a = parse(c.line);
    ASSERT_EQ(a.outcome(), Arguments::Outcome::Run) << a.error();
    ASSERT_EQ(a.operandCount(), c.operands.size());
    for (std::size_t i = 0; i < c.operands.size(); ++i) EXPECT_EQ(a.operand(i), c.operands[i]);
    EXPECT_EQ(a.operand(c.operands.size()), nullptr);
    EXPECT_STREQ(a.value("-o"), c.output);
    EXPECT_EQ(a.given("--save-input"), c.saveInput);
    if (c.ui == nullptr) {
      EXPECT_EQ(a.value("--ui"), nullptr);
    } else {
      EXPECT_STREQ(a.value("--ui"), c.ui);
    }
    EXPECT_EQ(a.value("--not-an-option"), nullptr);
  }
}

// Help beats errors that stand earlier on the line, here an unknown option and a fourth operand.
// After "--" the same word is a plain operand, as a case above shows.
TEST(CommandLine, HelpWinsAnywhereBeforeTheEndOfOptions) {
  for (const std::vector<const char*>& line : std::vector<std::vector<const char*>>{
           {"--help"}, {"-h"}, {"e", "--bogus", "-h"}, {"a", "b", "c", "d", "--help"}}) {
    EXPECT_EQ(parse(line).outcome(), Arguments::Outcome::Help);
  }
}

// Only one error is reported for a line, so the cases also fix the order: the empty line lacks
// both operands and -o, yet names EFFECT.mpl. An option's message leaves out the part from "=" on.
TEST(CommandLine, WrongLinesNameWhatIsWrong) {
  const struct {
    std::vector<const char*> line;
    const char* error;
  } cases[] = {
      {{"e", "i", "-o", "out", "--bogus"}, "unknown option '--bogus'"},
      {{"e", "i", "-o", "out", "--bogus=1"}, "unknown option '--bogus'"},
      {{"e", "i", "-x", "-o", "out"}, "unknown option '-x'"},
      {{"e", "i", "-o"}, "option '-o' needs a value (OUTPUT.mid)"},
      {{"e", "i", "-o", "out", "--ui"}, "option '--ui' needs a value (KIND)"},
      {{"e", "i", "-o", "a", "-o", "b"}, "option '-o' given twice"},
      {{"e", "i", "-o", "out", "--save-input=yes"}, "option '--save-input' takes no value"},
      {{"e", "i", "x", "y", "-o", "out"}, "unexpected argument 'y'"},
      {{"-o", "out", "--", "e", "i", "x", "--"}, "unexpected argument '--'"},
      {{}, "missing EFFECT.mpl"},
      {{"-o", "out", "e"}, "missing INPUT.mid"},
      {{"e", "i"}, "missing -o OUTPUT.mid"},
  };
  for (const auto& c : cases) {
    const Arguments a = parse(c.line);
    EXPECT_EQ(a.outcome(), Arguments::Outcome::Wrong) << c.error;
    EXPECT_EQ(a.error(), c.error);
  }
}

TEST(CommandLine, VisibleTextShowsControlsAsEscapes) {
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"plain text ~", "plain text ~"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"tab\there\r", "tab\\x09here\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      {"csi \xc2\x9b and nel \xc2\x85", "csi \\u009b and nel \\u0085"},
      {"latin-1 \xe9t\xe9", "latin-1 \\xe9t\\xe9"},
      {"raw csi \x9b cut \xe2\x82", "raw csi \\x9b cut \\xe2\\x82"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
  };
  for (const auto& c : cases) EXPECT_EQ(visibleText(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace quavette::app
