#pragma once
// A drawing surface that keeps every call as one line of text, in order. The
// headless window backend prints these lines as its trace; tests compare them.
//
//   text 275 7 system center "path"
//   rect 0 0 550 450 white
//   line 91 5 91 25
//   fill 44 24 120 32 #1955CD
#include <cstdio>
#include <string>
#include <vector>

#include "ui/drawing.hpp"

namespace quavette::ui {

class RecordingSurface final : public Surface {
 public:
  RecordingSurface(int width, int height) : width_(width), height_(height) {}

  void text(int x, int y, std::string_view text, Font font, Align align) override {
    calls.push_back("text " + std::to_string(x) + " " + std::to_string(y) + " " +
                    (font == Font::System ? "system " : "fixed ") +
                    (align == Align::LeftTop ? "left" : "center") + " \"" + std::string(text) +
                    "\"");
  }
  void rectangle(int left, int top, int right, int bottom, Brush brush) override {
    calls.push_back("rect " + std::to_string(left) + " " + std::to_string(top) + " " +
                    std::to_string(right) + " " + std::to_string(bottom) +
                    (brush == Brush::White ? " white" : " red"));
  }
  void fill(int left, int top, int right, int bottom, Rgb colour) override {
    calls.push_back(fillLine(left, top, right, bottom, colour));
  }
  void label(int x, int y, std::string_view text, Rgb colour) override {
    std::string quoted = "\"";
    quoted.append(text);
    quoted.push_back('"');
    calls.push_back(labelLine(x, y, quoted, colour));
  }
  // The trace lines of a fill and a label (the text quoted by the caller's
  // rules), shared with the headless window's trace.
  static std::string fillLine(int left, int top, int right, int bottom, Rgb colour) {
    char line[96];
    std::snprintf(line, sizeof line, "fill %d %d %d %d #%02X%02X%02X", left, top, right, bottom,
                  colour.r, colour.g, colour.b);
    return line;
  }
  static std::string labelLine(int x, int y, std::string_view quoted, Rgb colour) {
    char head[64];
    std::snprintf(head, sizeof head, "label %d %d #%02X%02X%02X ", x, y, colour.r, colour.g,
                  colour.b);
    std::string line = head;
    line.append(quoted);
    return line;
  }
  void line(int x1, int y1, int x2, int y2) override {
    calls.push_back("line " + std::to_string(x1) + " " + std::to_string(y1) + " " +
                    std::to_string(x2) + " " + std::to_string(y2));
  }
  int textWidth(std::string_view text, Font font) const override {
    return headlessTextWidth(text, font);
  }
  int width() const override { return width_; }
  int height() const override { return height_; }
  void resize(int width, int height) {
    width_ = width;
    height_ = height;
  }

  std::vector<std::string> calls;

 private:
  int width_;
  int height_;
};

}  // namespace quavette::ui
