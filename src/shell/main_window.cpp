#include "shell/main_window.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

#include "kit/device_names.hpp"
#include "kit/virtual/virtual_kit.hpp"
#include "shell/dialogs.hpp"
#include "shell/main_menu.hpp"
#include "transport/record_play.hpp"

namespace quavette::shell {

namespace {

constexpr ui::WindowSpec kMainWindow{"quavetteClass", "Quavette 1.4", 550, 450};
constexpr ui::FileFilter kEffectFilter{"MIDI Programming Language files (*.mpl)", "*.mpl"};
constexpr ui::FileFilter kXplFilter{"Extended MPL files (*.xpl)", "*.xpl"};

// The status line's timer: the clock of a take and the activity lights.
constexpr int kStatusTimerMs = 100;
constexpr std::int64_t kLightMs = 100;

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// "songs/melody.mid" -> "songs/melody-out.mid"; "a.xpl" -> "a.mpl" (with
// suffix ".mpl", replace ".xpl").
std::string withSuffix(std::string_view path, std::string_view add, std::string_view extension) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const std::size_t stem =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1)
          ? dot
          : path.size();
  return std::string(path.substr(0, stem)) + std::string(add) + std::string(extension);
}

// A Save dialog that proposes `proposal` and asks "Replace NAME?" before it
// lets an existing file be chosen (No opens the chooser again on that name).
std::optional<std::string> saveAsking(ui::FileDialogs& files, ui::MessageBoxes& boxes,
                                      const ui::FileFilter& filter, std::string proposal) {
  for (;;) {
    std::optional<std::string> path = files.save(filter, proposal);
    if (!path || !exists(*path)) return path;
    if (boxes.ask("Quavette", "Replace " + std::string(baseName(*path)) + "?",
                  ui::Buttons::YesNo) == ui::Answer::Yes)
      return path;
    proposal = *path;
  }
}

// File dialogs whose Save asks before replacing and proposes a name of its own.
class AskingFileDialogs final : public ui::FileDialogs {
 public:
  AskingFileDialogs(ui::FileDialogs& files, ui::MessageBoxes& boxes, std::string proposal)
      : files_(files), boxes_(boxes), proposal_(std::move(proposal)) {}
  std::optional<std::string> open(const ui::FileFilter& filter,
                                  std::string_view proposed) override {
    return files_.open(filter, proposed);
  }
  std::optional<std::string> save(const ui::FileFilter& filter,
                                  std::string_view proposed) override {
    return saveAsking(files_, boxes_, filter,
                      proposal_.empty() ? std::string(proposed) : proposal_);
  }

 private:
  ui::FileDialogs& files_;
  ui::MessageBoxes& boxes_;
  std::string proposal_;
};

// How long the song plays at the clock's tempo and resolution, tempo events
// in it included.
std::int64_t songMilliseconds(const transport::SongBuffer& song, std::uint32_t tempo,
                              std::uint16_t resolution) {
  if (resolution == 0) return -1;
  double ms = 0;
  for (std::uint32_t i = 0; i < song.count; ++i) {
    const kit::MidiEvent& e = song[i];
    ms += static_cast<double>(e.time) * tempo / resolution / 1000.0;
    if (e.status == 0) {
      const std::uint32_t t = static_cast<std::uint32_t>(e.data1) << 16 |
                              static_cast<std::uint32_t>(e.data2) << 8 | e.data3;
      if (t != 0) tempo = t;
    }
  }
  return static_cast<std::int64_t>(ms);
}

bool isLiveCommand(int c) {
  using namespace command;
  return (c >= kFirstInputDevice && c <= kLastOutputDevice) ||
         (c >= kFirstInputFilter && c <= kLastInputFilter) ||
         (c >= kFirstOutputFilter && c <= kLastOutputFilter) ||
         (c >= kRecordStart && c <= kPlayStop);
}

}  // namespace

ProgramFiles locateProgramFiles() {
  ProgramFiles files;
  files.programDirectory = runningProgramDirectory();
  if (const char* help = std::getenv("QUAVETTE_HELP"); help != nullptr && *help != '\0') {
    files.helpFile = help;
  } else if (const std::string beside = files.programDirectory + "/quavette.hlp";
             !files.programDirectory.empty() && isFile(beside)) {
    files.helpFile = beside;
  } else if (const std::string shared = files.programDirectory + "/../share/quavette/quavette.hlp";
             !files.programDirectory.empty() && isFile(shared)) {
    files.helpFile = shared;
  } else {
    files.helpFile = "quavette.hlp";
  }
  return files;
}

