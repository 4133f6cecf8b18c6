#pragma once
// File dialogs that answer from a script instead of asking a user: each open
// or save takes the next answer (a path, or nullopt for a cancel) and keeps
// what it was asked, for tests and for the command-line front ends.
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/file_dialog.hpp"

namespace quavette::ui {

class ScriptedFileDialogs final : public FileDialogs {
 public:
  struct Asked {
    bool save;
    std::string description;
    std::string pattern;
    std::string proposed;
  };

  void answer(std::optional<std::string> path) { answers_.push_back(std::move(path)); }

  std::optional<std::string> open(const FileFilter& filter, std::string_view proposed) override {
    return next(false, filter, proposed);
  }
  std::optional<std::string> save(const FileFilter& filter, std::string_view proposed) override {
    return next(true, filter, proposed);
  }

  std::vector<Asked> asked;

 private:
  // An exhausted script answers as a cancel.
  std::optional<std::string> next(bool save, const FileFilter& filter, std::string_view proposed) {
    asked.push_back({save, std::string(filter.description), std::string(filter.pattern),
                     std::string(proposed)});
    if (answers_.empty()) return std::nullopt;
    std::optional<std::string> path = std::move(answers_.front());
    answers_.pop_front();
    return path;
  }

  std::deque<std::optional<std::string>> answers_;
};

}  // namespace quavette::ui
