#pragma once
// Fitting texts into pixels: the helpers that the effect display and the
// status line share to cut and wrap what they draw, measured with a
// surface's own fonts (Surface::textWidth). Texts are UTF-8; every cut falls
// between whole characters (code points), never inside one.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/drawing.hpp"

namespace quavette::ui {

inline constexpr std::string_view kEllipsis = "…";

// The number of characters of `text`.
std::size_t characterCount(std::string_view text);
// The byte offset of character `n` of `text` (its size when it has fewer).
std::size_t characterOffset(std::string_view text, std::size_t n);

// The byte length of the longest head of `text` that fits `room` pixels in
// `font`; at least its first character when `atLeastOne`.
std::size_t fittingHead(const Surface& surface, std::string_view text, int room, Font font,
                        bool atLeastOne);
// The byte offset of the longest tail of `text` that fits `room`.
std::size_t fittingTail(const Surface& surface, std::string_view text, int room, Font font);

// `text` without its trailing blanks, which show nothing.
std::string_view trimmedEnd(std::string_view text);
// The width of `text` without its trailing blanks.
int inkWidth(const Surface& surface, std::string_view text, Font font);

// `text` wrapped at its blanks into lines that fit `room` (measured without
// trailing blanks); a word wider than the room is split where it must be.
// Blanks at a break are dropped. At least one line.
std::vector<std::string> wrapWords(const Surface& surface, std::string_view text, int room,
                                   Font font);

// `text` in at most `n` characters, its middle given way to "…" (more of its
// end kept); whole when it has no more, or when n is below 3.
std::string middleCut(std::string_view text, std::size_t n);

}  // namespace quavette::ui
