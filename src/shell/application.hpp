#pragma once
// The application object: owns the single instances of the program (the engine
// with its effect, and, as the program grows, the live path, the song buffer
// and the kit) and wires the engine's host interface to them. main() owns one;
// every test can build a fresh one. Nothing here is a global.
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "kit/clock.hpp"
#include "kit/smf.hpp"
#include "kit/virtual_port.hpp"
#include "live/live_path.hpp"
#include "live/output_queue.hpp"
#include "transport/offline_run.hpp"
#include "transport/song_buffer.hpp"
#include "ui/drawing.hpp"
#include "ui/file_dialog.hpp"
#include "ui/message_box.hpp"

namespace quavette::shell {

class Application final : public engine::EngineHost {
 public:
  // surface may be null: nothing is drawn (the command-line front ends).
  Application(ui::MessageBoxes& boxes, ui::Surface* surface);
  ~Application() override;

  engine::Engine& engine() { return *engine_; }
  const engine::Engine& engine() const { return *engine_; }

  // The effect load of "&Open Effect...": close the loaded MIDI file, then,
  // for the chosen file, clear the effect area, reset the engine, load, draw,
  // and run INIT after a success.
  // Returns true when the effect loaded.
  bool openEffect(std::string_view path);

  // The reset and the load inside openEffect, drawing nothing and running
  // nothing: what a check of an effect needs. True when the effect loaded.
  bool loadEffect(std::string_view path);

  // The save-input step of Record start: from now on incoming notes are
  // stored in the song buffer before the effect answers them.
  void startSavingInput();

  // The path of the effect file, shown in the title box; empty: nothing drawn.
  std::string effectFileName;

  // The song commands: "&New MIDI", "Open &MIDI...", "&Save MIDI" and
  // "&Run Effect on loaded Notes". openMidi is true when a file is loaded
  // afterwards, saveMidi when the file was written.
  void newMidi();
  bool openMidi(ui::FileDialogs& dialogs);
  bool saveMidi(ui::FileDialogs& dialogs);
  transport::OfflineRunResult runEffectOnLoadedNotes();

  // The output flush of the live path: sends and stores what is due.
  void sendDue();

  transport::SongBuffer& song() { return *song_; }
  live::OutputQueue& outputQueue() { return *queue_; }
  live::LivePath& livePath() { return live_; }
  kit::TempoClock& tempoClock() { return clock_; }
  kit::SmfFiles& smfFiles() { return *smf_; }
  kit::VirtualOutputPort& outputDevice() { return *output_; }
  kit::PortHandle outputPort() const { return outputPort_; }

  // EngineHost
  void queueEvent(const engine::EventSlot& event) override;
  void drawEffect() override;
  void drawCommandNoteText(int x, int y, std::string_view text) override;
  void runStopped(std::string_view message) override;

 private:
  void createSong();
  void closeSong();

  ui::MessageBoxes* boxes_;
  ui::Surface* surface_;
  std::unique_ptr<engine::Engine> engine_;
  // Created in this order after the engine reset, as at window creation.
  std::unique_ptr<transport::SongBuffer> song_;
  std::unique_ptr<live::OutputQueue> queue_;
  std::unique_ptr<transport::OfflineRunner> offline_;
  live::LivePath live_;
  kit::TempoClock clock_;
  std::unique_ptr<kit::VirtualOutputPort> output_;
  kit::PortHandle outputPort_ = 0;
  std::unique_ptr<kit::SmfFiles> smf_;
};

}  // namespace quavette::shell
