#pragma once
// A MessageBoxes double that keeps every box it was asked to show, for tests
// and for the command line.
#include <string>
#include <string_view>
#include <vector>

#include "ui/message_box.hpp"

namespace quavette::ui {

// Keeps every box it was asked to show, for tests and for the command line.
class RecordingMessageBoxes final : public MessageBoxes {
 public:
  struct Shown {
    std::string caption;
    std::string text;
    Icon icon;
  };
  void show(std::string_view caption, std::string_view text, Icon icon) override {
    shown.push_back({std::string(caption), std::string(text), icon});
  }
  std::vector<Shown> shown;
};

}  // namespace quavette::ui
