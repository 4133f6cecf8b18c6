#pragma once
// The application object: owns the single instances of the program (the engine
// with its effect, and, as the program grows, the live path, the song buffer
// and the kit) and wires the engine's host interface to them. main() owns one;
// every test can build a fresh one. Nothing here is a global.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/parameter_snapshot.hpp"
#include "kit/midi_kit.hpp"
#include "kit/smf.hpp"
#include "language/effect_display.hpp"
#include "live/cycle_path.hpp"
#include "live/devices.hpp"
#include "live/live_path.hpp"
#include "live/output_queue.hpp"
#include "transport/offline_run.hpp"
#include "transport/record_play.hpp"
#include "transport/song_buffer.hpp"
#include "ui/drawing.hpp"
#include "ui/file_dialog.hpp"
#include "ui/menu.hpp"
#include "ui/message_box.hpp"
#include "ui/message_queue.hpp"

namespace quavette::shell {

// A take that filled the song buffer: how many events it holds, and how far
// into the take (in seconds at the clock's tempo) the last one lies.
struct TakeFull {
  std::uint32_t events = 0;
  double seconds = 0;
};

// "the take is full (32767 events) at 16.9 s: later events are not recorded",
// or with another consequence after the colon.
std::string takeFullText(const TakeFull& full,
                         std::string_view consequence = "later events are not recorded");

class Application final : public engine::EngineHost,
                          public transport::SaveInputSwitch,
                          public transport::SongFullHandler {
 public:
  // surface may be null: nothing is drawn (the command-line front ends).
  // kit: the MIDI backend chosen at start (kit::openMidiKit); null: a virtual
  // kit with one input and one output device. The devices are not opened
  // until openDevices().
  // messages: the program's message queue the kit posts into (the main
  // window's); null: a queue of the application's own.
  Application(ui::MessageBoxes& boxes, ui::Surface* surface,
              std::unique_ptr<kit::MidiKit> kit = nullptr, ui::MessageQueue* messages = nullptr);
  // The teardown: the loaded MIDI file, then the clock and the ports.
  ~Application() override;

  engine::Engine& engine() { return *engine_; }
  const engine::Engine& engine() const { return *engine_; }

  // The effect load of "&Open Effect...": the old effect's notes end (see
  // reloadEffect), the loaded MIDI file is closed, then,
  // for the chosen file, clear the effect area, reset the engine, load, draw,
  // and run INIT after a success.
  // Returns true when the effect loaded.
  bool openEffect(std::string_view path);

  // The reset and the load inside openEffect, drawing nothing and running
  // nothing: what a check of an effect needs. True when the effect loaded.
  bool loadEffect(std::string_view path);

  // The reload of the effect file (quavette live --watch, File > Reload
  // Effect): the file is read and checked first, and a file that does not
  // load changes nothing (its message is shown, the effect goes on). Else the
  // old effect's notes end (its pending output dropped, the notes the output
  // holds switched off, and in a take the notes it leaves sounding ended),
  // and the new one is opened as Open Effect opens it, INIT included.
  // True when the new effect is loaded.
  bool reloadEffect(std::string_view path);

  // The save-input step of Record start: from now on incoming notes are
  // stored in the song buffer before the effect answers them.
  void startSavingInput() override;

  // --- the live path ---

  // The last step of window creation: device menus (when menus is not null),
  // the tempo clock, the two ports at their preferred devices (the settings
  // file's indices, -1 for none), filters and check marks. settings, when
  // not null, is told each device chosen later. Both must outlive the
  // application.
  void openDevices(ui::Menus* menus, std::int16_t inputDeviceIndex, std::int16_t outputDeviceIndex,
                   live::DeviceSettings* settings = nullptr);

  // The kit's four messages (963, 20822, 20823, 20827); false for any other.
  bool handleKitMessage(const ui::Message& message);
  void drainInput();
  // While Record or Play runs: when the input device has gone (its peer
  // quit) with notes held, ends them through the effect once (endHeldInput),
  // so the effect's answers to them stop and the take ends them too. The
  // number of notes ended; the loops call it as they wait.
  int endGoneInput();

  // MIDI that passed since the program started (what the status line's
  // activity lights follow): records of messages taken from the input, and
  // events sent to the output (answers sent and stored, Play's refills).
  std::uint64_t inputActivity() const {
    return inputActivity_ + (cyclePath_ ? cyclePath_->handled() : 0);
  }
  std::uint64_t outputActivity() const { return songSide_.sent.load(std::memory_order_relaxed); }
  void beatMessage();

  // --- the live path in the audio cycle (live/cycle_path.hpp) ---
  //
  // While Record or Play runs, the kit's cycle runs the live path itself
  // when the backend can (JACK): answers leave in the period of their
  // input. The live state (the engine's machine, the output queue, the
  // song's append side, the running values) then has one owner at a time,
  // handed over through the kit's token (kit/cycle_live.hpp):
  //   - every call here that changes or reads it (a command, a kit message,
  //     Stop, a reload, a device, filter, tempo, channel or timing change)
  //     first takes it back (holdLive: at most a period's wait), then
  //     finishes what the cycle gave back, then does its work; so commands
  //     take effect between periods, in the order given;
  //   - the loop that waits for messages lends it again (lendLive) once a
  //     message of its own level is handled (the window: each message
  //     outside a modal; `quavette live`: all waiting messages);
  //   - what only shows the state never takes it back: a paint, the status
  //     line, the piano roll and the MIDI Monitor read what the owner
  //     publishes (songLength, parameters, the display values, the news
  //     of kLiveNewsMessage, the activity counts);
  //   - Play's refill (kRefillMessage) does not take it back either: the
  //     play position and the loaded file are the program's, it reads only
  //     the song's events below the length the cycle published (the cycle
  //     appends what the effect plays along, and never fills the song, so
  //     those stay), and MIDIOUT's timed stream is the program's side of the
  //     kit (the cycle's answers go into the period, MIDIOUTAT's into its
  //     own queue). Only a refill that reads the loaded file's next window
  //     (which rewrites the song from slot 0: once per window, and at each
  //     refill after the file's end) takes it back.
  // True when the cycle runs it.
  bool runLiveInCycle();
  void lendLive();
  bool liveInCycle() const { return inCycle_; }
  // Records that took the program's path because the cycle had no time left
  // for the effect, since the kit started.
  std::uint64_t lateInCycle() const { return kit_->lateInCycle(); }
  // Why what the audio cycle touches is not all locked in memory: the errno
  // of the kit's refused lock (its rings), else that of the live state's at
  // the last runLiveInCycle; 0 when all of it is locked.
  int liveLockError() const {
    const int kit = kit_->memoryLockError();
    return kit != 0 ? kit : liveLockError_;
  }

  // The song's length as its appender last published it: what the program
  // reads of a song that the cycle may be appending to (events below count
  // are written and stay).
  struct SongLength {
    std::uint32_t count = 0;
    std::uint32_t lastStoredTime = 0;
    std::uint64_t overwrittenAppends = 0;
  };
  SongLength songLength() const;
  // The values a line of the effect display shows now: null while the
  // program owns the machine (read it), else what the cycle published.
  const language::Variables* shownValues();
  // WM_PAINT: the effect display drawn anew, from the machine when the
  // program owns it, else from the values the cycle published (a paint
  // never takes the state back).
  void paint();
  // The machine's fields that only the program writes, as the window shows
  // them: the machine's own while the program owns it, else as they were
  // when it was lent (the cycle never changes them, but it copies the whole
  // machine back after a run it cut, so they are not read meanwhile).
  std::int16_t commandChannel() const;
  bool effectLoaded() const;
  // The Tempo dialog's and the Command Channel dialog's changes, in order
  // with the input.
  void setTempo(std::uint32_t microsPerQuarter);
  void setCommandChannel(std::int16_t channel);

  // Commands 125 + n, 150 + n (devices), 400..421, 500..521 (filters) and
  // 550..553 (transport); false for any other command.
  bool liveCommand(int command);
  // Record Stop also ends, in the take, every note it leaves sounding (the
  // note-offs the stopped clock sends, and the keys still held): a note-off
  // at the take's end for each.
  void recordStart();
  void recordStop();
  void playStart();
  void playStop();

  // The path of the effect file, shown in the title box; empty: nothing drawn.
  std::string effectFileName;

  // The song commands: "&New MIDI", "Open &MIDI...", "&Save MIDI" and
  // "&Run Effect on loaded Notes". openMidi is true when a file is loaded
  // afterwards, saveMidi when the file was written.
  void newMidi();
  bool openMidi(ui::FileDialogs& dialogs);
  bool saveMidi(ui::FileDialogs& dialogs);
  // progress: how the run shows its progress; null: the progress bar in the
  // surface (none without a surface).
  transport::OfflineRunResult runEffectOnLoadedNotes(transport::RunProgress* progress = nullptr);

  // The output flush of the live path: sends and stores what is due.
  void sendDue();

  // Exact timing (off at start): the input port's time-only records and the
  // flush's output at a tick; takes effect at once, also during a take.
  // False when the kit cannot time exactly (the mode then stays on but the
  // time moves with real input only).
  bool setExactTiming(bool on);
  bool exactTiming() const { return live_.exactTiming; }

  transport::SongBuffer& song() { return *song_; }
  live::OutputQueue& outputQueue() { return *queue_; }
  live::LivePath& livePath() { return live_; }
  kit::SmfFiles& smfFiles() { return *smf_; }
  // The program's message queue: the kit posts into it; the window's loop
  // (and the command line's) waits on its fd and hands each message to
  // handleKitMessage on the program thread.
  ui::MessageQueue& messages() { return *messages_; }
  kit::MidiKit& midiKit() { return *kit_; }
  live::Devices& devices() { return devices_; }
  transport::Transport& transport() { return transport_; }
  kit::PortHandle outputPort() const { return devices_.outputPort; }

  // Told the index of each key definition that a pair of command notes
  // selects, once its label has run (the command line prints it).
  void setSelectionObserver(std::function<void(int keyDef)> observer) {
    selectionObserver_ = std::move(observer);
  }

  // The values of the chosen key definition's parameters, as the owner of
  // the live state last published them (the program after each batch of
  // input, each beat, each selection and each redraw of the effect display;
  // the audio cycle after each record and beat it handles while it runs the
  // live path): what a reader on any thread may look at meanwhile.
  const engine::ParameterSnapshot& parameters() const { return parameters_; }

  // While recording, the first append that finds the song buffer full tells
  // the observer (program thread, inside that append), which may save the
  // take and empty the buffer (the take then goes on in it). Otherwise the
  // buffer keeps the take and overwrites its last slot (the window's observer
  // says so once in the status line, with takeFullText).
  void setTakeFullObserver(std::function<void(const TakeFull&)> observer) {
    takeFullObserver_ = std::move(observer);
  }
  // SongFullHandler
  void songFull(transport::SongBuffer& song) override;

  // EngineHost
  void queueEvent(const engine::EventSlot& event) override;

 private:
  // EngineHost: called by the engine's runs on the program's path, while
  // the program owns the machine (the window's paints go through paint()).
  void drawEffect() override;
  void drawCommandNote(int field, std::string_view text) override;
  void runStopped(std::string_view message) override;
  void keyDefSelected(int keyDef) override;

  void endEffectNotes();
  void refill();
  // Takes the live state back from the cycle (nothing when it runs none)
  // and finishes what the cycle gave back unfinished. Without `wait`, false
  // (and nothing done) when a period has taken it: the cycle keeps it.
  bool holdLive(bool wait = true);
  void finishGivenBack();
  void liveNews();
  int beatRow();  // where the beat counter is drawn
  void stopLiveInCycle();
  void createSong();
  // Before a start and after a stop: the output handed to the kit ahead of
  // its tick is stored (the kit's clock start or stop discards what it has
  // not played), and the input port is told the timing mode.
  void settleExactOutput();
  void closeSong();
  live::DeviceParts deviceParts();
  live::InputParts inputParts();
  transport::TransportParts transportParts();

  ui::MessageBoxes* boxes_;
  ui::Surface* surface_;
  std::unique_ptr<transport::ProgressBar> progressBar_;  // on surface_, when there is one
  bool loading_ = false;  // between the loader's passes the partial view is drawn
  std::unique_ptr<ui::MessageQueue> ownMessages_;
  ui::MessageQueue* messages_;
  std::unique_ptr<kit::MidiKit> kit_;
  std::unique_ptr<engine::Engine> engine_;
  // Created in this order after the engine reset, as at window creation.
  std::unique_ptr<transport::SongBuffer> song_;
  std::unique_ptr<live::OutputQueue> queue_;
  std::unique_ptr<transport::OfflineRunner> offline_;
  live::LivePath live_;
  std::unique_ptr<kit::SmfFiles> smf_;
  live::Devices devices_;
  transport::Transport transport_;
  ui::Menus* menus_ = nullptr;
  live::DeviceSettings* settings_ = nullptr;
  // The song's append side as the live path sees it (the program's or the
  // cycle's, whichever owns the state): counts what is sent (the output's
  // activity light) and publishes the length after each append.
  struct SongSide final : live::InputStore, live::OutputStore {
    transport::SongBuffer* song = nullptr;
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint32_t> count{0};
    std::atomic<std::uint32_t> lastStoredTime{0};
    void storeInput(const kit::MidiEvent& bytes, std::uint32_t currentTime) override {
      song->storeInput(bytes, currentTime);
      publish();
    }
    std::uint32_t room() const override { return song->room(); }
    void storeOutput(const kit::MidiEvent& bytes, std::int32_t time) override {
      sent.fetch_add(1, std::memory_order_relaxed);
      song->storeOutput(bytes, time);
      publish();
    }
    void publish() {
      lastStoredTime.store(song->lastStoredTime, std::memory_order_relaxed);
      count.store(song->count, std::memory_order_release);
    }
  };
  SongSide songSide_;
  std::uint64_t inputActivity_ = 0;
  std::function<void(int)> selectionObserver_;
  engine::ParameterSnapshot parameters_;
  std::function<void(const TakeFull&)> takeFullObserver_;
  bool goneInputEnded_ = false;  // endGoneInput did its work for this port
  // What the program draws while the cycle owns the machine.
  engine::KeyDefValues display_;
  language::Variables shownValues_{};
  std::unique_ptr<live::CyclePath> cyclePath_;
  bool inCycle_ = false;          // the kit's cycle runs cyclePath_ while lent
  int liveLockError_ = 0;         // CyclePath::lockInMemory's refusal at the last runLiveInCycle
  bool held_ = false;             // taken back since the last lend
  bool songRoomWatched_ = false;  // the cycle gives back a record that could fill the song
  std::int16_t lentChannel_ = 3;  // the machine's command channel when lent
  bool lentLoaded_ = false;       // an effect was loaded when lent
  bool programOwnsLive() const { return !inCycle_ || held_; }
  // The effect area, from the machine (values null) or from `values`.
  void drawEffectArea(bool loaded, const language::Variables* values);
};

}  // namespace quavette::shell