MainWindow::MainWindow(ui::WindowSystem& windows, ProgramFiles files, KitMaker makeKit)
    : windows_(windows),
      files_(std::move(files)),
      makeKit_(std::move(makeKit)),
      compiler_(files_.programDirectory, &windows_.queue()),
      fileWatch_(windows_.queue()) {}

MainWindow::~MainWindow() = default;

int MainWindow::run() {
  settings_ = readSettings(files_.settingsFile);
  // The window class needs no registration here, and the message queue was
  // made with room for 64 messages by the window system.
  if (!windows_.createMainWindow(kMainWindow, mainMenu(), *this)) return 1;
  windows_.showMainWindow();
  return windows_.runMessageLoop();
}

std::int64_t MainWindow::WNDPROC(const ui::Message& m) {
  ++depth_;
  const std::int64_t result = [&]() -> std::int64_t {
    switch (m.id) {
      case ui::WM_CREATE:
        create();
        return 0;
      case ui::WM_SIZE:
        return 0;  // the surface reports the client size from now on
      case ui::WM_PAINT:
        if (app_) app_->paint();
        return 0;
      case ui::WM_CLOSE:
        closeCommand(m.wParam == ui::kCloseBySignal);
        return 0;
      case ui::WM_TIMER:
        if (app_) {
          const std::string fault = app_->midiKit().fault();
          if (fault != toldFault_) {
            if (!fault.empty()) say(fault);
            toldFault_ = fault;
          }
          if (const std::string back = app_->midiKit().deviceBack(); !back.empty()) say(back);
          app_->endGoneInput();
        }
        return 0;
      case ui::WM_DESTROY:
        windows_.help().quit(files_.helpFile);
        windows_.postQuit(0);
        return 0;
      case ui::WM_KEYDOWN:
        if (m.wParam == ui::VK_F1) windows_.help().showIndex(files_.helpFile);
        return 0;
      case ui::WM_ENTERIDLE:
        if (m.wParam == ui::MSGF_MENU && windows_.isKeyDown(ui::VK_F1)) {
          helpPending_ = 1;
          windows_.queue().post({ui::WM_KEYDOWN, ui::VK_RETURN, 0});
        }
        return 0;
      case ui::WM_COMMAND:
        if (helpPending_ == 1) {
          helpContext_ = helpContextOf(static_cast<int>(m.wParam & 0xFFFF));
          helpPending_ = 0;
          if (helpContext_ != 0) windows_.help().showContext(files_.helpFile, helpContext_);
          return 0;
        }
        routeCommand(static_cast<int>(m.wParam & 0xFFFF));
        return 0;
      case kCompilerEndedMessage:
        if (app_) compilerEnded();
        return 0;
      case kEffectSavedMessage:
        if (app_ && windows_.menus().isChecked(command::kReloadOnSave)) reloadEffectCommand();
        return 0;
      case kit::kMidiInputMessage:
      case kit::kLiveNewsMessage:
      case kit::kBeatMessage:
      case kit::kRefillMessage:
      case kit::kOutputDoneMessage:
        if (app_) app_->handleKitMessage(m);
        return 0;
      default:
        return 0;
    }
  }();
  if (m.id != ui::WM_DESTROY) refresh();
  // A message of the loop's own level is done (one inside a modal is not:
  // what opened the modal goes on after it): the cycle may run the live
  // path again.
  if (--depth_ == 0 && app_) app_->lendLive();
  return result;
}

void MainWindow::say(std::string_view text) {
  note_.say(text);
  refresh();
}

