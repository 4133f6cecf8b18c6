/*
 * Composes the status line, the window title and one-off notices from the values passed in,
 * keeping nothing between calls. statusParts() lists the line's parts in a fixed order and
 * joined() puts dots between them. statusText() returns that whole, while fitStatusText()
 * shortens, empties or drops parts of the same list step by step, measures after each step and
 * returns the first text that fits.
 */
#include "shell/status.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ui/text_fit.hpp"

namespace quavette::shell {

std::string clockText(std::int64_t ms) {
  // A negative time shows as "0:00". Hours appear from 3600 seconds on: 3599999 ms is "59:59",
  // 3600000 ms is "1:00:00".
  const std::int64_t s = ms < 0 ? 0 : ms / 1000;
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  return text;
}

std::string tempoText(std::uint32_t microsPerQuarter) {
  // Also keeps the division below from dividing by zero.
  if (microsPerQuarter == 0) return "no tempo";
  const double bpm = 60000000.0 / microsPerQuarter;
  char text[32];
  // A tempo in whole microseconds seldom gives an exact whole BPM: 428571 is 140.0001 and shows as
  // "140 BPM", while 650000 shows as "92.31 BPM".
  if (std::fabs(bpm - std::round(bpm)) < 0.005)
    std::snprintf(text, sizeof text, "%.0f BPM", bpm);
  else
    std::snprintf(text, sizeof text, "%.2f BPM", bpm);
  return text;
}

std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // The result points into the caller's path and is valid only as long as that is. A path ending
  // in '/' gives an empty name.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

namespace {

using ui::characterCount;
using ui::kEllipsis;
using ui::middleCut;

constexpr std::string_view kDot = " · ";
constexpr std::size_t kShortestName = 16;  // characters a device name keeps

// The line's parts in order; the first four are the settings below.
enum LinePart : std::size_t { kDevices, kTempo, kChannel, kTiming };

std::string devicesPart(std::string_view input, std::string_view output) {
  return (input.empty() ? std::string("no input") : std::string(input)) + " → " +
         (output.empty() ? std::string("no output") : std::string(output));
}

std::vector<std::string> statusParts(const StatusFacts& f, std::string_view note) {
  // The first four parts must be pushed in the order of LinePart, as fitStatusText() uses it to
  // index them.
  std::vector<std::string> parts;
  parts.push_back(devicesPart(f.input, f.output));
  parts.push_back(tempoText(f.tempo));
  parts.push_back("Cmd ch " + std::to_string(f.commandChannel));
  parts.emplace_back(f.exactTiming ? "exact timing" : "input timing");
  const std::string events = std::to_string(f.events) + (f.events == 1 ? " event" : " events");
  switch (f.state) {
    case TransportState::Recording:
      parts.push_back("Recording " + clockText(f.elapsedMs));
      parts.push_back(events);
      break;
    case TransportState::Playing:
      // A negative total means the length is not known, and only the elapsed time is shown.
      parts.push_back("Playing " + clockText(f.elapsedMs) +
                      (f.totalMs >= 0 ? " / " + clockText(f.totalMs) : std::string()));
      break;
    case TransportState::Stopped:
      parts.emplace_back("Stopped");
      parts.push_back("buffer " + events);
      if (!f.midiFile.empty()) parts.emplace_back(baseName(f.midiFile));
      break;
  }
  if (!f.caption.empty()) parts.push_back(f.caption);
  // The note goes last, so it is the part that survives longest when fitStatusText() drops parts
  // from the start.
  if (!note.empty()) parts.emplace_back(note);
  return parts;
}

// The parts from `first` on joined by dots; empty ones are left out.
std::string joined(const std::vector<std::string>& parts, std::size_t first = 0) {
  std::string t;
  for (std::size_t i = first; i < parts.size(); ++i) {
    // fitStatusText() empties parts instead of removing them; skipping them here avoids doubled
    // dots.
    if (parts[i].empty()) continue;
    if (!t.empty()) t += kDot;
    t += parts[i];
  }
  return t;
}

}  // namespace

std::string statusText(const StatusFacts& f, std::string_view note) {
  return joined(statusParts(f, note));
}

std::string fitStatusText(const StatusFacts& f, std::string_view note, int room,
                          const ui::Surface& measure) {
  const auto fits = [&](std::string_view text) {
    return measure.textWidth(text, ui::Font::System) <= room;
  };
  std::vector<std::string> parts = statusParts(f, note);
  if (fits(joined(parts))) return joined(parts);

  // The device names, in their middle.
  for (std::size_t n = std::max(characterCount(f.input), characterCount(f.output));
       n > kShortestName;) {
    --n;
    parts[kDevices] = devicesPart(middleCut(f.input, n), middleCut(f.output, n));
    if (fits(joined(parts))) return joined(parts);
  }
  // The settings, which their menus show too; then the devices.
  for (const LinePart part : {kTiming, kChannel, kTempo, kDevices}) {
    // Cleared, not erased, so that the indexes of the other parts stay right. Parts cleared in
    // earlier rounds stay empty.
    parts[part].clear();
    if (fits(joined(parts))) return joined(parts);
  }
  // What the transport does, the caption and the note: from the start.
  for (std::size_t first = kTiming + 2; first < parts.size(); ++first) {
    const std::string cut = std::string(kEllipsis) + " " + joined(parts, first);
    if (fits(cut)) return cut;
  }
  // There are at least five parts, so back() is valid, and parts no longer changes while this view
  // is in use.
  const std::string_view last = parts.back();
  // The test comes before the decrement: a part of 10 characters is tried at 9 down to 3, and one
  // of 3 or fewer not at all.
  for (std::size_t n = characterCount(last); n-- > 3;) {
    std::string cut = middleCut(last, n);
    if (fits(cut)) return cut;
  }
  // With no room even for the ellipsis the line stays empty.
  return fits(kEllipsis) ? std::string(kEllipsis) : std::string();
}

std::string titleText(std::string_view effectFileName, bool recording) {
  std::string t = recording ? "● Quavette 1.4" : "Quavette 1.4";
  // Only the file's name is shown, without its directories.
  if (!effectFileName.empty()) t += " — " + std::string(baseName(effectFileName));
  return t;
}

std::string lateInCycleText(std::uint64_t answers) {
  // This and the two skipped-count texts have the signature of TakeCount::Text, so a TakeCount can
  // hold any of them and pass it the count since the take's start.
  if (answers == 0) return {};
  return std::to_string(answers) + (answers == 1 ? " answer" : " answers") +
         " left a period late (the effect needed more time than the cycle had)";
}

std::string skippedPulsesText(std::uint64_t pulses) {
  if (pulses == 0) return {};
  return std::to_string(pulses) + (pulses == 1 ? " clock pulse was" : " clock pulses were") +
         " skipped (the tempo was faster than the cycle could keep)";
}

std::string memoryLockText(int error) {
  if (error == 0) return {};
  // strerror() may reuse its buffer at a later call, so its text is copied into the string at
  // once.
  return std::string("cannot lock the live state in memory (") + std::strerror(error) +
         "): a page fault may make an answer late; raise the memory lock limit (ulimit -l)";
}

std::string skippedBeatsText(std::uint64_t beats) {
  if (beats == 0) return {};
  // Noun and verb both follow the count: "1 beat was", "2 beats were".
  return std::to_string(beats) + (beats == 1 ? " beat was" : " beats were") +
         " skipped (the tempo was faster than the cycle or the program could keep)";
}

}  // namespace quavette::shell
