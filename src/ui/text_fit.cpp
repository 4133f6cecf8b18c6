/*
 * Measures and cuts UTF-8 text by stepping from one character start to the next, so byte offsets
 * passed between these functions fall on whole characters. The fitting functions grow a piece
 * until the surface says it is too wide; wrapWords builds on them and on trimmed widths, while
 * middleCut counts characters and needs no surface.
 */
#include "ui/text_fit.hpp"

namespace quavette::ui {
namespace {

bool startsCharacter(char c) {
  // UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts a character.
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The end of the character that starts at `at`.
std::size_t nextBoundary(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && !startsCharacter(text[at])) ++at;
  return at;
}

}  // namespace

std::string_view trimmedEnd(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::size_t characterCount(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if (startsCharacter(c)) ++n;
  return n;
}

// Counts n down at each character start and stops at the one that finds it 0. In "aéb", character
// 2 is at byte 3, as é takes two bytes.
std::size_t characterOffset(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (; at < text.size(); ++at)
    if (startsCharacter(text[at]) && n-- == 0) break;
  return at;
}

std::size_t fittingHead(const Surface& s, std::string_view text, int room, Font font,
                        bool atLeastOne) {
  std::size_t fit = 0;
  for (std::size_t end = 0; end < text.size();) {
    end = nextBoundary(text, end);
    // Stops at the first head that is too wide, so longer heads are never measured.
    if (s.textWidth(text.substr(0, end), font) > room) break;
    fit = end;
  }
  if (fit == 0 && atLeastOne && !text.empty()) fit = nextBoundary(text, 0);
  return fit;
}

std::size_t fittingTail(const Surface& s, std::string_view text, int room, Font font) {
  std::size_t fit = text.size();
  for (std::size_t start = text.size(); start > 0;) {
    // Steps back one byte, then on to the start of that character, so the tail grows by whole
    // characters.
    --start;
    while (start > 0 && !startsCharacter(text[start])) --start;
    if (s.textWidth(text.substr(start), font) > room) break;
    fit = start;
  }
  return fit;
}

int inkWidth(const Surface& s, std::string_view text, Font font) {
  return s.textWidth(trimmedEnd(text), font);
}

std::vector<std::string> wrapWords(const Surface& s, std::string_view text, int room, Font font) {
  std::vector<std::string> lines;
  while (inkWidth(s, text, font) > room) {
    // The last blank whose head fits; none: the first word is split.
    std::size_t cut = std::string_view::npos;
    for (std::size_t blank = text.find(' ', 1); blank != std::string_view::npos;
         blank = text.find(' ', blank + 1)) {
      if (inkWidth(s, text.substr(0, blank), font) > room) break;
      // A head of blanks alone is no place to break, since it would give an empty line.
      if (!trimmedEnd(text.substr(0, blank)).empty()) cut = blank;
    }
    // Taking at least one character keeps the loop advancing even when the room is narrower than
    // any character.
    if (cut == std::string_view::npos) cut = fittingHead(s, text, room, font, true);
    lines.emplace_back(trimmedEnd(text.substr(0, cut)));
    std::size_t rest = cut;
    while (rest < text.size() && text[rest] == ' ') ++rest;
    text.remove_prefix(rest);
  }
  if (!text.empty() || lines.empty()) lines.emplace_back(text);
  return lines;
}

std::string middleCut(std::string_view text, std::size_t n) {
  const std::size_t count = characterCount(text);
  if (count <= n || n < 3) return std::string(text);
  // One of the n characters is the ellipsis. For n = 8 the head gets 3 and the tail 4.
  const std::size_t head = (n - 1) / 2, tail = n - 1 - head;
  return std::string(text.substr(0, characterOffset(text, head))) + std::string(kEllipsis) +
         std::string(text.substr(characterOffset(text, count - tail)));
}

}  // namespace quavette::ui