void MainWindow::refresh() {
  if (!app_) return;
  // What the kit counted since the take began (answers that left a period
  // late, clock pulses and beats skipped): said once per new count, as
  // `quavette live` says it at the end.
  late_.tell(app_->lateInCycle(), note_);
  skippedPulses_.tell(app_->midiKit().skippedPulses(), note_);
  skippedBeats_.tell(app_->midiKit().skippedBeats(), note_);
  const transport::Transport& t = app_->transport();
  ui::Menus& menus = windows_.menus();
  // A take is not started over by a second Record Start; the offline run
  // would replace the buffer that a take or Play is using.
  menus.setItemGrayed(command::kRecordStart, t.recording());
  // A second Play Start is ignored: grayed, so that Space reaches Stop.
  menus.setItemGrayed(command::kPlayStart, t.playing());
  menus.setItemGrayed(command::kRunEffect, t.recording() || t.playing());
  // A file that failed to load is not named as the effect.
  const bool loaded = app_->effectLoaded();
  windows_.setTitle(titleText(loaded ? app_->effectFileName : std::string(), t.recording()));
  if (roll_) roll_->update();
  if (monitor_) monitor_->update();

  const std::int64_t now = windows_.milliseconds();
  StatusFacts f;
  kit::MidiKit& kit = app_->midiKit();
  const live::Devices& d = app_->devices();
  // The names are asked for once per device opened, not at every refresh.
  char name[kit::kDeviceNameSize] = {};
  if (d.inputOpened != inputNamed_) {
    inputNamed_ = d.inputOpened;
    inputName_ =
        d.inputOpened >= 0 && kit.GETMIDIINDESCRIPTION(d.inputOpened, name) == 1 ? name : "";
  }
  name[0] = '\0';
  if (d.outputOpened != outputNamed_) {
    outputNamed_ = d.outputOpened;
    outputName_ =
        d.outputOpened >= 0 && kit.GETMIDIOUTDESCRIPTION(d.outputOpened, name) == 1 ? name : "";
  }
  f.input = inputName_;
  f.output = outputName_;
  f.tempo = kit.GETTEMPO(d.tempoClock);
  f.commandChannel = app_->commandChannel();
  f.exactTiming = app_->exactTiming();
  f.state = t.recording() ? TransportState::Recording
            : t.playing() ? TransportState::Playing
                          : TransportState::Stopped;
  f.elapsedMs = now - startedMs_;
  f.totalMs = playTotalMs_;
  f.events = app_->songLength().count;
  f.midiFile = app_->song().midiFileName;
  const engine::EffectProgram& p = app_->engine().program;
  if (selectedKeyDef_ >= 0 && selectedKeyDef_ < p.keyDefCount)
    f.caption = p.keyDefs[static_cast<std::size_t>(selectedKeyDef_)].text;
  // A light is lit from the message that passed until kLightMs later.
  if (app_->inputActivity() != seenInput_) {
    seenInput_ = app_->inputActivity();
    inputLitMs_ = now;
  }
  if (app_->outputActivity() != seenOutput_) {
    seenOutput_ = app_->outputActivity();
    outputLitMs_ = now;
  }
  const ui::StatusLights lights{inputLitMs_ >= 0 && now - inputLitMs_ < kLightMs,
                                outputLitMs_ >= 0 && now - outputLitMs_ < kLightMs};
  const ui::Surface& measure = windows_.surface();
  windows_.statusLine().show(
      fitStatusText(f, note_.text(), measure.width() - ui::kStatusTextLeft - ui::kStatusTextRight,
                    measure),
      lights);
}

void MainWindow::create() {
  try {
    // The engine reset, the song buffer, the output queue, no file loaded.
    std::unique_ptr<kit::MidiKit> made = makeKit_ ? makeKit_() : nullptr;
    if (!made) made = std::make_unique<kit::VirtualMidiKit>();
    auto tap = std::make_unique<view::TrafficTap>(std::move(made));
    tap_ = tap.get();
    app_ = std::make_unique<Application>(windows_.boxes(), &windows_.surface(), std::move(tap),
                                         &windows_.queue());
  } catch (const std::bad_alloc&) {
    windows_.boxes().show(
        "Quavette",
        "Not enough memory to run Quavette!  Close one or more applications and try again",
        ui::Icon::Error);
    windows_.destroyMainWindow();
    return;
  }
  // A remembered name wins over the index (another client may have taken
  // that place); a name no device has any more opens none, and says so.
  kit::MidiKit& kit = app_->midiKit();
  std::string gone;
  const auto byName = [&kit, &gone](bool output, const std::string& wanted, std::int16_t index) {
    if (wanted.empty()) return index;
    // The full name first, then the shown name (older files hold that), then
    // a part only one device has; a device beyond the menus' room is none.
    int matches = 0;
    const int found = kit::matchDevice(kit::deviceNamesFull(kit, output), wanted, &matches);
    if (found >= 0 && found < (output ? live::kMaxOutputDevices : live::kMaxInputDevices))
      return static_cast<std::int16_t>(found);
    if (!gone.empty()) gone += " · ";
    gone += (output ? "Output device '" : "Input device '") + wanted + "' is gone: none open";
    return live::kOpenNoDevice;
  };
  const std::int16_t input = byName(false, settings_.inputName, settings_.input);
  const std::int16_t output = byName(true, settings_.outputName, settings_.output);
  // The device menus, the clock, the ports, the filters and their marks.
  app_->openDevices(&windows_.menus(), input, output, this);
  if (!gone.empty()) note_.say(gone);
  if (settings_.exactTiming) app_->setExactTiming(true);
  // Every item that can carry a check mark is told its state, checked or
  // not, so that a backend keeps room for the mark on all of them.
  ui::Menus& menus = windows_.menus();
  menus.setChecked(command::kExactTiming, settings_.exactTiming);
  menus.setChecked(command::kReloadOnSave, false);
  const live::Devices& d = app_->devices();
  for (int n = 0; n < d.inputCount; ++n)
    menus.setChecked(command::kFirstInputDevice + n, n == d.inputOpened);
  for (int n = 0; n < d.outputCount; ++n)
    menus.setChecked(command::kFirstOutputDevice + n, n == d.outputOpened);
  app_->setSelectionObserver([this](int keyDef) { selectedKeyDef_ = keyDef; });
  // A full take is said in the status line once; the buffer keeps the take.
  app_->setTakeFullObserver([this](const TakeFull& full) { note_.say(takeFullText(full)); });
  monitor_ = std::make_unique<MidiMonitor>(windows_, *app_, *tap_);
  roll_ = std::make_unique<PianoRoll>(windows_, *app_, monitor_.get());
  windows_.setTimer(kStatusTimerMs);
}

