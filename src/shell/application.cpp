#include "shell/application.hpp"

#include <cstdio>
#include <cstring>

#include "kit/virtual/virtual_kit.hpp"
#include "language/effect_display.hpp"
#include "language/loader.hpp"
#include "live/input_dispatch.hpp"
#include "transport/midi_commands.hpp"
#include "transport/take_notes.hpp"
#include "xpl/source_file.hpp"
#include "xpl/xpl.hpp"

namespace quavette::shell {

std::string takeFullText(const TakeFull& full, std::string_view consequence) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", full.seconds);
  return "the take is full (" + std::to_string(full.events) + " events) at " + seconds +
         " s: " + std::string(consequence);
}

Application::Application(ui::MessageBoxes& boxes, ui::Surface* surface,
                         std::unique_ptr<kit::MidiKit> kit, ui::MessageQueue* messages)
    : boxes_(&boxes),
      surface_(surface),
      ownMessages_(messages != nullptr ? nullptr : std::make_unique<ui::MessageQueue>(64)),
      messages_(messages != nullptr ? messages : ownMessages_.get()),
      kit_(kit != nullptr ? std::move(kit) : std::make_unique<kit::VirtualMidiKit>()),
      engine_(std::make_unique<engine::Engine>(*this)) {
  engine_->resetEngine();
  createSong();
}

Application::~Application() {
  stopLiveInCycle();  // the cycle no longer reaches cyclePath_
  closeSong();
}

void Application::endEffectNotes() {
  // Nothing of the old effect may sound on under the new one: its answers
  // still waiting are dropped, and the notes the output holds end (in the
  // take too, which would otherwise keep them sounding to its end).
  if (!queue_->empty()) queue_->discardPending();
  kit_->RESETMIDIOUT(devices_.outputPort);
  if (transport_.recording())
    transport::endSoundingNotes(*song_, static_cast<std::int32_t>(live_.currentTime));
}

bool Application::openEffect(std::string_view path) {
  holdLive();
  endEffectNotes();
  smf_->CLOSESMF(&song_->loadedFile);  // an effect load ends the use of a loaded MIDI file
  if (surface_ != nullptr) language::clearEffectArea(*surface_);
  loading_ = true;
  const bool loaded = loadEffect(path);
  loading_ = false;
  if (!loaded) engine_->resetEngine();  // the first pass's captions and lines
  drawEffect();
  if (loaded && engine_->program.initLabel != -1) engine_->initEntry();
  return loaded;
}

namespace {

// The engine's host while a reloaded file is checked: it shows nothing.
class SilentHost final : public engine::EngineHost {
 public:
  void queueEvent(const engine::EventSlot&) override {}
  void drawEffect() override {}
  void drawCommandNote(int, std::string_view) override {}
  void runStopped(std::string_view) override {}
};

class FirstBox final : public ui::MessageBoxes {
 public:
  void show(std::string_view, std::string_view text, ui::Icon) override {
    if (first.empty()) first = text;
  }
  std::string first;
};

}  // namespace

bool Application::reloadEffect(std::string_view path) {
  holdLive();
  const std::string name(path);
  std::string why;
  const auto source = xpl::readSource(name, why);
  if (!source) {
    boxes_->show("Quavette", "Cannot read " + name, ui::Icon::Stop);
    return false;
  }
  std::string text = *source;
  if (xpl::isXplPath(name)) {
    const xpl::CompileResult compiled = xpl::compile(*source, name, name);
    if (!compiled.ok()) {
      std::string errors;
      for (const xpl::Diagnostic& d : compiled.diagnostics) {
        if (!errors.empty()) errors += '\n';
        errors += xpl::formatDiagnostic(name, d);
      }
      boxes_->show("Quavette", errors, ui::Icon::Stop);
      return false;
    }
    text = compiled.mpl;
  }
  {
    SilentHost host;
    FirstBox box;
    const auto check = std::make_unique<engine::Engine>(host);
    check->resetEngine();
    if (!language::loadEffectText(*check, name, text, box)) {
      boxes_->show("Quavette", box.first, ui::Icon::Stop);
      return false;
    }
  }
  endEffectNotes();
  smf_->CLOSESMF(&song_->loadedFile);
  if (surface_ != nullptr) language::clearEffectArea(*surface_);
  effectFileName = name;
  engine_->resetEngine();
  parameters_.select(-1);
  loading_ = true;
  const bool loaded = language::loadEffectText(*engine_, effectFileName, text, *boxes_);
  loading_ = false;
  if (!loaded) engine_->resetEngine();
  drawEffect();
  if (loaded && engine_->program.initLabel != -1) engine_->initEntry();
  sendDue();
  return loaded;
}

