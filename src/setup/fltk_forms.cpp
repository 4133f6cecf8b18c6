#include "setup/fltk_forms.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <type_traits>

#include "setup/batch_view.hpp"
#include "setup/dos_text.hpp"
#include "setup/setup_app.hpp"

namespace setup {
namespace {

// Button pictures: an arrow into a box (Install) and a cross (Cancel).
const char* const kInstallXpm[] = {
    "16 16 3 1",        "  c None",         ". c #006400",      "# c #303030",
    "       ..       ", "       ..       ", "       ..       ", "       ..       ",
    "       ..       ", "    ........    ", "     ......     ", "      ....      ",
    "       ..       ", "                ", " #            # ", " #            # ",
    " #            # ", " ############## ", " ############## ", "                "};
const char* const kCancelXpm[] = {
    "16 16 2 1",        "  c None",         ". c #B00000",      "                ",
    " ..          .. ", " ...        ... ", "  ...      ...  ", "   ...    ...   ",
    "    ...  ...    ", "     ......     ", "      ....      ", "      ....      ",
    "     ......     ", "    ...  ...    ", "   ...    ...   ", "  ...      ...  ",
    " ...        ... ", " ..          .. ", "                "};

void centre(Fl_Window& w) {
  w.position((Fl::w() - w.w()) / 2, (Fl::h() - w.h()) / 2);
}

void runModal(Fl_Window& w) {
  w.set_modal();
  w.show();
  while (w.shown()) Fl::wait();
}

// A modal message box: caption, icon, text, OK or OK and Cancel.
MsgAnswer messageBox(std::string_view text, MsgIcon icon, MsgButtons buttons) {
  Fl_Double_Window w(380, 120, kApplicationTitle.data());
  Fl_Box iconBox(10, 15, 50, 50, icon == MsgIcon::Error ? "!" : "i");
  iconBox.box(FL_THIN_UP_BOX);
  iconBox.labelfont(FL_TIMES_BOLD);
  iconBox.labelsize(34);
  iconBox.labelcolor(icon == MsgIcon::Error ? FL_RED : FL_BLUE);
  const std::string message(text);
  Fl_Box textBox(70, 15, 300, 50);
  textBox.copy_label(message.c_str());
  textBox.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  MsgAnswer answer = buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
  struct Choice {
    Fl_Window* w;
    MsgAnswer* answer;
    MsgAnswer value;
  };
  const bool both = buttons == MsgButtons::OkCancel;
  Fl_Return_Button ok(both ? 190 : 290, 80, 80, 28, "OK");
  Choice okChoice{&w, &answer, MsgAnswer::Ok};
  ok.callback(
      [](Fl_Widget*, void* d) {
        auto* c = static_cast<Choice*>(d);
        *c->answer = c->value;
        c->w->hide();
      },
      &okChoice);
  Fl_Button cancel(290, 80, 80, 28, "Cancel");
  Choice cancelChoice{&w, &answer, MsgAnswer::Cancel};
  cancel.callback(ok.callback(), &cancelChoice);
  if (!both) cancel.hide();
  w.end();
  // Escape and the close box answer Cancel (OK when it is the only button).
  Choice closeChoice{&w, &answer, both ? MsgAnswer::Cancel : MsgAnswer::Ok};
  w.callback(ok.callback(), &closeChoice);
  centre(w);
  runModal(w);
  return answer;
}

// A label whose "&" marks its accelerator letter (drawn underlined).
class AccelLabel final : public Fl_Box {
 public:
  AccelLabel(int x, int y, int w, int h, const char* text) : Fl_Box(x, y, w, h, text) {
    set_flag(SHORTCUT_LABEL);
  }
};

// The edit Chemin: upper-case text, at most 80 characters.
class UpperInput final : public Fl_Input {
 public:
  UpperInput(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {
    maximum_size(static_cast<int>(kPathLength));
  }
  int handle(int event) override {
    const bool typed = event == FL_KEYBOARD && !Fl::event_state(FL_CTRL | FL_ALT | FL_META) &&
                       Fl::event_length() > 0 &&
                       static_cast<unsigned char>(Fl::event_text()[0]) >= 0x20;
    if ((typed || event == FL_PASTE) && !readonly()) {
      const std::string text = dosUpper(
          std::string_view(Fl::event_text(), static_cast<std::size_t>(Fl::event_length())));
      // A pasted line end or tab would name another folder than it shows.
      if (hasControlCharacter(text)) {
        setup::messageBox(kControlInTarget, MsgIcon::Error, MsgButtons::Ok);
        return 1;
      }
      replace(position(), mark(), text.c_str(), static_cast<int>(text.size()));
      return 1;
    }
    return Fl_Input::handle(event);
  }
};

// The form Info (class TInfo).
class InfoForm {
 public:
  InfoForm()
      : win_(298, 182, "Information"),
        panel1Outer_(8, 8, 281, 97),
        panel1_(9, 9, 279, 95),
        titre_(8 + 7, 8 + 8, 266, 17),
        sousTitre_(8 + 8, 8 + 24, 265, 13),
        versionF_(8 + 8, 8 + 48, 265, 13),
        copyrightAuteur_(8 + 8, 8 + 72, 265, 13),
        label1_(8, 120, 281, 16, "Installation successfull"),
        okButton_(111, 146, 77, 27, "OK") {
    panel1Outer_.box(FL_DOWN_FRAME);
    panel1_.box(FL_THIN_UP_BOX);
    titre_.labelfont(FL_HELVETICA_BOLD);
    titre_.labelsize(15);
    for (Fl_Box* b : {&sousTitre_, &versionF_, &copyrightAuteur_}) {
      b->labelfont(FL_HELVETICA_BOLD);
      b->labelsize(11);
    }
    sousTitre_.align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    for (Fl_Box* b : {&titre_, &sousTitre_, &versionF_, &copyrightAuteur_, &label1_})
      b->labelcolor(FL_BLACK);
    okButton_.labelfont(FL_HELVETICA_BOLD);
    okButton_.labelsize(11);
    okButton_.callback([](Fl_Widget*, void* d) { static_cast<InfoForm*>(d)->OKButtonClick(); },
                       this);
    win_.end();
    win_.set_non_modal();
  }