void MainWindow::closeCommand(bool bySignal) {
  if (!app_) return;
  const bool takeAtRisk =
      (app_->transport().recording() || unsaved_) && app_->songLength().count > 0;
  if (bySignal) {
    // Nobody to ask: nothing is saved that was not asked for, and that is said.
    const std::uint32_t events = app_->songLength().count;
    if (takeAtRisk)
      std::fprintf(stderr, "quavette: an unsaved take of %u %s was discarded\n", events,
                   events == 1 ? "event" : "events");
  } else if (!maySongBeDropped()) {
    return;
  }
  teardown();
}

bool MainWindow::maySongBeDropped() {
  transport::Transport& t = app_->transport();
  if (!(t.recording() || unsaved_) || app_->songLength().count == 0) return true;
  switch (windows_.boxes().ask("Quavette", "Save the take first?", ui::Buttons::YesNoCancel)) {
    case ui::Answer::Yes:
      // The take ends before it is written: the buffer is the song's from
      // now on, not the input's.
      if (t.recording()) app_->recordStop();
      return saveMidiCommand();
    case ui::Answer::No:
      unsaved_ = false;
      return true;
    case ui::Answer::Cancel:
      return false;
  }
  return false;
}

void MainWindow::newMidiCommand() {
  if (!maySongBeDropped()) return;
  app_->newMidi();
  songFromFile_ = false;
}

void MainWindow::openMidiCommand() {
  if (!maySongBeDropped()) return;
  if (app_->openMidi(windows_.fileDialogs())) songFromFile_ = true;
}

bool MainWindow::saveMidiCommand() {
  const std::string& last = app_->song().midiFileName;
  // The song made from a file is saved beside it, never over it unasked.
  AskingFileDialogs files(windows_.fileDialogs(), windows_.boxes(),
                          songFromFile_ && !last.empty() ? withSuffix(last, "-out", ".mid") : last);
  if (!app_->saveMidi(files)) return false;
  unsaved_ = false;
  songFromFile_ = false;
  say("Saved " + std::string(baseName(app_->song().midiFileName)));
  return true;
}

void MainWindow::recordStartCommand() {
  if (app_->transport().recording()) return;  // the item is grayed: a shortcut or a stray command
  if (!maySongBeDropped()) return;
  app_->recordStart();
  note_.say("");  // what was said before the take is past
  liveInCycle();
  unsaved_ = true;
  songFromFile_ = false;
  startedMs_ = windows_.milliseconds();
}

void MainWindow::playStartCommand() {
  if (app_->transport().playing()) return;
  const bool fromFile = app_->song().loadedFile != 0;
  app_->playStart();
  if (!app_->transport().playing()) return;
  note_.say("");
  startedMs_ = windows_.milliseconds();
  const kit::MidiKit& kit = app_->midiKit();
  const kit::Handle clock = app_->devices().tempoClock;
  // A file is read window by window: its length is not known ahead.
  playTotalMs_ =
      fromFile ? -1 : songMilliseconds(app_->song(), kit.GETTEMPO(clock), kit.GETRESOLUTION(clock));
  liveInCycle();  // the song is the cycle's to append to from now on
}

