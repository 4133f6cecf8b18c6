#pragma once
// Message boxes for the command line: each box's text goes to a stream
// (standard error), followed by a line end when it has none.
#include <cstdio>

#include "ui/message_box.hpp"

namespace quavette::ui {

class StreamMessageBoxes final : public MessageBoxes {
 public:
  explicit StreamMessageBoxes(std::FILE* out) : out_(out) {}
  void show(std::string_view /*caption*/, std::string_view text, Icon /*icon*/) override {
    std::fwrite(text.data(), 1, text.size(), out_);
    if (text.empty() || text.back() != '\n') std::fputc('\n', out_);
    ++count;
  }
  int count = 0;

 private:
  std::FILE* out_;
};

}  // namespace quavette::ui