bool Application::loadEffect(std::string_view path) {
  effectFileName.assign(path);
  engine_->resetEngine();
  parameters_.select(-1);
  if (!xpl::isXplPath(path)) return language::loadEffect(*engine_, effectFileName, *boxes_);
  // An extended source is compiled in memory and the result loaded as a file
  // would be; its errors are shown as the compiler prints them.
  engine_->machine.notLoaded = 1;
  std::string why;
  const auto source = xpl::readSource(effectFileName, why);
  if (!source) {
    boxes_->show("Quavette", "Cannot read " + effectFileName, ui::Icon::Stop);
    return false;
  }
  const xpl::CompileResult compiled = xpl::compile(*source, effectFileName, effectFileName);
  if (!compiled.ok()) {
    std::string text;
    for (const xpl::Diagnostic& d : compiled.diagnostics) {
      if (!text.empty()) text += '\n';
      text += xpl::formatDiagnostic(effectFileName, d);
    }
    boxes_->show("Quavette", text, ui::Icon::Stop);
    return false;
  }
  return language::loadEffectText(*engine_, effectFileName, compiled.mpl, *boxes_);
}

void Application::startSavingInput() {
  engine_->machine.saveInput = 1;
}

void Application::queueEvent(const engine::EventSlot& event) {
  queue_->queueEvent(event);
}

void Application::drawEffect() {
  // What the display shows may have changed: so may the chosen key
  // definition's values.
  parameters_.publish(engine_->program, engine_->machine);
  drawEffectArea(engine_->machine.notLoaded == 0, nullptr);
}

// Without a loaded effect the area is painted blank: nothing of a load that
// failed stays, nor a progress bar of a run with no effect.
void Application::drawEffectArea(bool loaded, const language::Variables* values) {
  if (surface_ == nullptr) return;
  if (!loaded && !loading_) {
    surface_->rectangle(0, 0, surface_->width(), surface_->height(), ui::Brush::White);
    return;
  }
  language::drawEffect(*surface_, *engine_, effectFileName, values);
}

void Application::drawCommandNote(int field, std::string_view text) {
  if (surface_ != nullptr) language::drawCommandNote(*surface_, *engine_, field, text);
}

void Application::runStopped(std::string_view message) {
  boxes_->show("Quavette", message, ui::Icon::Stop);
}

// --- the song buffer, the output queue and the kit objects they use ---

void Application::createSong() {
  song_ = std::make_unique<transport::SongBuffer>();
  songSide_.song = song_.get();
  queue_ = std::make_unique<live::OutputQueue>();
  offline_ = std::make_unique<transport::OfflineRunner>(song_->capacity);
  smf_ = std::make_unique<kit::SmfFiles>();
}

void Application::closeSong() {
  smf_->CLOSESMF(&song_->loadedFile);
  live::closeDevices(devices_, *kit_);
}

void Application::newMidi() {
  holdLive();
  transport::newMidi(*song_, *smf_, *kit_, devices_.tempoClock);
}

bool Application::openMidi(ui::FileDialogs& dialogs) {
  holdLive();
  return transport::openMidi(*song_, *smf_, *kit_, devices_.tempoClock, dialogs);
}