void MainWindow::liveInCycle() {
  app_->runLiveInCycle();
  // Said at the first take that runs without it, once for the window.
  if (const int refused = app_->liveLockError(); refused != 0 && !toldLockError_) {
    toldLockError_ = true;
    note_.say(memoryLockText(refused));
  }
  late_.start(app_->lateInCycle());
  skippedPulses_.start(app_->midiKit().skippedPulses());
  skippedBeats_.start(app_->midiKit().skippedBeats());
}

void MainWindow::writeSettings(std::int16_t inputDeviceIndex, std::int16_t outputDeviceIndex) {
  // The names of the devices open now go with the indices.
  const auto nameOf = [this](bool output, std::int16_t index) {
    return kit::lastingDeviceName(app_->midiKit(), output, index);
  };
  // A side with no device open keeps the name it remembers (a device that
  // was gone at start may come back).
  const live::Devices& d = app_->devices();
  if (std::string in = nameOf(false, static_cast<std::int16_t>(d.inputOpened)); !in.empty())
    settings_.inputName = std::move(in);
  if (std::string out = nameOf(true, static_cast<std::int16_t>(d.outputOpened)); !out.empty())
    settings_.outputName = std::move(out);
  settings_.input = inputDeviceIndex;
  settings_.output = outputDeviceIndex;
  shell::writeSettings(settings_, files_.settingsFile);
}

void MainWindow::exactTimingCommand() {
  // The file keeps the device lines as read or as last chosen, and the mark.
  const bool on = !windows_.menus().isChecked(command::kExactTiming);
  windows_.menus().setChecked(command::kExactTiming, on);
  app_->setExactTiming(on);
  settings_.exactTiming = on;
  shell::writeSettings(settings_, files_.settingsFile);
}

void MainWindow::teardown() {
  // The Application object closes the loaded file and the kit objects, then
  // frees the output queue and the song buffer, in that order. The views
  // that show them go first.
  roll_.reset();  // it reads the monitor
  monitor_.reset();
  tap_ = nullptr;
  app_.reset();
  windows_.destroyMainWindow();
}

void MainWindow::routeCommand(int c) {
  if (!app_) return;
  using namespace command;
  switch (c) {
    case kExit:
      WNDPROC({ui::WM_CLOSE, 0, 0});
      return;
    case kNewMidi:
      newMidiCommand();
      return;
    case kOpenMidi:
      openMidiCommand();
      return;
    case kSaveMidi:
      saveMidiCommand();
      return;
    case kRecordStart:
      recordStartCommand();
      return;
    case kPlayStart:
      playStartCommand();
      return;
    case kOpenEffect:
      openEffectCommand();
      return;
    case kCompileXpl:
      compileCommand();
      return;
    case kReloadEffect:
      reloadEffectCommand();
      return;
    case kAbout: {
      AboutProcedure about;
      windows_.runDialog(aboutDialog(), about);
      return;
    }
    case kTips:
      helpContext_ = kTipsContext;
      windows_.help().showContext(files_.helpFile, helpContext_);
      return;
    case kRunEffect:
      runEffectCommand();
      return;
    case kPianoRoll:
      roll_->open();
      return;
    case kMidiMonitor:
      monitor_->open();
      return;
    case kSetTempo:
      tempoCommand();
      return;
    case kSetCmdChannel:
      channelCommand();
      return;
    case kExactTiming:
      exactTimingCommand();
      return;
    case kReloadOnSave:
      reloadOnSaveCommand();
      return;
    default:
      break;
  }
  if (isLiveCommand(c)) app_->liveCommand(c);
  // Any other command does nothing.
}

void MainWindow::openEffectCommand() {
  if (!maySongBeDropped()) return;
  windows_.setCursor(ui::Cursor::Busy);
  app_->smfFiles().CLOSESMF(&app_->song().loadedFile);
  if (const auto path = windows_.fileDialogs().open(kEffectFilter, app_->effectFileName)) {
    selectedKeyDef_ = -1;
    openedEffect_ = *path;
    if (windows_.menus().isChecked(command::kReloadOnSave)) fileWatch_.watch(openedEffect_);
    app_->openEffect(*path);  // clear, reset, load, draw, INIT after a success
  }
  windows_.setCursor(ui::Cursor::Arrow);
}

