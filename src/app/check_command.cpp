#include <cstdio>
#include <string>

#include "app/commands.hpp"
#include "language/effect_display.hpp"
#include "shell/application.hpp"
#include "ui/stream_message_box.hpp"

namespace quavette::app {

int checkCommand(int argc, char** argv) {
  if (argc != 1) {
    std::fputs("usage: quavette check EFFECT.mpl\n", stderr);
    return 2;
  }
  ui::StreamMessageBoxes boxes(stderr);
  shell::Application app(boxes, nullptr);
  if (!app.loadEffect(argv[0])) return 1;
  const std::string text = language::effectDisplayText(app.engine(), app.effectFileName);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace quavette::app