  void show(const InfoTexts& info) {
    Initialise(info);
    centre(win_);
    okButton_.take_focus();
    runModal(win_);
  }

 private:
  void Initialise(const InfoTexts& info) {
    titre_.copy_label(info.titre.c_str());
    sousTitre_.copy_label(info.sousTitre.c_str());
    versionF_.copy_label(info.versionF.c_str());
    copyrightAuteur_.copy_label(info.copyrightAuteur.c_str());
  }
  void OKButtonClick() { win_.hide(); }

  Fl_Double_Window win_;
  Fl_Box panel1Outer_, panel1_, titre_, sousTitre_, versionF_, copyrightAuteur_, label1_;
  Fl_Return_Button okButton_;
};

// The main window: Alt+D and Alt+T focus the fields their labels name.
class DialogueWindow final : public Fl_Double_Window {
 public:
  DialogueWindow() : Fl_Double_Window(456, 402, "Setup") {}
  Fl_Widget* destDrive = nullptr;
  Fl_Widget* chemin = nullptr;
  int handle(int event) override {
    if (event == FL_SHORTCUT && Fl::event_state(FL_ALT)) {
      const int key = Fl::event_key();
      if (key == 'd' && destDrive != nullptr && destDrive->active()) return destDrive->take_focus();
      if (key == 't' && chemin != nullptr && chemin->active()) return chemin->take_focus();
    }
    return Fl_Double_Window::handle(event);
  }
};

class FormView final : public DialogueView {
 public:
  explicit FormView(const DriveMap& drives)
      : Bevel1(8, 8, 433, 65),
        TitDrive(16, 16, 78, 16, "Target &drive"),
        DestDrive(16, 40, 169, 22),
        TitPath(192, 16, 81, 16, "&Target path :"),
        Chemin(192, 40, 241, 24),
        Bevel3(8, 88, 433, 177),
        WhatUp(16, 96, 417, 161),
        Bevel2(88, 280, 273, 65),
        btInst(96, 288, 121, 49, "&Install"),
        btStop(232, 288, 121, 49, "&Cancel"),
        Label1(8, 352, 433, 16),
        installPicture_(kInstallXpm),
        cancelPicture_(kCancelXpm) {
    Bevel1.box(FL_ENGRAVED_FRAME);
    Bevel3.box(FL_DOWN_FRAME);
    Bevel2.box(FL_ENGRAVED_FRAME);
    for (Fl_Box* b : {&TitDrive, &TitPath}) b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    for (char letter : drives.letters()) {
      const std::string item = std::string(1, letter) + ":";
      DestDrive.add(item.c_str());
      letters_.push_back(letter);
    }
    if (!letters_.empty()) DestDrive.value(0);
    WhatUp.buffer(&memo_);
    // Only a vertical scroll bar, as on the original form: long lines wrap.
    WhatUp.scrollbar_align(FL_ALIGN_RIGHT);
    WhatUp.wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    Label1.copy_label((std::string(kApplicationTitle) + "  -  installer of Quavette").c_str());
    Label1.align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
    btInst.image(&installPicture_);
    btStop.image(&cancelPicture_);
    for (Fl_Button* b : {&btInst, &btStop}) b->align(FL_ALIGN_IMAGE_NEXT_TO_TEXT);
    win_.destDrive = &DestDrive;
    win_.chemin = &Chemin;
    win_.end();
    win_.size_range(win_.w(), win_.h(), win_.w(), win_.h());
    info_ = std::make_unique<InfoForm>();  // a window of its own, not a child
  }

