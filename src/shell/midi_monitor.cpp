/*
 * Turns the entries queued by a tap into text lines and draws them beside a table of variable
 * values. Entries pass from the ring through batch_ and formatted_ into kept_, which drawList()
 * shows unless a pause puts frozen_ in its place. Draining only marks lines as undrawn; update()
 * then repaints the parts that changed, while open() and a paint event redraw everything.
 * drawBar(), drawList() and drawPanel() use window_ unchecked, so their callers must make sure
 * that it is set.
 */
#include "shell/midi_monitor.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "ui/text_fit.hpp"

namespace quavette::shell {

namespace {

constexpr ui::WindowSpec kMonitorWindow{"quavetteView", "Quavette MIDI Monitor",
                                        MidiMonitor::kWidth, MidiMonitor::kHeight};
constexpr ui::Rgb kWhite{255, 255, 255};
constexpr int kBarBottom = 34;  // the button strip; a line under it
constexpr int kLineHeight = 15;
constexpr int kCharWidth = 8;  // of the fixed-pitch font
constexpr int kListLeft = 8;
constexpr int kPanelWidth = 250;
constexpr int kWheelLines = 3;

// "1 message", "12 messages".
std::string plural(std::uint64_t n, const char* one, const char* many) {
  // Only 1 takes the singular, so zero reads "0 messages".
  char text[64];
  std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(n),
                n == 1 ? one : many);
  return text;
}

// Compares the bytes of the whole values array, so a difference past count also counts as a
// change.
bool sameValues(const engine::ParameterSnapshot::Values& a,
                const engine::ParameterSnapshot::Values& b) {
  return a.keyDef == b.keyDef && a.count == b.count && a.variables == b.variables &&
         std::memcmp(a.values.data(), b.values.data(), sizeof a.values) == 0;
}

const char* noteName(std::int16_t pitchClass) {
  return pitchClass >= 0 && pitchClass < 12
             ? engine::pitchClassNames[static_cast<std::size_t>(pitchClass)]
             : "?";
}

}  // namespace

// The formatter starts from the resolution and tempo that the clock has now, so the kit and its
// tempo clock must be ready before the monitor is made.
MidiMonitor::MidiMonitor(ui::WindowSystem& windows, Application& app, view::TrafficTap& tap)
    : windows_(windows),
      app_(app),
      tap_(tap),
      lines_(app.midiKit().GETRESOLUTION(app.devices().tempoClock),
             app.midiKit().GETTEMPO(app.devices().tempoClock)) {}

MidiMonitor::~MidiMonitor() = default;

void MidiMonitor::open() {
  if (window_) {
    window_->raise();
    return;
  }
  // No chunk limit here: the first picture takes in what is waiting in the ring. draw() then
  // paints all of it, so undrawn_ can be cleared.
  drain();
  undrawn_ = false;
  valuesRead_ = app_.parameters().read(values_);
  refreshedMs_ = windows_.milliseconds();
  scroll_ = 0;
  // window_ has to be set before draw(), which returns at once while it is null.
  window_ = windows_.openView(kMonitorWindow, *this);
  draw();
}

bool MidiMonitor::drain(std::size_t most) {
  batch_.clear();
  auto& ring = tap_.ring();
  while (batch_.size() < most) {
    const view::TrafficEntry* e = ring.front();
    if (e == nullptr) break;
    batch_.push_back(*e);
    ring.pop();
    // The notes played in, timed as the song buffer stores them.
    if (e->kind == view::TrafficEntry::Kind::Start) {
      input_.clear();
      inputTick_ = inputStored_ = 0;
    } else if (e->kind == view::TrafficEntry::Kind::In) {
      // A kSendNow record carries no time to add. Times of records that are not stored still
      // count: a controller after 10 ticks and a note 5 ticks later store the note with time 15.
      if (e->record.time != kit::kSendNow) inputTick_ += e->record.time;
      const std::uint8_t type = e->record.status & 0xF0;
      if ((type == 0x80 || type == 0x90) && input_.size() < kTakeInputRecords) {
        kit::MidiEvent note = e->record;
        note.time = inputTick_ - inputStored_;
        inputStored_ = inputTick_;
        input_.push_back(note);
      }
    }
  }
  formatted_.clear();
  const std::uint64_t dropped = tap_.dropped();
  // Only the drops since the last notice are told: with 3 told and 10 counted, the line says 7.
  if (dropped != toldDropped_) {
    std::string told = "(";
    told.append(plural(dropped - toldDropped_, "message", "messages"));
    told.append(" not shown: the list fell behind)");
    formatted_.push_back(std::move(told));
    toldDropped_ = dropped;
  }
  lines_.format(batch_, formatted_);
  for (std::string& line : formatted_) {
    kept_.push_back(std::move(line));
    if (kept_.size() > kKeptLines) kept_.pop_front();
  }
  // A scrolled list moves by the same number of lines: with scroll_ at 6, four new lines make it
  // 10. At 0 it stays 0 and follows the newest line; during a pause frozen_ does not grow, so
  // scroll_ stays.
  messages_ += formatted_.size();
  // Scrolled back, the list keeps showing the same lines.
  if (scroll_ > 0 && !paused_) scroll_ = std::min(scroll_ + formatted_.size(), kept_.size());
  if (!formatted_.empty()) undrawn_ = true;
  return ring.front() != nullptr;
}

