#pragma once
// The lexer of xpl: one source line into tokens. Statements end at the line
// end, so the parser takes the source a line at a time.
//
//   names     a letter, then letters, digits and _; compared in lower case.
//             A single note letter a..g followed at once by # is one name
//             (c#): the sharp of a note name.
//   numbers   123, 1.5, .5, 1e3, 0x90 (hex digits of any length)
//   texts     "..." on one line, no escapes, no control characters
//   symbols   + - * / ( ) [ ] , . = += -= *= /= == != < > <= >=
//   comments  # to the line end (anywhere else than just after a note letter)
#include <string>
#include <string_view>
#include <vector>

namespace quavette::xpl {

enum class Tok { Name, Number, Text, Symbol, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;   // names lower-cased; texts without quotes; symbols as written
  double number = 0;  // numbers
  int column = 0;     // from 1
};

struct LexError {
  int column = 0;
  std::string message;
};

// Tokens of one line, ending with a Tok::End token at the line's end. Stops
// at the first error, which it reports in `error` (message empty: none).
std::vector<Token> lexLine(std::string_view line, LexError& error);

}  // namespace quavette::xpl
