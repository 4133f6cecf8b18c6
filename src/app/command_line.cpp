/*
 * Turns an argument list into operands and option values under a Syntax, and builds the usage,
 * help and error texts from that same Syntax. parseArguments constructs an Arguments, whose
 * constructor does the parsing, then acts on the outcome: it hands the arguments back, prints the
 * help or reports the mistake. Arguments keeps pointers to the Syntax and into argv rather than
 * copies, so both must outlive it.
 */
#include "app/command_line.hpp"

#include <unistd.h>

#include <algorithm>

namespace quavette::app {

namespace {

bool isHelp(std::string_view a) {
  return a == "--help" || a == "-h";
}

// Shown in messages in single quotes, so that an empty or odd argument is seen.
std::string quotedArgument(std::string_view a) {
  std::string q = "'";
  q.append(a);
  q.push_back('\'');
  return q;
}

}  // namespace

std::string usageLine(const Syntax& syntax) {
  std::string line(kProgramName);
  if (!syntax.command.empty()) line.append(" ").append(syntax.command);
  // With two operands of which one is optional, required is 1: operand 0 is printed bare and
  // operand 1 in brackets. optionalOperands must not exceed the number of operands, or this
  // unsigned subtraction wraps.
  const std::size_t required = syntax.operands.size() - syntax.optionalOperands;
  for (std::size_t i = 0; i < syntax.operands.size(); ++i) {
    line.append(i < required ? " " : " [").append(syntax.operands[i]);
    if (i >= required) line.push_back(']');
  }
  for (const Option& o : syntax.options) {
    line.append(o.required ? " " : " [").append(o.name);
    if (!o.value.empty()) line.append(" ").append(o.value);
    if (!o.required) line.push_back(']');
  }
  return line;
}

std::string helpText(const Syntax& syntax) {
  std::string text = "usage: " + usageLine(syntax) + "\n";
  if (!syntax.summary.empty()) {
    text.append("\n").append(syntax.summary);
    if (syntax.summary.back() != '\n') text.push_back('\n');
  }
  std::vector<std::pair<std::string, std::string_view>> rows;
  for (const Option& o : syntax.options) {
    std::string left(o.name);
    if (!o.value.empty()) left.append(" ").append(o.value);
    rows.emplace_back(std::move(left), o.help);
  }
  rows.emplace_back("-h, --help", "show this help and exit");
  // The help column starts two spaces after the longest left part. Beside "-h, --help" (10
  // characters) a row "-o" gets 10 - 2 + 2 = 10 spaces; width is the maximum, so the subtraction
  // cannot wrap.
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  text.append("\noptions:\n");
  for (const auto& [left, help] : rows) {
    text.append("  ").append(left);
    if (!help.empty()) text.append(width - left.size() + 2, ' ').append(help);
    text.push_back('\n');
  }
  return text;
}

Arguments::Arguments(const Syntax& syntax, int argc, const char* const* argv)
    : syntax_(&syntax), values_(syntax.options.size(), nullptr) {
  parse(argc, argv);
}

void Arguments::parse(int argc, const char* const* argv) {
  const Syntax& syntax = *syntax_;
  // Help has a pass of its own before anything is judged, so it wins over every mistake on the
  // line, and also where it stands in the place of a value, as in "-o --help".
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    if (isHelp(a)) {
      outcome_ = Outcome::Help;
      return;
    }
  }
  auto wrong = [this](std::string message) {
    outcome_ = Outcome::Wrong;
    error_ = std::move(message);
  };
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
      continue;
    }
    // An empty argument is shorter than 2 characters and so is an operand, like a lone "-".
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      if (operands_.size() == syntax.operands.size()) {
        return wrong("unexpected argument " + quotedArgument(a));
      }
      operands_.push_back(argv[i]);
      continue;
    }
    // An option: "--name=value" names its value inline.
    std::string_view name = a;
    const char* inlineValue = nullptr;
    if (a.starts_with("--")) {
      if (const std::size_t eq = a.find('='); eq != std::string_view::npos) {
        name = a.substr(0, eq);
        // The value points into argv, so it stays null-terminated without a copy. For
        // "--midi=jack" eq is 6 and the value starts at offset 7; "--midi=" gives an empty value
        // that still counts as given.
        inlineValue = argv[i] + eq + 1;
      }
    }
    const auto found = std::find_if(syntax.options.begin(), syntax.options.end(),
                                    [name](const Option& o) { return o.name == name; });
    if (found == syntax.options.end()) return wrong("unknown option " + quotedArgument(name));
    const Option& option = *found;
    const std::size_t index = static_cast<std::size_t>(found - syntax.options.begin());
    // Null in values_ means not given yet, which is how a repeated option is noticed.
    if (values_[index] != nullptr) {
      return wrong("option " + quotedArgument(name) + " given twice");
    }
    if (option.value.empty()) {
      if (inlineValue != nullptr) {
        return wrong("option " + quotedArgument(name) + " takes no value");
      }
      // A flag stores an empty string rather than null, so that given() is true for it.
      values_[index] = "";
    } else if (inlineValue != nullptr) {
      values_[index] = inlineValue;
    } else if (i + 1 < argc) {
      // The next argument is taken as the value even when it begins with a dash, and the increment
      // keeps the loop from reading it again.
      values_[index] = argv[++i];
    } else {
      return wrong("option " + quotedArgument(name) + " needs a value (" +
                   std::string(option.value) + ")");
    }
  }
  const std::size_t required = syntax.operands.size() - syntax.optionalOperands;
  // Operands fill from the left, so their count is also the index of the first missing one: with
  // two required and one given, operands[1] is named.
  if (operands_.size() < required)
    return wrong("missing " + std::string(syntax.operands[operands_.size()]));
  for (std::size_t k = 0; k < syntax.options.size(); ++k) {
    const Option& o = syntax.options[k];
    if (o.required && values_[k] == nullptr) {
      return wrong("missing " + std::string(o.name) + " " + std::string(o.value));
    }
  }
}

