#pragma once
// The main window of the program: its entry routine, the window procedure
// WNDPROC with the creation sequence, the teardown, the command routing and
// the context help of the menu items, and the commands the shell carries out
// itself (Open Effect, Compile Xpl, the dialogs, the help).
//
// Creation (WM_CREATE): engine reset, song buffer, output queue, no MIDI file
// loaded (all in the Application object, made here), then the devices.
// Teardown (WM_CLOSE), without stopping a running take: the loaded MIDI file,
// the clock, the input port and the output port are closed, the output queue
// and the song buffer freed (the Application object goes, in that order),
// then the window is destroyed; WM_DESTROY closes the help file and ends the
// loop with code 0. SIGINT and SIGTERM arrive as this WM_CLOSE, from the loop
// and never inside a modal (ui/window_system.hpp).
//
// The song is never dropped without asking: while a take runs, or while the
// buffer holds a take or a run result that was not saved, the close box,
// E&xit, New MIDI, Open MIDI, Open Effect and Record Start first ask "Save
// the take first?" (Yes: the take is stopped and Save MIDI's chooser opens,
// and a cancelled chooser cancels; No: go on; Cancel: nothing happens). A
// stop signal asks nobody: it says once on standard error that the take was
// discarded. Save MIDI and Compile Xpl ask before replacing a file, and
// propose a new name (melody-out.mid for a song opened from melody.mid,
// NAME.mpl beside NAME.xpl) instead of the source.
//
// Menu items follow the transport: Record "&Start" is grayed during a take,
// "&Run Effect on loaded Notes" during a take and during Play.
//
// Status line and title (shell/status.hpp): refreshed after every message
// the window handles, and by a 10 Hz timer while the window lives. During a
// take whose live path runs in the audio cycle, the status line also says
// how many answers left a period late because the effect needed more time
// than the cycle had ("1 answer left a period late (...)").
//
// The live state during Record and Play (Application, "the live path in
// the audio cycle"): after Record or Play Start the kit's cycle runs the
// live path when the backend can. Each command that changes the live state
// (Stop, Tempo, Command Channel, Exact Timing, devices, filters, reloads)
// goes through an Application call that takes the state back first; the
// window lends it again when a message of the loop's own level is handled
// (never inside a modal, where the command that opened it may still be
// under way). Paints, the status line, the piano roll and the MIDI Monitor
// only read what the owner publishes: they never take the state back.
//
// View > Piano Roll opens a second window with the song as a piano roll
// (shell/piano_roll.hpp), redrawn from refresh() when the song changes.
// View > MIDI Monitor opens one with the MIDI traffic and the chosen key
// definition's values (shell/midi_monitor.hpp): the window's kit is wrapped
// in the monitor's tap (view/traffic_tap.hpp) at creation, and refresh()
// lets the monitor take what the tap copied.
//
// Context help: F1 while a menu is open sets helpPending and presses Return,
// so the menu chooses its highlighted item; the next WM_COMMAND then shows
// that item's help context instead of carrying the command out.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/application.hpp"
#include "shell/compiler.hpp"
#include "shell/file_watch.hpp"
#include "shell/midi_monitor.hpp"
#include "shell/piano_roll.hpp"
#include "shell/settings.hpp"
#include "shell/status.hpp"
#include "ui/window_system.hpp"

namespace quavette::shell {

// Where the program finds its files.
struct ProgramFiles {
  std::string helpFile;          // "quavette.hlp"
  std::string programDirectory;  // where xpc is looked for first
  std::string settingsFile = kSettingsFileName;
};

// The help file: $QUAVETTE_HELP when set, else quavette.hlp beside the program,
// else in ../share/quavette/ from it (an installed program), else the name
// alone (the help viewer then reports it missing).
ProgramFiles locateProgramFiles();

class MainWindow final : public ui::WindowProcedure, public live::DeviceSettings {
 public:
  // The MIDI kit of the program, made at window creation; null: the virtual
  // kit.
  using KitMaker = std::function<std::unique_ptr<kit::MidiKit>()>;

