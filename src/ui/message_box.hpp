#pragma once
// The message-box side of our window system. Everything the program tells the
// user in a box goes through one MessageBoxes object: the FLTK backend shows a
// real modal box, the headless backend prints a trace line, tests record
// (ui/headless/recording_message_boxes.hpp).
#include <string_view>

namespace quavette::ui {

enum class Icon { Stop, Error, Information, Warning, Question };

// The buttons of a question box, and the one that was pressed. Escape and the
// box's close box answer No in a Yes/No box, Cancel in a Yes/No/Cancel box.
enum class Buttons { YesNo, YesNoCancel };
enum class Answer { Yes, No, Cancel };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a modal box with an OK button and returns when the user closes it.
  virtual void show(std::string_view caption, std::string_view text, Icon icon) = 0;
  // Asks a question in a modal box (question icon) and returns the answer.
  // Where no user can answer (the command line, a test double that does not
  // say otherwise) the box is shown and the question answered as Escape does.
  virtual Answer ask(std::string_view caption, std::string_view text, Buttons buttons) {
    show(caption, text, Icon::Question);
    return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
  }
};

}  // namespace quavette::ui
