#include "shell/main_window.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <new>

#include "shell/dialogs.hpp"
#include "shell/main_menu.hpp"
#include "transport/record_play.hpp"

namespace quavette::shell {

namespace {

constexpr ui::WindowSpec kMainWindow{"quavetteClass", "Quavette 1.4", 550, 450};
constexpr ui::FileFilter kEffectFilter{"Midi Programming Langage Files", "*.mpl"};
constexpr ui::FileFilter kXplFilter{"eXtented MPL Files", "*.xpl"};

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
      compiler_(files_.programDirectory) {}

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
  switch (m.id) {
    case ui::WM_CREATE:
      create();
      return 0;
    case ui::WM_SIZE:
      return 0;  // the surface reports the client size from now on
    case ui::WM_PAINT:
      if (app_) app_->drawEffect();
      return 0;
    case ui::WM_CLOSE:
      teardown();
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
    case kit::kMidiInputMessage:
    case kit::kBeatMessage:
    case kit::kRefillMessage:
    case kit::kOutputDoneMessage:
      if (app_) app_->handleKitMessage(m);
      return 0;
    default:
      return 0;
  }
}

void MainWindow::create() {
  try {
    // The engine reset, the song buffer, the output queue, no file loaded.
    app_ = std::make_unique<Application>(windows_.boxes(), &windows_.surface(),
                                         makeKit_ ? makeKit_() : nullptr, &windows_.queue());
  } catch (const std::bad_alloc&) {
    windows_.boxes().show(
        "Quavette",
        "Not enough memory to run Quavette!  Close one or more applications and try again",
        ui::Icon::Error);
    windows_.destroyMainWindow();
    return;
  }
  // The device menus, the clock, the ports, the filters and their marks.
  app_->openDevices(&windows_.menus(), settings_.input, settings_.output, this);
  if (settings_.exactTiming) {
    app_->setExactTiming(true);
    windows_.menus().setChecked(command::kExactTiming, true);
  }
}

void MainWindow::writeSettings(std::int16_t inputDeviceIndex, std::int16_t outputDeviceIndex) {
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
  // frees the output queue and the song buffer, in that order.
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
      app_->newMidi();
      return;
    case kOpenMidi:
      app_->openMidi(windows_.fileDialogs());
      return;
    case kSaveMidi:
      app_->saveMidi(windows_.fileDialogs());
      return;
    case kOpenEffect:
      openEffectCommand();
      return;
    case kCompileXpl:
      compileCommand();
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
    case kSetTempo:
      tempoCommand();
      return;
    case kSetCmdChannel:
      channelCommand();
      return;
    case kExactTiming:
      exactTimingCommand();
      return;
    default:
      break;
  }
  if (isLiveCommand(c)) app_->liveCommand(c);
  // Any other command does nothing.
}

void MainWindow::openEffectCommand() {
  windows_.setCursor(ui::Cursor::Busy);
  app_->smfFiles().CLOSESMF(&app_->song().loadedFile);
  if (const auto path = windows_.fileDialogs().open(kEffectFilter, app_->effectFileName))
    app_->openEffect(*path);  // clear, reset, load, draw, INIT after a success
  windows_.setCursor(ui::Cursor::Arrow);
}

void MainWindow::compileCommand() {
  windows_.setCursor(ui::Cursor::Busy);
  app_->smfFiles().CLOSESMF(&app_->song().loadedFile);
  const auto source = windows_.fileDialogs().open(kXplFilter, xplFileName_);
  if (source) {
    xplFileName_ = *source;
    const auto target = windows_.fileDialogs().save(kEffectFilter, app_->effectFileName);
    if (target) {
      windows_.setCursor(ui::Cursor::Busy);
      const StartResult started = compiler_.start(xplFileName_, *target);
      // The display shows nothing until the next Open Effect; the loaded
      // effect keeps running.
      app_->effectFileName.clear();
      if (started != StartResult::Started)
        windows_.boxes().show("Error",
                              started == StartResult::OutOfMemory
                                  ? "System was out of memory"
                                  : "Cannot load compiler (xpc.exe)",
                              ui::Icon::Error);
    }
  }
  windows_.setCursor(ui::Cursor::Arrow);
}

void MainWindow::runEffectCommand() {
  windows_.setCursor(ui::Cursor::Busy);
  const transport::OfflineRunResult result = app_->runEffectOnLoadedNotes();
  if (!result.completed) transport::setRunMenus(&windows_.menus(), menu_position::kRecord, false);
  windows_.setCursor(ui::Cursor::Arrow);
}

void MainWindow::tempoCommand() {
  kit::MidiKit& kit = app_->midiKit();
  const kit::Handle tempoClock = app_->devices().tempoClock;
  TempoProcedure tempo({[&kit, tempoClock] { return kit.GETTEMPO(tempoClock); },
                        [&kit, tempoClock](std::uint32_t t) { kit.SETTEMPO(tempoClock, t); }});
  windows_.runDialog(tempoDialog(), tempo);
}

void MainWindow::channelCommand() {
  ChannelProcedure channel(app_->engine().machine.commandChannel);
  windows_.runDialog(channelDialog(), channel);
}

}  // namespace quavette::shell