bool Application::saveMidi(ui::FileDialogs& dialogs) {
  holdLive();
  return transport::saveMidi(*song_, *smf_, *kit_, devices_.tempoClock, dialogs, *boxes_);
}

transport::OfflineRunResult Application::runEffectOnLoadedNotes(transport::RunProgress* progress) {
  holdLive();
  if (progress == nullptr && surface_ != nullptr) {
    if (!progressBar_) progressBar_ = std::make_unique<transport::ProgressBar>(*surface_);
    progress = progressBar_.get();
  }
  return offline_->run({*engine_, *song_, *queue_, live_, *smf_, *boxes_, progress});
}

void Application::sendDue() {
  holdLive();
  queue_->sendDue(*kit_, devices_.outputPort, live_.currentTime, live_.lookAhead, songSide_,
                  live_.exactTiming);
}

bool Application::setExactTiming(bool on) {
  holdLive();
  live_.exactTiming = on;
  return kit_->SETMIDIINPULSES(devices_.inputPort, on);
}

void Application::settleExactOutput() {
  queue_->storeHanded(*song_);
  kit_->SETMIDIINPULSES(devices_.inputPort, live_.exactTiming);
}

// --- the live path ---

live::DeviceParts Application::deviceParts() {
  return {*kit_, *messages_, *boxes_, menus_, settings_};
}

live::InputParts Application::inputParts() {
  return {*kit_,     devices_.inputPort, devices_.outputPort, *engine_, live_, *queue_,
          songSide_, songSide_};
}

transport::TransportParts Application::transportParts() {
  return {*engine_, *song_, *smf_, *kit_, devices_, live_, *queue_, *this, menus_};
}

void Application::openDevices(ui::Menus* menus, std::int16_t inputDeviceIndex,
                              std::int16_t outputDeviceIndex, live::DeviceSettings* settings) {
  menus_ = menus;
  settings_ = settings;
  devices_.inputDeviceIndex = inputDeviceIndex;
  devices_.outputDeviceIndex = outputDeviceIndex;
  live::openDevices(devices_, deviceParts());
}

bool Application::handleKitMessage(const ui::Message& message) {
  switch (message.id) {
    case kit::kMidiInputMessage:
      // While the cycle runs the live path it queues no input for MIDIIN:
      // a message that finds it there was posted for records taken since.
      if (!holdLive(false)) return true;
      drainInput();
      return true;
    case kit::kLiveNewsMessage:
      liveNews();
      return true;
    case kit::kBeatMessage:
      beatMessage();
      return true;
    case kit::kRefillMessage:
      refill();
      return true;
    case kit::kOutputDoneMessage: {
      holdLive();
      const bool wasPlaying = transport_.playing();
      transport_.endOfPlay(transportParts(), message.lParam);
      if (wasPlaying && !transport_.playing()) {
        stopLiveInCycle();
        settleExactOutput();
      }
      return true;
    }
    default:
      return false;
  }
}

void Application::drainInput() {
  inputActivity_ += live::drainInput(inputParts());
  parameters_.publish(engine_->program, engine_->machine);
}

// The song's next events to the kit's timed output. While the cycle may own
// the live state, the song's append side is the cycle's: the refill hands on
// the events below the length it published, and only a refill that reads
// the loaded file's next window into the song takes the state back.
void Application::refill() {
  if (transport_.playing()) songSide_.sent.fetch_add(1, std::memory_order_relaxed);
  if (!programOwnsLive() && songRoomWatched_ &&
      transport_.refillBelow(transportParts(), songSide_.count.load(std::memory_order_acquire)))
    return;
  holdLive();
  transport_.refill(transportParts());
}

int Application::endGoneInput() {
  // An input that came back can go again, with keys down again.
  if (!kit_->inputGone(devices_.inputPort)) {
    goneInputEnded_ = false;
    return 0;
  }
  if (goneInputEnded_ || !(transport_.recording() || transport_.playing())) return 0;
  holdLive();
  goneInputEnded_ = true;
  return live::endHeldInput(inputParts());
}

