// quavette offline: the window program's own command sequence without the
// window. Open Effect, Open MIDI, Run Effect on loaded Notes and Save MIDI run
// as the menu commands do, with the file dialogs answered from the command
// line. The Run Status text goes to standard output, every other box to
// standard error, and a progress bar to standard error when it is a terminal.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "shell/application.hpp"
#include "ui/drawing.hpp"
#include "ui/message_box.hpp"
#include "ui/scripted_dialogs.hpp"

namespace quavette::app {

namespace {

constexpr const char* kUsage =
    "usage: quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid [--save-input]\n";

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

struct Arguments {
  const char* effect = nullptr;
  const char* input = nullptr;
  const char* output = nullptr;
  bool saveInput = false;
};

bool parse(int argc, char** argv, Arguments& args) {
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "-o") == 0) {
      if (++i == argc || args.output != nullptr) return false;
      args.output = argv[i];
    } else if (std::strcmp(a, "--save-input") == 0) {
      args.saveInput = true;
    } else if (a[0] == '-' && a[1] != '\0') {
      return false;
    } else if (args.effect == nullptr) {
      args.effect = a;
    } else if (args.input == nullptr) {
      args.input = a;
    } else {
      return false;
    }
  }
  return args.effect != nullptr && args.input != nullptr && args.output != nullptr;
}

}  // namespace

int offlineCommand(int argc, char** argv) {
  Arguments args;
  if (!parse(argc, argv, args)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  OfflineBoxes boxes;
  TerminalProgress progress;
  shell::Application app(boxes, isatty(STDERR_FILENO) == 1 ? &progress : nullptr);
  ui::ScriptedFileDialogs dialogs;

  if (args.saveInput) app.startSavingInput();
  if (!app.openEffect(args.effect)) return 1;
  dialogs.answer(std::string(args.input));
  if (!app.openMidi(dialogs) || !app.runEffectOnLoadedNotes().completed) {
    std::fprintf(stderr, "quavette: cannot read %s\n", args.input);
    return 1;
  }
  dialogs.answer(std::string(args.output));
  if (!app.saveMidi(dialogs)) return 1;
  return 0;
}

}  // namespace quavette::app