const char* Arguments::operand(std::size_t i) const {
  return i < operands_.size() ? operands_[i] : nullptr;
}

const char* Arguments::value(std::string_view option) const {
  for (std::size_t k = 0; k < syntax_->options.size(); ++k) {
    if (syntax_->options[k].name == option) return values_[k];
  }
  return nullptr;
}

std::optional<Arguments> parseArguments(const Syntax& syntax, int argc, const char* const* argv,
                                        int& exitStatus) {
  Arguments args(syntax, argc, argv);
  switch (args.outcome()) {
    case Arguments::Outcome::Run:
      exitStatus = 0;
      return args;
    case Arguments::Outcome::Help: {
      const std::string text = helpText(syntax);
      std::fwrite(text.data(), 1, text.size(), stdout);
      exitStatus = 0;
      return std::nullopt;
    }
    case Arguments::Outcome::Wrong:
      exitStatus = usageError(syntax, args.error());
      return std::nullopt;
  }
  return std::nullopt;
}

std::string visibleText(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  char escape[8];
  for (std::size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b < 0x20 || b == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", b);
      out.append(escape);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence starting here, or 0.
    std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    // The length is tested before the following bytes are read, so a sequence cut short by the end
    // of the text is escaped and nothing past the end is touched.
    if (n != 0 && i + n <= line.size()) {
      for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) n = 0;
      }
    } else {
      n = 0;
    }
    if (n == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", b);
      out.append(escape);
      // Only the first byte is consumed, so the bytes after it are judged afresh: E2 41 becomes
      // "\xe2" followed by "A".
      ++i;
      continue;
    }
    const auto second = static_cast<unsigned char>(line[i + 1]);
    if (b == 0xC2 && second <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", second);
      out.append(escape);
    } else {
      out.append(line.substr(i, n));
    }
    i += n;
  }
  return out;
}

void printError(std::string_view message) {
  std::string line(kProgramName);
  // A message may quote a file name or an effect's text: on a terminal its
  // control characters are shown, not acted on; its line ends stay.
  line.append(": ");
  if (isatty(STDERR_FILENO) != 1) {
    line.append(message);
  } else {
    // The message is split at its line ends because visibleText would turn them into "\x0a". For
    // "a\nb" the pieces are [0,1) and [2,3), then start is 4 and the loop ends; an empty message
    // makes one empty pass.
    for (std::size_t start = 0; start <= message.size();) {
      const std::size_t end = std::min(message.find('\n', start), message.size());
      line.append(visibleText(message.substr(start, end - start)));
      if (end < message.size()) line.push_back('\n');
      start = end + 1;
    }
  }
  if (line.back() != '\n') line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int usageError(const Syntax& syntax, std::string_view message) {
  printError(message);
  const std::string usage = "usage: " + usageLine(syntax) + "\n";
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return kExitUsage;
}

}  // namespace quavette::app
