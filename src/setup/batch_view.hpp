// The batch front end of the installer: the form without a window.
//
// Memo lines go to `out` one per line, message boxes and the information
// box to `err`; a question with OK and Cancel reads one line of `in`: an
// empty line is OK, "cancel" is Cancel, and so is the end of the input (no
// one is left to answer). The drive combo box lists the mapped drives.
#pragma once

#include <iosfwd>
#include <string>

#include "setup/dialogue.hpp"
#include "setup/drive_map.hpp"

namespace setup {

class BatchView final : public DialogueView {
 public:
  BatchView(const DriveMap& drives, std::istream& in, std::ostream& out, std::ostream& err)
      : drives_(drives), in_(in), out_(out), err_(err) {}

  void setCaption(std::string_view) override {}
  void clearMemo() override {}
  void appendLine(std::string_view line) override;
  void setTargetPath(std::string_view path) override;
  std::string targetPath() const override { return path_; }
  void setTargetDrive(char letter) override;
  char targetDrive() const override { return drive_; }
  void setInstallEnabled(bool) override {}
  void setStopEnabled(bool) override {}
  void setTargetControlsEnabled(bool) override {}
  MsgAnswer messageBox(std::string_view text, MsgIcon icon, MsgButtons buttons) override;
  void setBusy(bool) override {}
  void showInfo(const InfoTexts& info) override;
  void closeMain() override {}

 private:
  const DriveMap& drives_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  char drive_ = 'A';
  std::string path_;
};

// What the edit Chemin makes of typed text: upper case, at most 80 characters.
std::string typedPath(std::string_view text);

}  // namespace setup