void MainWindow::reloadEffectCommand() {
  // The file opened last, also after a Compile Xpl emptied the display: a
  // file that does not load shows its message and the effect plays on.
  if (openedEffect_.empty()) return;
  windows_.setCursor(ui::Cursor::Busy);
  if (app_->reloadEffect(openedEffect_)) selectedKeyDef_ = -1;
  windows_.setCursor(ui::Cursor::Arrow);
}

void MainWindow::compilerEnded() {
  for (const CompilerEnd& end : compiler_.takeEnded()) {
    if (!end.succeeded) {
      // The first errors, as many lines as a box shows well.
      std::string text;
      int lines = 0;
      for (std::size_t at = 0; at < end.errors.size() && lines < 10; ++lines) {
        const std::size_t eol = end.errors.find('\n', at);
        text.append(end.errors, at, eol == std::string::npos ? std::string::npos : eol - at + 1);
        at = eol == std::string::npos ? end.errors.size() : eol + 1;
      }
      if (text.empty()) text = "xpc ended with status " + std::to_string(end.exitStatus);
      windows_.boxes().show("Compile Xpl", text, ui::Icon::Error);
      continue;
    }
    const std::size_t slash = end.target.find_last_of('/');
    say("Compiled " + (slash == std::string::npos ? end.target : end.target.substr(slash + 1)));
    if (end.target == openedEffect_) reloadEffectCommand();
  }
}

void MainWindow::reloadOnSaveCommand() {
  const bool on = !windows_.menus().isChecked(command::kReloadOnSave);
  windows_.menus().setChecked(command::kReloadOnSave, on);
  if (on && !openedEffect_.empty()) {
    if (!fileWatch_.watch(openedEffect_)) say("Cannot watch " + openedEffect_);
  } else {
    fileWatch_.stop();
  }
}

void MainWindow::compileCommand() {
  windows_.setCursor(ui::Cursor::Busy);
  app_->smfFiles().CLOSESMF(&app_->song().loadedFile);
  const auto source = windows_.fileDialogs().open(kXplFilter, xplFileName_);
  if (source) {
    xplFileName_ = *source;
    // The target is proposed beside the source, never the loaded effect.
    const auto target = saveAsking(windows_.fileDialogs(), windows_.boxes(), kEffectFilter,
                                   withSuffix(xplFileName_, "", ".mpl"));
    if (target) {
      windows_.setCursor(ui::Cursor::Busy);
      const StartResult started = compiler_.start(xplFileName_, *target);
      // The display shows nothing until the next Open Effect; the loaded
      // effect keeps running.
      app_->effectFileName.clear();
      if (started != StartResult::Started)
        windows_.boxes().show("Error",
                              started == StartResult::OutOfMemory ? "System was out of memory"
                                                                  : "Cannot load compiler (xpc)",
                              ui::Icon::Error);
    }
  }
  windows_.setCursor(ui::Cursor::Arrow);
}

void MainWindow::runEffectCommand() {
  // The run would replace the buffer that Play reads (and, during a take,
  // take the live state from the input): the item is grayed then.
  if (app_->transport().playing() || app_->transport().recording()) return;
  windows_.setCursor(ui::Cursor::Busy);
  roll_->runStarting();
  const transport::OfflineRunResult result = app_->runEffectOnLoadedNotes();
  roll_->runDone(result.completed);
  if (!result.completed) transport::setRunMenus(&windows_.menus(), menu_position::kRecord, false);
  if (result.completed) unsaved_ = true;
  windows_.setCursor(ui::Cursor::Arrow);
}

void MainWindow::tempoCommand() {
  kit::MidiKit& kit = app_->midiKit();
  const kit::Handle tempoClock = app_->devices().tempoClock;
  Application& app = *app_;
  TempoProcedure tempo({[&kit, tempoClock] { return kit.GETTEMPO(tempoClock); },
                        [&app](std::uint32_t t) { app.setTempo(t); }});
  windows_.runDialog(tempoDialog(), tempo);
}

// The dialog edits a copy; the change waits for the live state.
void MainWindow::channelCommand() {
  std::int16_t chosen = app_->commandChannel();
  ChannelProcedure channel(chosen);
  windows_.runDialog(channelDialog(), channel);
  if (chosen != app_->commandChannel()) app_->setCommandChannel(chosen);
}

}  // namespace quavette::shell
