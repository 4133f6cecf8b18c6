// quavette offline: the window program's own command sequence without the
// window. Open Effect, Open MIDI, Run Effect on loaded Notes and Save MIDI run
// as the menu commands do, with the file dialogs answered from the command
// line. The Run Status text goes to standard output, every other box to
// standard error, and a progress bar to standard error when it is a terminal.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "shell/application.hpp"
#include "ui/drawing.hpp"
#include "ui/message_box.hpp"
#include "ui/scripted_dialogs.hpp"

namespace quavette::app {

namespace {

constexpr std::string_view kOfflineOperands[] = {"EFFECT.mpl", "INPUT.mid"};
constexpr Option kOfflineOptions[] = {
    {.name = "-o",
     .value = "OUTPUT.mid",
     .required = true,
     .help = "the file the result is saved to"},
    {.name = "--save-input",
     .help = "keep the input notes in the result as well as the effect's output"},
};

class OfflineBoxes final : public ui::MessageBoxes {
 public:
  void show(std::string_view caption, std::string_view text, ui::Icon /*icon*/) override {
    std::FILE* out = caption == "Run Status" ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), out);
    if (text.empty() || text.back() != '\n') std::fputc('\n', out);
  }
};

// Turns the run's progress bar into a text bar on a terminal: the red fill's
// right edge against the bar's frame gives the fraction done. Everything else
// the window would show (the effect display) is not drawn.
class TerminalProgress final : public ui::Surface {
 public:
  void text(int, int, std::string_view, ui::Font, ui::Align) override {}
  void line(int, int, int, int) override {}
  void rectangle(int left, int /*top*/, int right, int /*bottom*/, ui::Brush brush) override {
    if (brush != ui::Brush::Red || left != kLeft) return;
    const int percent = (right - kLeft) * 100 / (kRight - kLeft);
    if (percent == shown_) return;
    shown_ = percent;
    const int filled = percent * kColumns / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, kHashes, kColumns - filled, "", percent);
    if (right >= kRight) std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  int width() const override { return kWidth; }
  int height() const override { return kHeight; }

 private:
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 600;
  static constexpr int kLeft = 200;   // 0.2 of the width
  static constexpr int kRight = 800;  // 0.8 of the width
  static constexpr int kColumns = 40;
  static constexpr const char* kHashes = "########################################";
  int shown_ = -1;
};

}  // namespace

constexpr Syntax kOfflineSyntax = {
    .command = "offline",
    .operands = kOfflineOperands,
    .options = kOfflineOptions,
    .summary =
        "Runs the effect over a Standard MIDI File as fast as possible and saves\n"
        "the result: Open Effect, Open MIDI, Run Effect on loaded Notes and Save\n"
        "MIDI, as in the window. The run's status goes to standard output.\n",
};

int offlineCommand(int argc, char** argv) {
  int status = 0;
  const auto parsed = parseArguments(kOfflineSyntax, argc, argv, status);
  if (!parsed) return status;
  const char* effect = parsed->operand(0);
  const char* input = parsed->operand(1);
  const char* output = parsed->value("-o");
  OfflineBoxes boxes;
  TerminalProgress progress;
  shell::Application app(boxes, isatty(STDERR_FILENO) == 1 ? &progress : nullptr);
  ui::ScriptedFileDialogs dialogs;

  if (parsed->given("--save-input")) app.startSavingInput();
  if (!app.openEffect(effect)) return kExitFailure;
  dialogs.answer(std::string(input));
  if (!app.openMidi(dialogs) || !app.runEffectOnLoadedNotes().completed) {
    printError(std::string("cannot read ") + input);
    return kExitFailure;
  }
  dialogs.answer(std::string(output));
  if (!app.saveMidi(dialogs)) return kExitFailure;
  return 0;
}

}  // namespace quavette::app
