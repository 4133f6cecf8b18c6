#pragma once
// The command line of quavette and its subcommands: one small grammar per
// command (operands in order, options with or without a value) and one way of
// answering it.
//
//   --help, -h          anywhere before "--": the help on standard output, exit 0
//   a wrong line        "quavette: <what is wrong>" and the usage on standard
//                       error, exit 2 (unknown option, missing value, value to a
//                       flag, option given twice, missing operand or required
//                       option, extra argument)
//   "--"                ends the options; a lone "-" is an operand
//   --name=value        the same as --name value for long options
//
// Every other error of a command goes through printError, so the user meets one
// style: "quavette: ..." on standard error and a non-zero exit status.
#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quavette::app {

inline constexpr std::string_view kProgramName = "quavette";
inline constexpr std::string_view kVersionText = "Quavette 1.4";

// Exit statuses shared by every command.
inline constexpr int kExitFailure = 1;  // the command ran and failed
inline constexpr int kExitUsage = 2;    // the command line was wrong

struct Option {
  std::string_view name;        // "-o", "--save-input"
  std::string_view value = {};  // placeholder of its value ("OUTPUT.mid"); empty: a flag
  bool required = false;        // the command cannot run without it
  std::string_view help = {};   // one line for --help
};

struct Syntax {
  std::string_view command = {};                    // "offline"; empty for the program itself
  std::span<const std::string_view> operands = {};  // placeholders of the operands, in order
  std::size_t optionalOperands = 0;                 // how many of the last operands may be left out
  std::span<const Option> options = {};
  std::string_view summary = {};  // what the command does, first lines of --help
};

// "quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid [--save-input]"
std::string usageLine(const Syntax& syntax);

// The text of --help: the usage line, the summary and one line per option.
std::string helpText(const Syntax& syntax);

class Arguments {
 public:
  enum class Outcome { Run, Help, Wrong };

  Arguments(const Syntax& syntax, int argc, const char* const* argv);

  Outcome outcome() const { return outcome_; }
  // What is wrong when the outcome is Wrong, without the program name.
  const std::string& error() const { return error_; }

  // Operand i, or null when it was left out.
  const char* operand(std::size_t i) const;
  std::size_t operandCount() const { return operands_.size(); }
  // The value of an option of the syntax, or null when it was not given.
  const char* value(std::string_view option) const;
  bool given(std::string_view option) const { return value(option) != nullptr; }

 private:
  void parse(int argc, const char* const* argv);

  const Syntax* syntax_;
  Outcome outcome_ = Outcome::Run;
  std::string error_;
  std::vector<const char*> operands_;
  std::vector<const char*> values_;  // one per option of the syntax; "" for a given flag
};

// Parses the arguments after the command's name. For --help prints the help
// on standard output and sets exitStatus to 0; for a wrong line prints the
// error and the usage on standard error and sets it to 2. Returns the
// arguments only when the command should run.
std::optional<Arguments> parseArguments(const Syntax& syntax, int argc, const char* const* argv,
                                        int& exitStatus);

// A text for a terminal: control characters (C0, DEL) and bytes that are not
// UTF-8 as \xNN, C1 controls (U+0080..U+009F) as \u00NN, so that an escape
// sequence inside an effect's text is shown, never acted on. Everything else
// stays as it is.
std::string visibleText(std::string_view text);

// "quavette: <message>" and a line end on standard error; on a terminal the
// message goes through visibleText.
void printError(std::string_view message);

// The error and the usage of a wrong command line on standard error; returns 2.
int usageError(const Syntax& syntax, std::string_view message);

}  // namespace quavette::app
