#pragma once
// The message-box side of our window system. Everything the program tells the
// user in a box goes through one MessageBoxes object: the FLTK backend shows a
// real modal box, the headless backend prints a trace line, tests record.
#include <string>
#include <string_view>
#include <vector>

namespace quavette::ui {

enum class Icon { Stop, Error, Information, Warning, Question };

const char* iconName(Icon icon);

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a modal box with an OK button and returns when the user closes it.
  virtual void show(std::string_view caption, std::string_view text, Icon icon) = 0;
};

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