int Application::beatRow() {
  return surface_ != nullptr ? language::effectRows(*surface_, *engine_).beats : 0;
}

void Application::beatMessage() {
  holdLive();
  live::beatMessage(*engine_, live_, surface_, beatRow());
  parameters_.publish(engine_->program, engine_->machine);
}

// --- the live path in the audio cycle ---

bool Application::runLiveInCycle() {
  if (inCycle_) return true;
  if (!(transport_.recording() || transport_.playing()) || devices_.inputPort == 0) return false;
  if (!cyclePath_) cyclePath_ = std::make_unique<live::CyclePath>(inputParts(), *this);
  cyclePath_->publishParameters(&parameters_);
  cyclePath_->publishDisplay(&display_);
  inCycle_ = kit_->attachLive(devices_.inputPort, devices_.outputPort, cyclePath_.get());
  if (!inCycle_) return false;
  held_ = true;
  // A full song that nobody saves nor shows keeps overwriting its last slot
  // as always; the cycle must not call into the program for it.
  const bool rollsOver = takeFullObserver_ != nullptr || surface_ != nullptr;
  cyclePath_->watchSongRoom(rollsOver);
  songRoomWatched_ = rollsOver;
  if (!rollsOver) song_->fullHandler = nullptr;
  liveLockError_ =
      cyclePath_->lockInMemory(song_->events(), sizeof(kit::MidiEvent) * song_->capacity);
  lendLive();
  return true;
}

// What the readers see is what the program leaves: the song's length and
// the display's values, published before the cycle may change them.
void Application::lendLive() {
  if (!inCycle_) return;
  if (held_) {
    songSide_.publish();
    display_.publish(engine_->program, engine_->machine);
    lentChannel_ = engine_->machine.commandChannel;
    lentLoaded_ = engine_->machine.notLoaded == 0;
    held_ = false;
  }
  kit_->lendLive();
}

bool Application::holdLive(bool wait) {
  if (!inCycle_) return true;
  if (!kit_->reclaimLive(wait)) return false;
  held_ = true;
  finishGivenBack();
  return true;
}

Application::SongLength Application::songLength() const {
  if (programOwnsLive()) return {song_->count, song_->lastStoredTime, song_->overwrittenAppends};
  // Only the cycle appends meanwhile, and it never fills the song (it gives
  // such a record back): nothing is overwritten.
  return {songSide_.count.load(std::memory_order_acquire),
          songSide_.lastStoredTime.load(std::memory_order_relaxed), song_->overwrittenAppends};
}

std::int16_t Application::commandChannel() const {
  return programOwnsLive() ? engine_->machine.commandChannel : lentChannel_;
}

bool Application::effectLoaded() const {
  return programOwnsLive() ? engine_->machine.notLoaded == 0 : lentLoaded_;
}

// While lent, from the values the cycle published (shownValues).
void Application::paint() {
  if (programOwnsLive()) {
    drawEffect();
  } else if (surface_ != nullptr) {
    drawEffectArea(effectLoaded(), shownValues());
  }
}

void Application::setTempo(std::uint32_t microsPerQuarter) {
  holdLive();
  kit_->SETTEMPO(devices_.tempoClock, microsPerQuarter);
}

void Application::setCommandChannel(std::int16_t channel) {
  holdLive();
  engine_->machine.commandChannel = channel;
}

// What the cycle began and gave back is the program's first task: a record's
// run (with the rest of its period's input after it), or a beat.
void Application::finishGivenBack() {
  if (!cyclePath_) return;
  const live::GivenBack given = cyclePath_->takeGivenBack();
  switch (given.kind) {
    case live::GivenBack::kEntry:
      inputActivity_ += live::drainInput(inputParts(), &given.entry);
      break;
    case live::GivenBack::kBeat:
      beatMessage();
      break;
    case live::GivenBack::kNothing:
      break;
  }
}

