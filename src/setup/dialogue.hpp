// The installer's main form Dialogue (class TDialogue), apart from its
// drawing: the start (Initialisation), the installation run (btInstClick)
// and the cancel (btStopClick), with the Program Manager group and icons
// and the uninstall record.
//
// The form's widgets are reached only through DialogueView, so the same run
// drives an FLTK window and the batch front end. The whole installation runs
// inside btInstClick; the only questions it asks are the modal disk prompts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "setup/dde.hpp"
#include "setup/drive_map.hpp"
#include "setup/install_script.hpp"
#include "setup/program_start.hpp"
#include "setup/uninstall_record.hpp"

namespace setup {

inline constexpr std::string_view kApplicationTitle = "Setup Program 1.00a";
inline constexpr std::string_view kStopQuestion = "Stop the installation after the current file?";
inline constexpr std::string_view kControlInTarget =
    "The target path holds a control character (a line end?): type it again";

enum class MsgIcon { Information, Error };
enum class MsgButtons { Ok, OkCancel };
enum class MsgAnswer { Ok, Cancel };

// The four lines of the information box (Info), as Initialise fills them.
struct InfoTexts {
  std::string titre, sousTitre, versionF, copyrightAuteur;
};
InfoTexts infoTexts(const InstallScript& script);

// What the installation needs of its window.
class DialogueView {
 public:
  virtual ~DialogueView() = default;
  virtual void setCaption(std::string_view caption) = 0;
  virtual void clearMemo() = 0;
  virtual void appendLine(std::string_view line) = 0;     // WhatUp
  virtual void setTargetPath(std::string_view path) = 0;  // Chemin
  virtual std::string targetPath() const = 0;
  virtual void setTargetDrive(char letter) = 0;  // DestDrive (selects only a listed drive)
  virtual char targetDrive() const = 0;
  virtual void setInstallEnabled(bool on) = 0;  // btInst
  virtual void setStopEnabled(bool on) = 0;     // btStop
  // TitDrive, DestDrive, TitPath, Chemin and WhatUp together.
  virtual void setTargetControlsEnabled(bool on) = 0;
  virtual MsgAnswer messageBox(std::string_view text, MsgIcon icon, MsgButtons buttons) = 0;
  virtual void setBusy(bool busy) = 0;
  // Lets the window handle its events (Cancel, the close box, drawing)
  // during a copy; called between its steps, at least every 50 ms.
  virtual void keepAlive() {}
  virtual void showInfo(const InfoTexts& info) = 0;  // modal
  virtual void closeMain() = 0;
};

// Results of an installation (installResult).
enum InstallResult : int {
  kInstallOk = 0,
  kInstallCopyFailed = 1,
  kInstallNoSpaceOrSource = 2,
  kInstallWrongDisk = 3,
  kInstallGroupFailed = 4,
  kInstallIconFailed = 5,
  // Beyond the Part's codes: a stop was asked for (a signal, the window
  // closed during the run); the program ends after the current file.
  kInstallInterrupted = 6,
};

// The reason line logged after an unsuccessful installation.
std::string_view installReason(int result);

struct DialogueServices {
  DriveMap& drives;
  DdeClient& dde;
  ProgramStarter& starter;
  SystemDirs dirs;                     // where %W and %S point
  std::filesystem::path scriptFolder;  // the current folder, holding SETUP.INS
  // Asked between files: non-zero (a signal's number, or -1) stops the run
  // after the current file. Never set: the run goes to its end.
  std::function<int()> stopRequested = [] { return 0; };
};

class Dialogue {
 public:
  Dialogue(DialogueView& view, DialogueServices services)
      : view_(view), svc_(std::move(services)) {}

  void Initialisation();
  void btInstClick();
  void btStopClick();

  int scriptResult() const { return scriptResult_; }
  int installResult() const { return installResult_; }
  const InstallScript& script() const { return script_; }
  bool installEnabled() const { return installEnabled_; }
  // What stopped the last run: stopRequested's value, kStoppedByUser for
  // Cancel during the run, 0 when nothing did.
  int stoppedBy() const { return stoppedBy_; }
  static constexpr int kStoppedByUser = -1;
  bool installing() const { return installing_; }

 private:
  void log(std::string_view line) { view_.appendLine(line); }
  void enableInstall(bool on);
  std::string target() const;
  void record(UninstallType type, std::string_view path) { record_.add(type, path); }
  bool stopped();
  void copyEntry(std::int16_t disk, const std::string& file, std::string& dir);
  int createGroupsAndIcons();
  int sendCommand(const std::string& text);
  void startRuns();

  DialogueView& view_;
  DialogueServices svc_;
  InstallScript script_;
  int scriptResult_ = kScriptLoaded;
  int installResult_ = kInstallOk;
  int stoppedBy_ = 0;
  bool originUnmappedTold_ = false;
  bool installing_ = false;   // inside btInstClick
  bool cancelAsked_ = false;  // Cancel answered OK during this run
  UninstallRecord record_;
  bool installEnabled_ = false;
  char targetDrive_ = 'C';
  std::string targetPath_;
};

}  // namespace setup