void MidiMonitor::update() {
  const std::int64_t now = windows_.milliseconds();
  const bool due = refreshedMs_ < 0 || now - refreshedMs_ >= kRefreshMs;
  if (!due && !backlog_) return;
  // A backlog is taken a chunk after each message, so that no message of
  // the program waits for the formatting of a long burst.
  backlog_ = drain(kDrainChunk);
  // Chunks taken between refreshes are not painted yet; undrawn_ holds that fact until the next
  // due refresh.
  if (!due) return;
  refreshedMs_ = now;
  const bool added = std::exchange(undrawn_, false);
  engine::ParameterSnapshot::Values v;
  bool valuesChanged = false;
  // The first successful read counts as a change without comparing, since values_ holds nothing
  // read before it.
  if (app_.parameters().read(v) && (!valuesRead_ || !sameValues(v, values_))) {
    values_ = v;
    valuesRead_ = true;
    valuesChanged = true;
  }
  if (!window_) return;
  if (added) {
    // While paused only the bar changes, because it counts the new lines.
    drawBar();
    if (!paused_) drawList();
  }
  if (valuesChanged) drawPanel();
}

int MidiMonitor::panelLeft() const {
  const int w = window_ ? window_->surface().width() : kWidth;
  // The panel keeps its width until that would pass the middle: 960 wide gives 710, 400 wide gives
  // 200 instead of 150.
  return std::max(w - kPanelWidth, w / 2);
}

void MidiMonitor::draw() {
  if (!window_) return;
  ui::Surface& s = window_->surface();
  s.fill(0, 0, s.width(), s.height(), kWhite);
  s.line(0, kBarBottom, s.width(), kBarBottom);
  s.line(panelLeft(), kBarBottom, panelLeft(), s.height());
  drawBar();
  drawList();
  drawPanel();
}

void MidiMonitor::drawBar() {
  ui::Surface& s = window_->surface();
  // The fills of the three parts keep clear of the dividing lines, which only draw() paints.
  s.fill(0, 0, s.width(), kBarBottom - 1, kWhite);
  s.rectangle(kButtonLeft, kButtonTop, kButtonRight, kButtonBottom, ui::Brush::White);
  s.text((kButtonLeft + kButtonRight) / 2, kButtonTop + 4, paused_ ? "Resume" : "Pause",
         ui::Font::System, ui::Align::CenterTop);
  char state[160];
  if (paused_) {
    std::snprintf(state, sizeof state, "Paused: %s since (Space or Resume shows them)",
                  plural(messages_ - pausedAt_, "new message", "new messages").c_str());
  } else {
    std::snprintf(state, sizeof state, "%s in and out, the last %zu kept",
                  plural(messages_, "message", "messages").c_str(), kKeptLines);
  }
  s.text(kButtonRight + 12, kButtonTop + 4, state, ui::Font::System, ui::Align::LeftTop);
}

void MidiMonitor::drawList() {
  ui::Surface& s = window_->surface();
  const int right = panelLeft() - 1;
  s.fill(0, kBarBottom + 1, right, s.height(), kWhite);
  // A surface 480 high gives 440 / 15 = 29 rows. The floor of 0 matters because a negative number
  // would become a huge size_t.
  const std::size_t rows =
      static_cast<std::size_t>(std::max(0, (s.height() - kBarBottom - 6) / kLineHeight));
  const std::size_t chars = static_cast<std::size_t>(std::max(0, (right - kListLeft) / kCharWidth));
  const auto show = [&](const auto& lines) {
    // With 100 lines, scroll_ 10 and 29 rows, end is 90 and first is 61. Both std::min calls keep
    // the unsigned subtractions from wrapping.
    const std::size_t end = lines.size() - std::min(scroll_, lines.size());
    const std::size_t first = end - std::min(rows, end);
    int y = kBarBottom + 4;
    for (std::size_t i = first; i < end; ++i, y += kLineHeight) {
      // Cut between whole characters: an answer's cause is marked with an
      // arrow of three bytes.
      const std::string_view line = lines[i];
      s.text(kListLeft, y, line.substr(0, ui::characterOffset(line, chars)), ui::Font::Fixed,
             ui::Align::LeftTop);
    }
  };
  if (paused_) {
    show(frozen_);
  } else {
    show(kept_);
  }
}

