#pragma once
// View > Piano Roll: a view window (ui/view_window.hpp) showing the song as
// the piano roll of view/roll_layout.hpp. What it shows:
//   - with a MIDI file loaded (Open MIDI), the file's track, as Play and Run
//     Effect read it;
//   - else the song buffer: a take, or the result of Run Effect. A result is
//     told from the file it was run over (played notes blue, the effect's
//     orange); when the result kept none of the file's notes, the file lies
//     faintly behind. A take is told from what came in from the input
//     during it, as the MIDI Monitor's copy of the traffic has it (the
//     buffer does not say which notes were played): a note of the take that
//     an input note matches (channel, key, start tick) is played, the others
//     the effect's. Without the monitor, a take's notes are of unknown
//     origin (green).
// The wheel scrolls by bars, Ctrl and the wheel zoom (view/roll_view.hpp);
// while playing a red line marks the play position and the view moves
// along with it. The window redraws when what it shows changes: update()
// after each message of the main window compares the song's state with the
// one drawn (during a take at most every 100 ms of the window's clock).
// During a take the song is read up to the length its appender last
// published (Application::songLength): the audio cycle may be appending.
#include <cstdint>
#include <memory>
#include <string>

#include "shell/application.hpp"
#include "shell/midi_monitor.hpp"
#include "ui/window_system.hpp"
#include "view/roll_layout.hpp"
#include "view/roll_view.hpp"
#include "view/score.hpp"

namespace quavette::shell {

class PianoRoll final : public ui::ViewEvents {
 public:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 420;

  // monitor: where a take's input is read; null: none.
  PianoRoll(ui::WindowSystem& windows, Application& app, MidiMonitor* monitor = nullptr);
  ~PianoRoll() override;

  // Opens the window, or brings it to the front.
  void open();
  bool isOpen() const { return window_ != nullptr; }

  // Before Run Effect: the file it runs over, whose notes tell the result's
  // played notes from the effect's. After the run: done(completed).
  void runStarting();
  void runDone(bool completed);

  // After each message the main window handled: redraws what changed.
  void update();

  // ui::ViewEvents
  void viewPaint() override;
  void viewWheel(int steps, bool ctrl, int x) override;
  void viewCloseBox() override;

 private:
  // What the window last drew from; a difference means redraw.
  struct Shown {
    kit::SmfHandle file = 0;
    std::string fileName;
    std::uint32_t count = 0;
    std::uint32_t lastStoredTime = 0;
    std::uint64_t overwritten = 0;
    std::uint64_t revision = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  Shown current() const;
  void readSong();
  void draw();
  // The play position's tick while playing, from the time since Play began
  // through the song's tempo changes.
  std::uint32_t playTick() const;

  ui::WindowSystem& windows_;
  Application& app_;
  std::unique_ptr<ui::ViewWindow> window_;
  view::Score score_;
  view::Score behind_;
  bool hasBehind_ = false;
  view::Score runInput_;  // the file the last run went over
  bool runInputValid_ = false;
  bool resultOfRun_ = false;  // the buffer holds that run's result
  MidiMonitor* monitor_;
  bool takeKnown_ = false;  // the buffer holds a take whose input the monitor saw
  bool wasRecording_ = false;
  view::Score takePlayed_;  // that input, once the take has ended
  std::uint64_t revision_ = 0;
  Shown shown_;
  view::RollViewport viewport_;
  view::RollPicture picture_;
  std::int64_t drawnMs_ = -1;
  bool wasPlaying_ = false;
  std::int64_t playStartMs_ = 0;
  std::uint32_t playStartTempo_ = 0;  // the clock's at Play's start
  int playX_ = -1;                    // the play line's x as drawn; -1: none
};

}  // namespace quavette::shell
