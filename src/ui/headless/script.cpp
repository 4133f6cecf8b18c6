/*
 * Turns script source into lines of words, and turns text back into the same quoted notation.
 * Script::parse cuts the source at newlines, has splitLine break up each piece and keeps the ones
 * that hold a word, for peek and take to step through. traceText writes escapes that splitLine
 * reads back, so a traced text returns as one word.
 */
#include "ui/headless/script.hpp"

#include <cctype>
#include <cstdio>
#include <string>

namespace quavette::ui::headless {

namespace {

bool splitLine(std::string_view line, std::vector<std::string>& words, std::string& text,
               std::string* error) {
  std::size_t i = 0;
  std::size_t end = line.size();
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // A '#' starts a comment only where a word could begin: a#b stays one word.
    if (c == '#') {
      end = i;
      break;
    }
    std::string word;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < line.size()) {
          const char e = line[i++];
          d = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
          // Without two hex digits after it, \x gives a plain x; with them, \x41 becomes A.
          // Exactly two are read, so a third hex digit stays text.
          if (e == 'x' && i + 1 < line.size() &&
              std::isxdigit(static_cast<unsigned char>(line[i])) &&
              std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
            d = static_cast<char>(std::stoi(std::string(line.substr(i, 2)), nullptr, 16));
            i += 2;
          }
        }
        word.push_back(d);
      }
      if (!closed) {
        *error = "unterminated quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        word.push_back(line[i++]);
    }
    // An empty pair of quotes adds an empty word, so such a line still counts as non-blank.
    words.push_back(std::move(word));
  }
  text.assign(line.substr(0, end));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.pop_back();
  return true;
}

}  // namespace

bool Script::parse(std::string_view source, std::string* error) {
  lines_.clear();
  next_ = 0;
  int number = 0;
  while (!source.empty()) {
    const std::size_t eol = source.find('\n');
    const std::string_view line = source.substr(0, eol);
    source = eol == std::string_view::npos ? std::string_view() : source.substr(eol + 1);
    ++number;
    ScriptLine parsed;
    parsed.number = number;
    std::string why;
    // A bad line stops the parse, but the lines before it stay in lines_ and can still be taken.
    if (!splitLine(line, parsed.words, parsed.text, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    if (!parsed.words.empty()) lines_.push_back(std::move(parsed));
  }
  return true;
}

std::string traceText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // The cast keeps bytes from 0x80 up, as in UTF-8, out of this branch where char is signed;
        // byte 0x1B comes out as \x1B.
        if (static_cast<unsigned char>(c) < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
          out += hex;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace quavette::ui::headless