void MidiMonitor::drawPanel() {
  ui::Surface& s = window_->surface();
  const int left = panelLeft() + 10;
  s.fill(panelLeft() + 2, kBarBottom + 1, s.width(), s.height(), kWhite);
  s.text(left, kBarBottom + 6, "Variables of the key definition", ui::Font::System,
         ui::Align::LeftTop);
  const engine::EffectProgram& p = app_.engine().program;
  int y = kBarBottom + 28;
  // The snapshot and the program are read separately, so the index is checked against the current
  // program before it is used.
  if (!valuesRead_ || values_.keyDef < 0 || values_.keyDef >= p.keyDefCount) {
    s.text(left, y, "None chosen yet: play its two", ui::Font::System, ui::Align::LeftTop);
    s.text(left, y + 16, "command notes.", ui::Font::System, ui::Align::LeftTop);
    return;
  }
  const engine::KeyDef& k = p.keyDefs[static_cast<std::size_t>(values_.keyDef)];
  char head[64];
  std::snprintf(head, sizeof head, "%-3s%-3s%.20s", noteName(k.note1), noteName(k.note2),
                k.text.c_str());
  s.text(left, y, head, ui::Font::Fixed, ui::Align::LeftTop);
  y += kLineHeight + 8;
  if (values_.count == 0) {
    s.text(left, y, "It names no variables.", ui::Font::System, ui::Align::LeftTop);
    return;
  }
  for (int i = 0; i < values_.count; ++i, y += kLineHeight + 3) {
    const auto n = static_cast<std::size_t>(i);
    char row[64];
    // Names are cut and padded to 10 characters so that the columns line up; a usual row has 27
    // characters, 216 pixels of the panel's 250.
    std::snprintf(row, sizeof row, "%-10.10s v%-4d %10.3f", k.paramNames[n].c_str(),
                  values_.variables[n], static_cast<double>(values_.values[n]));
    s.text(left, y, row, ui::Font::Fixed, ui::Align::LeftTop);
  }
}

void MidiMonitor::togglePause() {
  paused_ = !paused_;
  if (paused_) {
    // A copy, because kept_ goes on dropping its oldest lines during the pause. scroll_ stays
    // valid, as both lists are equal at this moment.
    frozen_.assign(kept_.begin(), kept_.end());
    pausedAt_ = messages_;
  } else {
    frozen_.clear();
    scroll_ = 0;
  }
  drawBar();
  drawList();
}

void MidiMonitor::viewPaint() {
  draw();
}

void MidiMonitor::viewWheel(int steps, bool /*ctrl*/, int /*x*/) {
  const std::size_t size = paused_ ? frozen_.size() : kept_.size();
  // Signed, since scrolling towards the newest line can pass zero: 4 - 2 * 3 is -2, clamped to 0.
  // The upper limit of size - 1 leaves the oldest line in view.
  const std::int64_t moved = static_cast<std::int64_t>(scroll_) - std::int64_t{steps} * kWheelLines;
  scroll_ = static_cast<std::size_t>(
      std::clamp<std::int64_t>(moved, 0, static_cast<std::int64_t>(size > 0 ? size - 1 : 0)));
  drawList();
}

void MidiMonitor::viewClick(int x, int y) {
  // The right and bottom edges are outside: x 87 hits the button, 88 does not.
  if (x >= kButtonLeft && x < kButtonRight && y >= kButtonTop && y < kButtonBottom) togglePause();
}

void MidiMonitor::viewKey(std::uint32_t key) {
  if (key == ' ') togglePause();
}

void MidiMonitor::viewCloseBox() {
  window_.reset();
  // The pause ends with the window; if it stayed set, the next open() would show the emptied
  // frozen_ instead of kept_.
  paused_ = false;
  frozen_.clear();
}

}  // namespace quavette::shell