  MainWindow(ui::WindowSystem& windows, ProgramFiles files, KitMaker makeKit = nullptr);
  ~MainWindow() override;

  // The entry routine: settings, the window, the loop. The exit code.
  int run();

  std::int64_t handle(const ui::Message& message) override { return WNDPROC(message); }
  std::int64_t WNDPROC(const ui::Message& message);

  // Null before WM_CREATE and after the teardown.
  Application* application() { return app_.get(); }

  // A one-off text in the status line ("Compiled NAME.mpl", a kit fault),
  // shown until the next one.
  void say(std::string_view text);

  // A successful device command: the settings file is rewritten. When it
  // cannot be, the device change stands and nothing is said.
  void writeSettings(std::int16_t inputDeviceIndex, std::int16_t outputDeviceIndex) override;

 private:
  void create();
  void teardown();
  void closeCommand(bool bySignal);
  // True when the song may be dropped: nothing unsaved, or the user saved it
  // or answered No to "Save the take first?".
  bool maySongBeDropped();
  void newMidiCommand();
  void openMidiCommand();
  bool saveMidiCommand();
  void recordStartCommand();
  void playStartCommand();
  // After Record or Play Start: the kit's cycle runs the live path when it
  // can (Application::runLiveInCycle), and the kit's counts told during a
  // take (late answers, skipped pulses and beats) count from now.
  void liveInCycle();
  // The menu items, the status line and the title from the current state.
  void refresh();
  void routeCommand(int command);
  void openEffectCommand();
  void compileCommand();
  void reloadEffectCommand();
  void reloadOnSaveCommand();
  void compilerEnded();  // the compilers that ended: their errors, or the success
  void runEffectCommand();
  void tempoCommand();
  void channelCommand();
  // "E&xact Timing": toggles the mark and the mode, and remembers it.
  void exactTimingCommand();

  ui::WindowSystem& windows_;
  ProgramFiles files_;
  KitMaker makeKit_;
  CompilerStarter compiler_;
  FileWatch fileWatch_;  // Reload on Save: the effect opened last
  std::unique_ptr<Application> app_;
  std::unique_ptr<PianoRoll> roll_;       // View > Piano Roll; lives with app_, goes first
  std::unique_ptr<MidiMonitor> monitor_;  // View > MIDI Monitor; the same
  view::TrafficTap* tap_ = nullptr;       // app_'s kit
  // As read at start (for the opening of the devices), then as last written.
  DeviceIndices settings_;
  std::int16_t helpPending_ = 0;
  std::uint32_t helpContext_ = 0;
  std::string xplFileName_;
  std::string openedEffect_;  // the effect Reload Effect reads again; "" before any

  StatusNote note_;
  std::string toldFault_;          // the kit's fault last said
  bool unsaved_ = false;           // the buffer holds a take or a run result not saved since
  bool songFromFile_ = false;      // midiFileName names the file the song came from
  std::int64_t startedMs_ = 0;     // Record or Play start, on the window's clock
  std::int64_t playTotalMs_ = -1;  // what Play plays; -1: not known
  std::int64_t inputLitMs_ = -1;   // when MIDI last came in or went out
  std::int64_t outputLitMs_ = -1;
  std::uint64_t seenInput_ = 0;  // the application's activity counts at the last refresh
  std::uint64_t seenOutput_ = 0;
  int selectedKeyDef_ = -1;
  int depth_ = 0;                    // WNDPROC calls under way (more than one: inside a modal)
  TakeCount late_{lateInCycleText};  // Application::lateInCycle, told during a take
  TakeCount skippedPulses_{skippedPulsesText};
  TakeCount skippedBeats_{skippedBeatsText};
  bool toldLockError_ = false;  // Application::liveLockError has been said
  int inputNamed_ = -2;         // the device whose name inputName_ holds (-1: none)
  int outputNamed_ = -2;
  std::string inputName_;
  std::string outputName_;
};

}  // namespace quavette::shell
