#pragma once
// View > MIDI Monitor: a view window (ui/view_window.hpp) listing the last
// kKeptLines messages that came in and went out, one line each (time as
// bar:beat:tick and seconds, direction, channel, the message in words; the
// effect's answers indented under the input that caused them, as
// view/traffic_lines.hpp formats them), with a Pause button, and a panel of
// the variables that the chosen key definition names (its parameters) with
// their live values.
//
// Where it reads:
//   - the traffic: the copy that the TrafficTap around the window's MIDI kit
//     posts into its ring (lock-free; a full ring drops and counts, and the
//     list says how many were not shown). The ring is drained here, on the
//     program thread, whether the window is open or not, so the times stay
//     right and the list holds what came before the window opened.
//   - the values: Application::parameters(), the snapshot that the owner of
//     the live state publishes; never the machine's variables themselves.
// Both at most kRefreshMs apart (20 times a second), from update(), which
// the main window calls after each message it handles; a burst bigger than
// kDrainChunk entries is taken a chunk after each message meanwhile, so the
// program thread (the live path's, on a backend without an audio cycle)
// never formats more than a chunk at once.
//
// Pause (the button, or the space bar in the window) freezes the list; the
// lines go on being kept, and Resume shows the newest again. The wheel
// scrolls through the kept lines.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/parameter_snapshot.hpp"
#include "shell/application.hpp"
#include "ui/window_system.hpp"
#include "view/traffic_lines.hpp"
#include "view/traffic_tap.hpp"

namespace quavette::shell {

class MidiMonitor final : public ui::ViewEvents {
 public:
  // Wide enough for an answer's line with its cause beside the panel.
  static constexpr int kWidth = 960;
  static constexpr int kHeight = 480;
  static constexpr std::size_t kKeptLines = 500;
  static constexpr std::int64_t kRefreshMs = 50;
  // The Pause button, in client pixels.
  static constexpr int kButtonLeft = 8, kButtonTop = 5, kButtonRight = 88, kButtonBottom = 29;

  // app's kit must be `tap` (or have it inside): the monitor is the only
  // reader of its ring.
  MidiMonitor(ui::WindowSystem& windows, Application& app, view::TrafficTap& tap);
  ~MidiMonitor() override;

  // Opens the window, or brings it to the front.
  void open();
  bool isOpen() const { return window_ != nullptr; }
  bool paused() const { return paused_; }

  // After each message the main window handled: takes the new traffic and
  // values (at most every kRefreshMs of the window's clock), and redraws
  // what changed.
  void update();

  // Takes what the tap copied now (at most `most` entries), without drawing
  // (update() draws it). True when entries are left in the ring.
  bool drain(std::size_t most = SIZE_MAX);
  // update() takes at most this many entries after one message.
  static constexpr std::size_t kDrainChunk = 256;
  // The notes that came in from the input since the clock last started (Note
  // On and Note Off records, their times deltas from the start as the song
  // buffer's), as far as drained: what tells a take's played notes from the
  // effect's answer in the piano roll. At most kTakeInputRecords.
  std::span<const kit::MidiEvent> inputSinceStart() const { return input_; }
  static constexpr std::size_t kTakeInputRecords = 32768;
  // The kept lines, oldest first.
  const std::deque<std::string>& keptLines() const { return kept_; }

  // ui::ViewEvents
  void viewPaint() override;
  void viewWheel(int steps, bool ctrl, int x) override;
  void viewClick(int x, int y) override;
  void viewKey(std::uint32_t key) override;
  void viewCloseBox() override;

 private:
  void togglePause();
  void draw();
  void drawBar();
  void drawList();
  void drawPanel();
  int panelLeft() const;

  ui::WindowSystem& windows_;
  Application& app_;
  view::TrafficTap& tap_;
  view::TrafficLines lines_;
  std::vector<view::TrafficEntry> batch_;
  std::vector<std::string> formatted_;
  std::deque<std::string> kept_;
  bool undrawn_ = false;  // lines drained and not drawn yet
  bool backlog_ = false;  // the last chunk left entries in the ring
  std::vector<kit::MidiEvent> input_;
  std::uint32_t inputTick_ = 0;      // the input's time since the clock's start
  std::uint32_t inputStored_ = 0;    // the time of the last record in input_
  std::uint64_t messages_ = 0;       // lines kept since the start
  std::uint64_t toldDropped_ = 0;    // the tap's drops already in the list
  std::vector<std::string> frozen_;  // the list as it stood at Pause
  std::uint64_t pausedAt_ = 0;       // messages_ at Pause
  bool paused_ = false;
  std::size_t scroll_ = 0;  // lines hidden below the last shown
  engine::ParameterSnapshot::Values values_;
  bool valuesRead_ = false;
  std::int64_t refreshedMs_ = -1;
  std::unique_ptr<ui::ViewWindow> window_;
};

}  // namespace quavette::shell
