// quavette roll: the piano roll of a Standard MIDI File as a PNG picture, the
// track that Open MIDI loads, time across in bars and beats, pitch up.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "app/roll_output.hpp"
#include "view/score.hpp"

namespace quavette::app {

namespace {

// The help and error texts below spell these limits out as digits, so a changed limit must be
// changed there as well.
constexpr int kMaxWidth = 16384;
constexpr std::uint32_t kMaxBar = 1000000;

constexpr std::string_view kRollOperands[] = {"FILE.mid"};
constexpr Option kRollOptions[] = {
    {.name = "-o", .value = "ROLL.png", .required = true, .help = "the picture to write"},
    {.name = "--width",
     .value = "PX",
     .help = "the picture's width in pixels, 200 to 16384 (1200 by default)"},
    {.name = "--from",
     .value = "BAR",
     .help = "the first bar shown (from 1; the first by default)"},
    {.name = "--to", .value = "BAR", .help = "the last bar shown (the song's last by default)"},
};

// A whole number in [low, high], or false.
bool parseNumber(const char* text, std::uint32_t low, std::uint32_t high, std::uint32_t& out) {
  const std::string_view s = text;
  std::uint32_t v = 0;
  // from_chars skips no blanks and takes no sign for an unsigned type. It stops at the first
  // character that is not a digit, so "12px" leaves end short of the text's end and is refused; an
  // empty text or one too large for 32 bits sets ec. On failure out keeps its old value.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < low || v > high) return false;
  out = v;
  return true;
}

}  // namespace

constexpr Syntax kRollSyntax = {
    .command = "roll",
    .operands = kRollOperands,
    .options = kRollOptions,
    .summary =
        "Draws the piano roll of a Standard MIDI File as a PNG picture: the track\n"
        "that Open MIDI loads, time across in bars of four beats with the tempo\n"
        "changes, pitch up with note names, velocity as shade, controllers and\n"
        "pitch bend in a lane below. A note without a Note Off ends in a red mark.\n",
};

// Checks the options completely before the input is opened, so a usage error is reported without
// reading or writing a file. Wrong values end through usageError, failures with files through
// kExitFailure.
int rollCommand(int argc, char** argv) {
  int status = 0;
  const auto parsed = parseArguments(kRollSyntax, argc, argv, status);
  // No result means the command is already finished, with its exit code in status.
  if (!parsed) return status;
  const std::string input = parsed->operand(0);
  const std::string output = parsed->value("-o");
  view::RollOptions options;
  std::uint32_t number = 0;
  if (const char* w = parsed->value("--width")) {
    if (!parseNumber(w, view::kMinWidth, kMaxWidth, number)) {
      return usageError(kRollSyntax, "--width takes a whole number of pixels from 200 to 16384");
    }
    // The cast cannot lose anything: the number is at most 16384 here.
    options.width = static_cast<int>(number);
  }
  if (const char* from = parsed->value("--from")) {
    if (!parseNumber(from, 1, kMaxBar, number)) {
      return usageError(kRollSyntax, "--from takes a bar number from 1 to 1000000");
    }
    options.fromBar = number;
  }
  if (const char* to = parsed->value("--to")) {
    if (!parseNumber(to, 1, kMaxBar, number)) {
      return usageError(kRollSyntax, "--to takes a bar number from 1 to 1000000");
    }
    options.toBar = number;
  }
  // parseNumber refuses 0, so a zero here stands for a bar that was not given, and the order is
  // compared only when both were. Equal bars pass: --from 5 --to 5 asks for bar 5 alone.
  if (options.fromBar != 0 && options.toBar != 0 && options.toBar < options.fromBar) {
    return usageError(kRollSyntax, "--to names a bar before --from");
  }
  view::Score score;
  std::string problem;
  if (!readMidiScore(input, score, problem)) {
    printError("cannot read " + input + ": " + problem);
    return kExitFailure;
  }
  // A roll drawn from a file alone has no second score to lie behind it. saveRoll has already
  // printed the reason when it fails.
  return saveRoll(score, nullptr, options, output) ? 0 : kExitFailure;
}

}  // namespace quavette::app
