#include "shell/application.hpp"

#include "language/effect_display.hpp"
#include "language/loader.hpp"
#include "transport/midi_commands.hpp"

namespace quavette::shell {

Application::Application(ui::MessageBoxes& boxes, ui::Surface* surface)
    : boxes_(&boxes), surface_(surface), engine_(std::make_unique<engine::Engine>(*this)) {
  engine_->resetEngine();
  createSong();
}

Application::~Application() {
  closeSong();
}

bool Application::openEffect(std::string_view path) {
  smf_->CLOSESMF(&song_->loadedFile);  // an effect load ends the use of a loaded MIDI file
  if (surface_ != nullptr) language::clearEffectArea(*surface_);
  const bool loaded = loadEffect(path);
  drawEffect();
  if (loaded && engine_->program.initLabel != -1) engine_->initEntry();
  return loaded;
}

bool Application::loadEffect(std::string_view path) {
  effectFileName.assign(path);
  engine_->resetEngine();
  return language::loadEffect(*engine_, effectFileName, *boxes_);
}

void Application::startSavingInput() {
  engine_->machine.saveInput = 1;
}

void Application::queueEvent(const engine::EventSlot& event) {
  queue_->queueEvent(event);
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

// --- the song buffer, the output queue and the kit objects they use ---

void Application::createSong() {
  song_ = std::make_unique<transport::SongBuffer>();
  queue_ = std::make_unique<live::OutputQueue>();
  offline_ = std::make_unique<transport::OfflineRunner>(song_->capacity);
  output_ = std::make_unique<kit::VirtualOutputPort>();
  output_->OPENMIDIOUT(&outputPort_);
  output_->SETMIDIOUTFILTERS(outputPort_, kit::kDefaultFilterWord);
  smf_ = std::make_unique<kit::SmfFiles>();
}

void Application::closeSong() {
  smf_->CLOSESMF(&song_->loadedFile);
  output_->CLOSEMIDIOUT(&outputPort_);
}

void Application::newMidi() {
  transport::newMidi(*song_, *smf_, clock_);
}

bool Application::openMidi(ui::FileDialogs& dialogs) {
  return transport::openMidi(*song_, *smf_, clock_, dialogs);
}

bool Application::saveMidi(ui::FileDialogs& dialogs) {
  return transport::saveMidi(*song_, *smf_, dialogs, *boxes_);
}

transport::OfflineRunResult Application::runEffectOnLoadedNotes() {
  return offline_->run({*engine_, *song_, *queue_, live_, *smf_, *boxes_, surface_});
}

void Application::sendDue() {
  queue_->sendDue(*output_, outputPort_, live_.currentTime, live_.lookAhead, *song_);
}

}  // namespace quavette::shell
