/*
 * Keeps a score of the song, lays it out as a picture and paints that into one view window.
 * update() drives it: it notices a take's start or end and a changed song state, has readSong()
 * refill score_, and lets draw() lay out and paint; paint and wheel events go to draw() without
 * reading the song again. runStarting() must come before the run and runDone() after it, because
 * the input file's notes are read in the first and compared with the result later. takeKnown_ and
 * resultOfRun_ choose where the origins of the buffer's notes come from, and a known take wins.
 */
#include "shell/piano_roll.hpp"

#include <algorithm>
#include <vector>

#include "view/song_time.hpp"

namespace quavette::shell {

namespace {

constexpr ui::WindowSpec kRollWindow{"quavetteView", "Quavette Piano Roll", PianoRoll::kWidth,
                                     PianoRoll::kHeight};
constexpr ui::Rgb kPlayLine{220, 20, 20};
constexpr int kPlayLineWidth = 2;
// During a take the buffer grows with every message: redrawn at this pace.
constexpr std::int64_t kTakeRedrawMs = 100;

ui::Rgb rgb(view::Colour c) {
  return {c.r, c.g, c.b};
}

}  // namespace

PianoRoll::PianoRoll(ui::WindowSystem& windows, Application& app, MidiMonitor* monitor)
    : windows_(windows), app_(app), monitor_(monitor) {}

PianoRoll::~PianoRoll() = default;

void PianoRoll::open() {
  if (window_) {
    window_->raise();
    return;
  }
  // While the window is closed update() leaves score_ and the viewport alone, so they are read
  // afresh before the first draw.
  readSong();
  window_ = windows_.openView(kRollWindow, *this);
  draw();
}

// update() compares this snapshot with shown_. revision_ stands for changes the other fields may
// miss, such as a run that leaves as many events as before.
PianoRoll::Shown PianoRoll::current() const {
  const transport::SongBuffer& song = app_.song();
  const Application::SongLength length = app_.songLength();
  Shown s;
  s.file = song.loadedFile;
  if (s.file != 0) s.fileName = song.midiFileName;
  s.count = length.count;
  s.lastStoredTime = length.lastStoredTime;
  s.overwritten = length.overwrittenAppends;
  s.revision = revision_;
  return s;
}

void PianoRoll::runStarting() {
  const transport::SongBuffer& song = app_.song();
  // With no file loaded, or one that cannot be read, this stays false and runDone() will not treat
  // the buffer as a result with known input.
  runInputValid_ = song.loadedFile != 0 &&
                   view::readScoreFile(song.midiFileName, runInput_) == kit::SmfProblem::None;
}

void PianoRoll::runDone(bool completed) {
  resultOfRun_ = completed && runInputValid_;
  // Cleared even when the run did not complete; the raised revision then makes update() read the
  // song again.
  takeKnown_ = false;
  ++revision_;
  update();
}

void PianoRoll::readSong() {
  // Taken first: the buffer is read only up to shown_.count, so events appended later still show
  // up as a difference at the next update().
  shown_ = current();
  hasBehind_ = false;
  const transport::SongBuffer& song = app_.song();
  if (shown_.file != 0) {
    resultOfRun_ = false;
    if (view::readScoreFile(song.midiFileName, score_) != kit::SmfProblem::None) score_ = {};
  } else {
    const std::uint16_t resolution = app_.midiKit().GETRESOLUTION(app_.devices().tempoClock);
    // The events below the length last published: the cycle may be
    // appending after them.
    score_ = view::readScore({song.events(), shown_.count}, resolution);
    if (takeKnown_) {
      if (app_.transport().recording()) {
        // takeKnown_ is set only when there is a monitor, so monitor_ is not null here. Draining
        // first brings in the input that has arrived so far.
        monitor_->drain();
        view::markOrigins(score_, view::readScore(monitor_->inputSinceStart(), resolution));
      } else {
        view::markOrigins(score_, takePlayed_);
      }
    } else if (resultOfRun_) {
      view::markOrigins(score_, runInput_);
      const bool kept = std::any_of(score_.notes.begin(), score_.notes.end(), [](const auto& n) {
        return n.origin == view::NoteOrigin::Played;
      });
      // Not one note of the result matches the input, so the input is handed to the layout as a
      // second score behind it.
      if (!kept) {
        behind_ = runInput_;
        hasBehind_ = true;
      }
    }
  }
  // The song's bars, as the layout counts them.
  const view::RollPicture whole =
      view::layoutRoll(score_, hasBehind_ ? &behind_ : nullptr, {view::kMinWidth, 2, 1, 0});
  viewport_.setSongBars(whole.lastBar);
}

void PianoRoll::update() {
  const transport::Transport& t = app_.transport();
  const Shown current = this->current();
  // A take's input, kept at its end: what it drew is all the monitor saw.
  if (t.recording() != wasRecording_) {
    // This runs before the window check below, so a take made with the window closed still has its
    // input kept.
    wasRecording_ = t.recording();
    if (wasRecording_) {
      takeKnown_ = monitor_ != nullptr;
    } else if (takeKnown_) {
      monitor_->drain();
      takePlayed_ = view::readScore(monitor_->inputSinceStart(),
                                    app_.midiKit().GETRESOLUTION(app_.devices().tempoClock));
      ++revision_;
    }
  }
  // New MIDI and Open MIDI replace the take (a take starts empty).
  if (!t.recording() && (current.count == 0 || current.file != 0)) takeKnown_ = false;
  if (!window_) return;
  const std::int64_t now = windows_.milliseconds();
  // Taken again because the end of a take may just have raised revision_, which the first snapshot
  // lacks.
  const Shown state = this->current();
  // A take or New MIDI replaces a run's result.
  if (state.count == 0 || t.recording()) resultOfRun_ = false;
  bool redraw = false;
  if (!(state == shown_)) {
    // shown_ stays as it was, so the change is found again later: drawn at 1000 ms, an update at
    // 1060 returns here and one at 1100 redraws.
    if (t.recording() && drawnMs_ >= 0 && now - drawnMs_ < kTakeRedrawMs) return;
    readSong();
    redraw = true;
  }
  if (t.playing() != wasPlaying_) {
    wasPlaying_ = t.playing();
    playStartMs_ = now;
    // Play starts at the clock's tempo; the song's tempo changes follow.
    playStartTempo_ = app_.midiKit().GETTEMPO(app_.devices().tempoClock);
    // Stopping needs a redraw too, to take the play line away.
    redraw = true;
  }
  if (t.playing()) {
    const std::uint32_t tick = playTick();
    // Bars count from 1 and hold four quarters: at resolution 480, tick 1919 is in bar 1 and tick
    // 1920 in bar 2. The lower limit of 1 prevents a division by zero.
    const std::uint32_t bar = tick / (4u * std::max<std::uint16_t>(score_.resolution, 1)) + 1;
    if (viewport_.follow(bar)) redraw = true;
    // The line is redrawn only when it has moved by at least a pixel from where draw() last put
    // it.
    if (!redraw && picture_.toTick > picture_.fromTick && picture_.xOf(tick) != playX_)
      redraw = true;
  }
  if (redraw) draw();
}

std::uint32_t PianoRoll::playTick() const {
  const std::int64_t ms = std::max<std::int64_t>(windows_.milliseconds() - playStartMs_, 0);
  return view::tickAtSeconds(static_cast<double>(ms) / 1000.0, score_.resolution, score_.tempos,
                             playStartTempo_);
}

void PianoRoll::draw() {
  if (!window_) return;
  ui::Surface& s = window_->surface();
  drawnMs_ = windows_.milliseconds();
  const view::Score* behind = hasBehind_ ? &behind_ : nullptr;
  // The rows first, at any height, then the layout for the window's size.
  const view::RollPicture rows = view::layoutRoll(score_, behind, {view::kMinWidth, 2, 1, 1});
  // Both end keys count as rows: keys 60 to 72 make 13.
  picture_ = view::layoutRoll(
      score_, behind, viewport_.options(s.width(), s.height(), rows.highKey - rows.lowKey + 1));
  // What the picture does not cover (a window taller than the rows need).
  s.fill(0, picture_.height, s.width(), s.height(), rgb(view::palette::kBackground));
  s.fill(picture_.width, 0, s.width(), picture_.height, rgb(view::palette::kBackground));
  // Painted in list order, so a later box covers an earlier one; labels and the play line come on
  // top.
  for (const view::Box& b : picture_.boxes)
    s.fill(b.rect.x, b.rect.y, b.rect.x + b.rect.w, b.rect.y + b.rect.h, rgb(b.colour));
  for (const view::Text& t : picture_.texts) s.label(t.x, t.y, t.text, rgb(t.colour));
  playX_ = -1;
  if (app_.transport().playing()) {
    playX_ = picture_.xOf(playTick());
    s.fill(playX_, 0, playX_ + kPlayLineWidth, picture_.notesArea.y + picture_.notesArea.h,
           kPlayLine);
  }
}

void PianoRoll::viewPaint() {
  draw();
}

void PianoRoll::viewWheel(int steps, bool ctrl, int x) {
  if (ctrl) {
    // Zooming is centred on the bar under the pointer, by the picture last drawn: 350 pixels into
    // an area 700 wide showing 8 bars is 4 bars past the first. Left of the area the first bar is
    // used, and the limit of w - 1 keeps the result within the bars shown.
    std::uint32_t at = viewport_.firstBar();
    const view::Rect& area = picture_.notesArea;
    if (area.w > 0 && x >= area.x)
      at += static_cast<std::uint32_t>(static_cast<std::int64_t>(std::min(x - area.x, area.w - 1)) *
                                       viewport_.barsShown() / area.w);
    viewport_.zoom(steps, at);
  } else {
    viewport_.scroll(steps);
  }
  draw();
}

void PianoRoll::viewCloseBox() {
  // Only the window goes; the run and take state stays, and update() keeps following takes.
  window_.reset();
}

}  // namespace quavette::shell
