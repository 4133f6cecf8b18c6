/*
 * Feeds a copy of the song's events through the effect in one loop and writes the merged result
 * back into the same buffer. The copy is needed because the result fills the slots from 0 on while
 * source events are still being read. Time is virtual: each source delta advances
 * live.currentTime, and the queue then releases the output due by that tick into the song.
 * Progress goes out as event numbers, which ProgressBar turns into a drawn bar.
 */
#include "transport/offline_run.hpp"

#include <algorithm>
#include <cstdio>

#include "transport/midi_commands.hpp"

namespace quavette::transport {

namespace {

constexpr std::uint32_t kOfflineLookAhead = 20;
constexpr std::uint32_t kFinalLookAhead = 100000;

struct Bar {
  int left, top, right, bottom;
};

Bar barOf(const ui::Surface& s) {
  const double w = s.width();
  const double h = s.height();
  return {static_cast<int>(0.2 * w), static_cast<int>(5.0 * h / 6.0), static_cast<int>(0.8 * w),
          static_cast<int>(5.5 * h / 6.0)};
}

void outline(ui::Surface& s, const Bar& b) {
  s.line(b.left, b.top, b.right, b.top);
  s.line(b.right, b.top, b.right, b.bottom);
  s.line(b.right, b.bottom, b.left, b.bottom);
}

engine::EventSlot widen(const kit::MidiEvent& e) {
  return {static_cast<std::int32_t>(e.time), e.status, e.data1, e.data2, e.data3};
}

bool isNote(std::uint8_t status) {
  return status >= 0x80 && status <= 0xA0;
}

}  // namespace

// The bar spans 0.2 to 0.8 of the width. With k = 49 and n = 99 the fill ends at 50 * 0.6 / 100 +
// 0.2 = 0.5, its middle. The last event stays just short of 0.8; drawFullProgress closes that gap.
void drawProgress(ui::Surface& surface, std::uint32_t k, std::uint32_t n) {
  const Bar b = barOf(surface);
  const double fill = (static_cast<double>(k) + 1.0) * 0.6 / (static_cast<double>(n) + 1.0) + 0.2;
  surface.rectangle(b.left, b.top, b.right, b.bottom, ui::Brush::White);
  surface.rectangle(b.left, b.top, static_cast<int>(fill * surface.width()), b.bottom,
                    ui::Brush::Red);
  outline(surface, b);
}

void drawFullProgress(ui::Surface& surface) {
  const Bar b = barOf(surface);
  surface.rectangle(b.left, b.top, b.right, b.bottom, ui::Brush::White);
  surface.rectangle(b.left, b.top, b.right, b.bottom, ui::Brush::Red);
  outline(surface, b);
}

void ProgressBar::fed(std::uint32_t k, std::uint32_t n) {
  drawProgress(*surface_, k, n);
}

void ProgressBar::complete() {
  drawFullProgress(*surface_);
}

OfflineRunner::OfflineRunner(std::uint32_t capacity)
    : capacity_(capacity), workingCopy_(std::make_unique<kit::MidiEvent[]>(capacity)) {}

OfflineRunResult OfflineRunner::run(const OfflineRunParts& p) {
  engine::Engine& engine = p.engine;
  SongBuffer& song = p.song;
  live::LivePath& live = p.live;

  std::int32_t lastPercent = -1;
  engine.host().drawEffect();
  // The run starts a timeline of its own at tick 0 and runs INIT on it: what
  // is still pending belongs to another one (the INIT of Open Effect, the
  // tail of an earlier run, the live path) and would come out a second time.
  p.queue.discardPending();
  // INIT runs before the file is read, so a failed re-open returns with INIT already run and the
  // old pending output gone.
  if (engine.program.initLabel != -1) engine.initEntry();
  if (song.loadedFile != 0 && !readChunk(song, p.smf, true)) return {};

  const std::uint64_t overwrittenBefore = song.overwrittenAppends;
  const std::uint32_t n = std::min(song.count, capacity_);
  std::copy_n(song.events(), n, workingCopy_.get());
  engine.machine.beat = 0;
  live.beatCount = 0;
  song.count = 0;
  live.lookAhead = kOfflineLookAhead;
  live.startAtZero();
  // Has to restart together with currentTime: left at 5000, outputs before tick 5000 would be
  // stored with delta 0.
  song.lastStoredTime = 0;
  engine.clearHarmony();
  p.queue.storeDue(live.currentTime, 0, song);

  for (std::uint32_t k = 0; k < n; ++k) {
    const kit::MidiEvent& source = workingCopy_[k];
    engine::EventSlot slot = widen(source);
    live.currentTime += source.time;
    p.queue.storeDue(live.currentTime, 0, song);
    if (isNote(source.status)) {
      // The stored delta counts from the last stored event, not from the previous source event: a
      // note at tick 20 after an output at 15 gets delta 5.
      if (engine.machine.saveInput == 1) song.storeInput(source, live.currentTime);
      // noteEntry gets the absolute tick, while mapperEntry below gets the slot with the source's
      // delta.
      slot.time = static_cast<std::int32_t>(live.currentTime);
      engine.noteEntry(slot);
    } else if (engine.program.mapperLabel != -1) {
      engine.mapperEntry(slot);
    }
    // With n = 300, k = 0 to 2 give 0 and k = 3 gives 1. Starting lastPercent at -1 lets the first
    // event report 0.
    const auto percent =
        static_cast<std::int32_t>(static_cast<double>(k) * 100.0 / static_cast<double>(n));
    if (percent > lastPercent) {
      lastPercent = percent;
      if (p.progress != nullptr) p.progress->fed(k, n);
    }
  }
  p.queue.storeDue(live.currentTime, kFinalLookAhead, song);
  if (p.progress != nullptr) p.progress->complete();

  char text[192];
  const std::uint64_t cut = song.overwrittenAppends - overwrittenBefore;
  int length = std::snprintf(text, sizeof text,
                             "Initial Midi Events number : %u\nTotal Midi Events after run : %u", n,
                             song.count);
  // The buffer's last slot took every event beyond it: the result lost its end.
  if (cut > 0 && length > 0)
    std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                  "\nThe result was cut: %llu more events did not fit into the buffer",
                  static_cast<unsigned long long>(cut));
  p.boxes.show("Run Status", text, ui::Icon::Information);
  engine.host().drawEffect();
  // Play and the next run read a loaded file over the buffer, so it is closed to leave the result
  // as the song.
  p.smf.CLOSESMF(&song.loadedFile);
  return {true, n, song.count, cut};
}

}  // namespace quavette::transport
