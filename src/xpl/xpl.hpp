#pragma once
// xpl: the extended effect language and its compiler to effect files (.mpl).
//
// An .xpl source names its variables, writes arithmetic as expressions and
// control as if/while/for each blocks, and declares its entry points as
// handlers (`on note`, `on init`, `on beat`, `on other`) and its key
// definitions as presets. compile() turns it into the text of an effect file
// that the effect loader reads; the language itself is described in the help
// file's chapter "Writing effects in the extended language" and in xpc(1).
//
// Invariants of a successful compile:
//   - the text loads with the effect loader without a message: every limit of
//     the loader (instructions, labels, key definitions, parameters,
//     description lines, line length, variable indices) is checked here first;
//   - line 1 is a comment, every block of instructions is preceded by a
//     comment naming its source line, and a comment table names the variables.
// A failed compile yields no text and at most kMaxErrors diagnostics, in
// source order, each with a line and a column counted from 1.
#include <string>
#include <string_view>
#include <vector>

namespace quavette::xpl {

inline constexpr int kMaxErrors = 20;

struct Diagnostic {
  int line = 0;    // from 1
  int column = 0;  // from 1, in bytes
  std::string message;
};

struct CompileResult {
  std::string mpl;                      // the effect file; empty after a failure
  std::vector<Diagnostic> diagnostics;  // empty after a success
  bool ok() const { return diagnostics.empty(); }
};

// sourceName and targetName only appear in the generated comments.
CompileResult compile(std::string_view source, std::string_view sourceName,
                      std::string_view targetName);

// "SOURCE.xpl:LINE:COLUMN: message", the form editors jump to.
std::string formatDiagnostic(std::string_view sourceName, const Diagnostic& d);

// True when path names an extended source (its name ends in ".xpl", any case).
bool isXplPath(std::string_view path);

}  // namespace quavette::xpl
