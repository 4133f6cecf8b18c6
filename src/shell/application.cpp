#include "shell/application.hpp"

#include "language/effect_display.hpp"
#include "language/loader.hpp"

namespace quavette::shell {

Application::Application(ui::MessageBoxes& boxes, ui::Surface* surface)
    : boxes_(&boxes), surface_(surface), engine_(std::make_unique<engine::Engine>(*this)) {
  engine_->resetEngine();
}

Application::~Application() = default;

bool Application::openEffect(std::string_view path) {
  effectFileName.assign(path);
  if (surface_ != nullptr) language::clearEffectArea(*surface_);
  engine_->resetEngine();
  const bool loaded = language::loadEffect(*engine_, effectFileName, *boxes_);
  drawEffect();
  if (loaded && engine_->program.initLabel != -1) engine_->initEntry();
  return loaded;
}

void Application::queueEvent(const engine::EventSlot& /*event*/) {
  // The output queue takes the engine's events here.
}

void Application::drawEffect() {
  if (surface_ != nullptr) language::drawEffect(*surface_, *engine_, effectFileName);
}

void Application::drawCommandNoteText(int x, int y, std::string_view text) {
  if (surface_ != nullptr) surface_->text(x, y, text, ui::Font::System, ui::Align::LeftTop);
}

void Application::runStopped(std::string_view message) {
  boxes_->show("Quavette", message, ui::Icon::Stop);
}

}  // namespace quavette::shell
