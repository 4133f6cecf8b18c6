#pragma once
// The drawing side of our window system: what the program paints straight into
// the main window's client area. Coordinates are client pixels, x to the right,
// y downward. Text is drawn black on an opaque white background.
#include <cstdint>
#include <string_view>

namespace quavette::ui {

enum class Font { System, Fixed };        // proportional system font, fixed-pitch font
enum class Align { LeftTop, CenterTop };  // reference point of a text
enum class Brush { White, Red };

// A colour by its red, green and blue parts.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual void text(int x, int y, std::string_view text, Font font, Align align) = 0;
  // Rectangle with the 2-pixel black pen and the given brush.
  virtual void rectangle(int left, int top, int right, int bottom, Brush brush) = 0;
  // The pixels [left, right) x [top, bottom) in one colour, with no pen; an
  // empty rectangle draws nothing.
  virtual void fill(int left, int top, int right, int bottom, Rgb colour) = 0;
  // A small text (glyphs about 7 pixels tall) in a colour, with no
  // background: the labels of a view's picture. (x, y) is its top left.
  virtual void label(int x, int y, std::string_view text, Rgb colour) = 0;
  // Line with the 2-pixel black pen.
  virtual void line(int x1, int y1, int x2, int y2) = 0;
  // The width in pixels that text() of this UTF-8 text in this font covers:
  // measured with the font itself on a screen, fixed per character
  // (headlessTextWidth) where there is none.
  virtual int textWidth(std::string_view text, Font font) const = 0;
  virtual int width() const = 0;   // client width as last reported by a size change
  virtual int height() const = 0;  // client height
};

// The height of a line of text in either font: text() covers y to y + 14.
inline constexpr int kTextHeight = 15;

// Metrics of the backends without a screen, fixed so that traces do not
// depend on the fonts installed: every character (a UTF-8 code point) of the
// system font is 6 pixels wide, of the fixed-pitch font 7 (as on screen).
inline constexpr int kHeadlessSystemCharWidth = 6;
inline constexpr int kHeadlessFixedCharWidth = 7;
inline int headlessTextWidth(std::string_view text, Font font) {
  int characters = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  return characters * (font == Font::System ? kHeadlessSystemCharWidth : kHeadlessFixedCharWidth);
}

}  // namespace quavette::ui
