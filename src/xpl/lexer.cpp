/*
 * Cuts one line of source into tokens, each with its kind, its text and a column counted from 1.
 * lexLine walks the line once; the first character of a token chooses the branch that reads it,
 * and that branch moves the position past what it took. On failure the message and column go into
 * the LexError, and the tokens read so far are returned without the closing End token.
 */
#include "xpl/lexer.hpp"

#include <cerrno>
#include <cstdlib>

namespace quavette::xpl {
namespace {

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7F;
}

std::string shown(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u >= 0x7F) {
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("byte 0x") + kHex[u >> 4] + kHex[u & 15];
  }
  return std::string("'") + c + "'";
}

}  // namespace

// error is written only on failure and not cleared otherwise, so pass in a fresh one and check it
// before using the tokens.
std::vector<Token> lexLine(std::string_view line, LexError& error) {
  std::vector<Token> out;
  std::size_t i = 0;
  std::size_t n = line.size();
  auto fail = [&](std::size_t at, std::string message) {
    error.column = static_cast<int>(at) + 1;
    error.message = std::move(message);
  };
  while (i < n) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '#') {
      n = i;  // the line's statement ends where its comment begins
      break;
    }
    Token t;
    t.column = static_cast<int>(i) + 1;
    if (isLetter(c)) {
      std::size_t j = i;
      while (j < n && (isLetter(line[j]) || isDigit(line[j]) || line[j] == '_')) ++j;
      t.kind = Tok::Name;
      for (std::size_t k = i; k < j; ++k) t.text += lower(line[k]);
      // This # must be taken before the main loop sees it as a comment. The letter has to stand
      // alone: C#4 gives the name c# and the number 4, while x# gives a name and then a comment.
      if (j == i + 1 && j < n && line[j] == '#' && t.text[0] >= 'a' && t.text[0] <= 'g') {
        t.text += '#';
        ++j;
      }
      i = j;
    } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(line[i + 1]))) {
      t.kind = Tok::Number;
      std::size_t j = i;
      if (c == '0' && i + 1 < n && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
        j = i + 2;
        double v = 0;
        while (j < n && isHexDigit(line[j])) {
          const char d = lower(line[j]);
          // Summed as a double, so a long literal loses precision instead of overflowing an
          // integer. 0xFF goes 15, then 15 * 16 + 15 = 255.
          v = v * 16 + (isDigit(d) ? d - '0' : d - 'a' + 10);
          ++j;
        }
        if (j == i + 2) {
          fail(i, "a hexadecimal number needs digits after 0x");
          return out;
        }
        t.number = v;
      } else {
        while (j < n && isDigit(line[j])) ++j;
        if (j < n && line[j] == '.') {
          ++j;
          while (j < n && isDigit(line[j])) ++j;
        }
        if (j < n && (line[j] == 'e' || line[j] == 'E')) {
          // The exponent counts only if a digit follows: 2e3 is 2000, while in 2e the e is left
          // behind and reported below as a number running into a name.
          std::size_t k = j + 1;
          if (k < n && (line[k] == '+' || line[k] == '-')) ++k;
          if (k < n && isDigit(line[k])) {
            while (k < n && isDigit(line[k])) ++k;
            j = k;
          }
        }
        const std::string text(line.substr(i, j - i));
        t.number = std::strtod(text.c_str(), nullptr);
      }
      if (j < n && (isLetter(line[j]) || line[j] == '_')) {
        fail(j, "a number runs into a name: put a space or an operator between them");
        return out;
      }
      t.text = std::string(line.substr(i, j - i));
      i = j;
    } else if (c == '"') {
      std::size_t j = i + 1;
      // There are no escapes: the text runs to the next quote, and a # inside it is ordinary.
      while (j < n && line[j] != '"') {
        if (isControl(line[j])) {
          fail(j, "a text cannot hold the control character " + shown(line[j]));
          return out;
        }
        ++j;
      }
      if (j >= n) {
        fail(i, "this text has no closing \" on its line");
        return out;
      }
      t.kind = Tok::Text;
      t.text = std::string(line.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      static constexpr std::string_view kTwo[] = {"+=", "-=", "*=", "/=", "==", "!=", "<=", ">="};
      t.kind = Tok::Symbol;
      bool two = false;
      if (i + 1 < n) {
        // Pairs are tried first, or <= would come out as < and =.
        for (std::string_view s : kTwo) {
          if (line.substr(i, 2) == s) {
            t.text = std::string(s);
            two = true;
            break;
          }
        }
      }
      if (!two) {
        static constexpr std::string_view kOne = "+-*/()[],.=<>";
        if (kOne.find(c) == std::string_view::npos) {
          fail(i, "unexpected " + shown(c));
          return out;
        }
        t.text = std::string(1, c);
      }
      i += t.text.size();
    }
    out.push_back(std::move(t));
  }
  Token end;
  end.kind = Tok::End;
  end.column = static_cast<int>(n) + 1;
  out.push_back(std::move(end));
  return out;
}

}  // namespace quavette::xpl