  void attach(Dialogue& d) {
    dialogue_ = &d;
    btInst.callback(
        [](Fl_Widget*, void* v) { static_cast<FormView*>(v)->dialogue_->btInstClick(); }, this);
    btStop.callback(
        [](Fl_Widget*, void* v) { static_cast<FormView*>(v)->dialogue_->btStopClick(); }, this);
    win_.callback(
        [](Fl_Widget* w, void* v) {
          auto* self = static_cast<FormView*>(v);
          // Esc presses the cancel button; the close box closes the form,
          // during an installation as Cancel does (it asks first).
          if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
            if (self->btStop.active()) self->dialogue_->btStopClick();
            return;
          }
          if (self->dialogue_->installing()) {
            self->dialogue_->btStopClick();
            return;
          }
          w->hide();
        },
        this);
  }

  void show() {
    centre(win_);
    win_.show();
  }
  bool shown() { return win_.shown() != 0; }

  void setCaption(std::string_view caption) override {
    win_.copy_label(std::string(caption).c_str());
  }
  void clearMemo() override { memo_.text(""); }
  void appendLine(std::string_view line) override {
    if (memo_.length() > 0) memo_.append("\n");
    memo_.append(std::string(line).c_str());
    WhatUp.insert_position(memo_.length());
    WhatUp.show_insert_position();
    Fl::flush();  // draw without taking input: the run keeps the window busy
  }
  void setTargetPath(std::string_view path) override { Chemin.value(typedPath(path).c_str()); }
  std::string targetPath() const override { return Chemin.value(); }
  void setTargetDrive(char letter) override {
    for (std::size_t i = 0; i < letters_.size(); ++i)
      if (letters_[i] == dosUpper(letter)) DestDrive.value(static_cast<int>(i));
  }
  char targetDrive() const override {
    const int i = DestDrive.value();
    return i >= 0 && static_cast<std::size_t>(i) < letters_.size()
               ? letters_[static_cast<std::size_t>(i)]
               : 'C';
  }
  void setInstallEnabled(bool on) override { on ? btInst.activate() : btInst.deactivate(); }
  void setStopEnabled(bool on) override { on ? btStop.activate() : btStop.deactivate(); }
  void setTargetControlsEnabled(bool on) override {
    for (Fl_Widget* w : std::initializer_list<Fl_Widget*>{&TitDrive, &DestDrive, &TitPath, &Chemin})
      on ? w->activate() : w->deactivate();
    // The memo only looks unavailable: it keeps its scroll bar, so that
    // every line of the log, the reason of a failure included, can be read.
    WhatUp.textcolor(on ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
    WhatUp.redraw();
  }
  MsgAnswer messageBox(std::string_view text, MsgIcon icon, MsgButtons buttons) override {
    return setup::messageBox(text, icon, buttons);
  }
  void setBusy(bool busy) override {
    win_.cursor(busy ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
    Fl::flush();
  }
  void keepAlive() override {
    // At most every 20 ms: a step of the copy may be a single small block.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastCheck_ < std::chrono::milliseconds(20)) return;
    lastCheck_ = now;
    Fl::check();
  }
  void showInfo(const InfoTexts& info) override { info_->show(info); }
  void closeMain() override { win_.hide(); }

 private:
  // The memo's text outlives the memo, which removes its callbacks from it
  // when it goes (FLTK complains at exit otherwise).
  Fl_Text_Buffer memo_;
  DialogueWindow win_;  // before the widgets below: they are its children

 public:
  Fl_Box Bevel1;
  AccelLabel TitDrive;
  Fl_Choice DestDrive;
  AccelLabel TitPath;
  UpperInput Chemin;
  Fl_Box Bevel3;
  Fl_Text_Display WhatUp;
  Fl_Box Bevel2;
  Fl_Button btInst, btStop;
  Fl_Box Label1;

 private:
  Fl_Pixmap installPicture_, cancelPicture_;
  std::string letters_;
  Dialogue* dialogue_ = nullptr;
  std::chrono::steady_clock::time_point lastCheck_{};
  std::unique_ptr<InfoForm> info_;  // created with the main form, shown after a success
};

}  // namespace

namespace {

int runForms(const DialogueServices& services, const DriveMap& drives) {
  // FLTK ends the program (status 1) when it finds no display: look first.
  const char* display = std::getenv("DISPLAY");
  Display* x = display != nullptr && display[0] != '\0' ? XOpenDisplay(nullptr) : nullptr;
  if (x == nullptr) {
    std::cerr << "setup: no display: use --batch\n";
    return kExitUsage;
  }
  XCloseDisplay(x);
  // FLTK reads its options once, from $HOME/.fltk, and writes that file back
  // at once: let that happen in C:'s Windows directory (where the installer
  // keeps what it writes), not in the user's home. HOME is then as it was,
  // for the programs RUN starts.
  if (const auto windows = drives.resolve(services.dirs.windowsDir)) {
    const char* home = std::getenv("HOME");
    const std::string saved = home != nullptr ? home : "";
    ::setenv("HOME", windows->c_str(), 1);
    (void)Fl::option(Fl::OPTION_VISIBLE_FOCUS);
    if (home != nullptr)
      ::setenv("HOME", saved.c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  Fl::scheme("base");
  auto view = std::make_unique<FormView>(drives);
  Dialogue dialogue(*view, services);
  view->attach(dialogue);
  dialogue.Initialisation();
  // A script whose target drive is not in the list would install into
  // whatever drive the list shows first: stop as the command line does.
  if (dialogue.scriptResult() == kScriptLoaded) {
    if (auto message = unmappedDriveMessage(drives, dialogue.script().destinationDrive)) {
      std::cerr << "setup: " << *message << "\n";
      view->messageBox(*message, MsgIcon::Error, MsgButtons::Ok);
      return kExitUsage;
    }
  }
  view->show();
  // A signal ends the wait; outside an installation it closes the window.
  // (With a timeout: a signal just before the wait would not end it.)
  while (view->shown() && services.stopRequested() == 0) Fl::wait(0.25);
  if (dialogue.stoppedBy() > 0) return 128 + dialogue.stoppedBy();
  if (const int signal = services.stopRequested(); signal > 0) return 128 + signal;
  if (dialogue.scriptResult() != kScriptLoaded) return kExitScriptError;
  return dialogue.installResult();
}

}  // namespace

}  // namespace setup

// The module's entry point, found by name (kFormsEntry); its type is RunForms.
extern "C" __attribute__((visibility("default"))) int setup_run_forms(
    const setup::DialogueServices& services, const setup::DriveMap& drives) {
  return setup::runForms(services, drives);
}
static_assert(std::is_same_v<decltype(&setup_run_forms), setup::RunForms>);
