#pragma once
// The common Open and Save dialogs of our window system. The FLTK backend shows
// a file chooser; the headless backend and tests answer from a script.
#include <optional>
#include <string>
#include <string_view>

namespace quavette::ui {

struct FileFilter {
  std::string_view description;  // "Standard Midi Files"
  std::string_view pattern;      // "*.mid;*.mff"
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // proposed: the name the dialog starts with. nullopt when the user cancels.
  virtual std::optional<std::string> open(const FileFilter& filter, std::string_view proposed) = 0;
  virtual std::optional<std::string> save(const FileFilter& filter, std::string_view proposed) = 0;
};

}  // namespace quavette::ui