// What the cycle's runs changed for the display, in the order the engine
// told it. Nothing here takes the state back: the effect area is drawn
// from the values the cycle published, and the cycle has chosen the new
// key definition's parameters for the snapshot itself.
void Application::liveNews() {
  live::LiveNews news;
  while (cyclePath_ && cyclePath_->takeNews(&news)) {
    for (int field = 0; field < 2; ++field)
      if ((news.commandNotes & (1 << field)) != 0) drawCommandNote(field, news.commandNote[field]);
    if (news.stopped) runStopped(news.stopText);
    if (news.beat >= 0) live::drawBeat(surface_, news.beat, beatRow());
    if (news.keyDef >= 0 && selectionObserver_) selectionObserver_(news.keyDef);
    if (news.drawEffect) paint();
  }
}

// A torn read keeps the values read before.
const language::Variables* Application::shownValues() {
  if (programOwnsLive()) return nullptr;
  display_.read(engine_->program, shownValues_);
  return &shownValues_;
}

void Application::stopLiveInCycle() {
  if (!inCycle_) return;
  holdLive();
  kit_->attachLive(0, 0, nullptr);
  inCycle_ = false;
  held_ = false;
  finishGivenBack();
  if (transport_.recording()) song_->fullHandler = this;
}

bool Application::liveCommand(int command) {
  holdLive();
  switch (command) {
    case 550:
      recordStart();
      return true;
    case 551:
      recordStop();
      return true;
    case 552:
      playStart();
      return true;
    case 553:
      playStop();
      return true;
    default:
      break;
  }
  if (command >= live::kInputFilterCommand)
    return live::filterCommand(devices_, deviceParts(), command);
  if (command >= live::kInputDeviceCommand) {
    if (command < live::kOutputDeviceCommand) {  // another input: nothing of the old one is held
      std::memset(live_.heldInput, 0, sizeof live_.heldInput);
      goneInputEnded_ = false;
    }
    // The cycle runs the live path for the ports it was given: it is
    // given the new ones.
    const bool again = inCycle_;
    stopLiveInCycle();
    const bool done = live::deviceCommand(devices_, deviceParts(), command);
    if (again) runLiveInCycle();
    return done;
  }
  return false;
}

void Application::recordStart() {
  holdLive();
  settleExactOutput();
  goneInputEnded_ = false;
  song_->fullHandler = this;
  transport_.recordStart(transportParts());
}

void Application::recordStop() {
  stopLiveInCycle();
  transport_.recordStop(transportParts());
  settleExactOutput();
  // The stopped clock switched off the notes the output held, and keys may
  // still be down: the take ends them too, at its end (or at the input's
  // time, when that is later).
  const std::int32_t end = static_cast<std::int32_t>(live_.currentTime);
  transport::endSoundingNotes(*song_, end);
  song_->fullHandler = nullptr;
}

void Application::songFull(transport::SongBuffer& song) {
  TakeFull full;
  full.events = song.count;
  const std::uint32_t tempo = kit_->GETTEMPO(devices_.tempoClock);
  const std::uint16_t resolution = kit_->GETRESOLUTION(devices_.tempoClock);
  const double ticksPerSecond =
      1e6 * (resolution != 0 ? resolution : 480) / (tempo != 0 ? tempo : 500000);
  full.seconds = song.lastStoredTime / ticksPerSecond;
  if (takeFullObserver_) takeFullObserver_(full);
}

void Application::playStart() {
  holdLive();
  if (transport_.playing()) return;
  settleExactOutput();
  goneInputEnded_ = false;
  transport_.playStart(transportParts());
}

void Application::playStop() {
  stopLiveInCycle();
  transport_.playStop(transportParts());
  settleExactOutput();
}

void Application::keyDefSelected(int keyDef) {
  parameters_.select(keyDef);
  parameters_.publish(engine_->program, engine_->machine);
  if (selectionObserver_) selectionObserver_(keyDef);
}

}  // namespace quavette::shell
