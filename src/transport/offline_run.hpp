#pragma once
// "Run Effect on loaded Notes": feeds the song buffer (or the first window of
// the loaded file) through the loaded effect as fast as it runs and replaces
// the buffer with the result: the effect's output merged in time order with
// the input notes while saveInput is set. Nothing is sent to a port.
//
// The working copy of the source events is allocated once, with the runner;
// a run allocates nothing. Output due at the same tick as an input note is
// stored before the note; outputs of equal time keep their queueing order.
// Outputs later than 100000 ticks after the last source event stay queued
// until the next run, which drops what is pending before it runs INIT, so the
// result holds INIT's output once even though Open Effect ran INIT before.
//
// Progress is drawn into the surface at most once per whole percent; the run
// ends with the "Run Status" box.
#include <cstdint>
#include <memory>

#include "engine/engine.hpp"
#include "kit/smf.hpp"
#include "live/live_path.hpp"
#include "live/output_queue.hpp"
#include "transport/song_buffer.hpp"
#include "ui/drawing.hpp"
#include "ui/message_box.hpp"

namespace quavette::transport {

// How far a run has come, as a meaning rather than pixels: the window draws
// its progress bar from it (ProgressBar), the command line a bar on the
// terminal.
class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // Event k of n (from 0) has been fed; told at most once per whole percent.
  virtual void fed(std::uint32_t k, std::uint32_t n) = 0;
  // The run is complete: the full bar.
  virtual void complete() = 0;
};

// The window's progress bar, drawn into a surface (drawProgress below).
class ProgressBar final : public RunProgress {
 public:
  explicit ProgressBar(ui::Surface& surface) : surface_(&surface) {}
  void fed(std::uint32_t k, std::uint32_t n) override;
  void complete() override;

 private:
  ui::Surface* surface_;
};

// What a run works on; all owned by the application object.
struct OfflineRunParts {
  engine::Engine& engine;
  SongBuffer& song;
  live::OutputQueue& queue;
  live::LivePath& live;
  kit::SmfFiles& smf;
  ui::MessageBoxes& boxes;
  RunProgress* progress;  // null: no progress is shown
};

struct OfflineRunResult {
  bool completed = false;     // false: the loaded file could not be re-opened
  std::uint32_t initial = 0;  // events fed
  std::uint32_t total = 0;    // events in the buffer afterwards
  std::uint64_t cut = 0;      // events of the result that did not fit into the buffer
};

class OfflineRunner {
 public:
  explicit OfflineRunner(std::uint32_t capacity);
  OfflineRunner(const OfflineRunner&) = delete;
  OfflineRunner& operator=(const OfflineRunner&) = delete;

  OfflineRunResult run(const OfflineRunParts& parts);

 private:
  std::uint32_t capacity_;
  std::unique_ptr<kit::MidiEvent[]> workingCopy_;
};

// The progress bar after feeding event k of n, and the full bar.
void drawProgress(ui::Surface& surface, std::uint32_t k, std::uint32_t n);
void drawFullProgress(ui::Surface& surface);

}  // namespace quavette::transport
