#pragma once
// The message-box side of our window system. Everything the program tells the
// user in a box goes through one MessageBoxes object: the FLTK backend shows a
// real modal box, the headless backend prints a trace line, tests record
// (ui/headless/recording_message_boxes.hpp).
#include <string_view>

namespace quavette::ui {

enum class Icon { Stop, Error, Information, Warning, Question };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a modal box with an OK button and returns when the user closes it.
  virtual void show(std::string_view caption, std::string_view text, Icon icon) = 0;
};

}  // namespace quavette::ui
