#include "shell/status.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/text_fit.hpp"

namespace quavette::shell {

std::string clockText(std::int64_t ms) {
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
  if (microsPerQuarter == 0) return "no tempo";
  const double bpm = 60000000.0 / microsPerQuarter;
  char text[32];
  if (std::fabs(bpm - std::round(bpm)) < 0.005)
    std::snprintf(text, sizeof text, "%.0f BPM", bpm);
  else
    std::snprintf(text, sizeof text, "%.2f BPM", bpm);
  return text;
}

std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string statusText(const StatusFacts& f, std::string_view note) {
  constexpr std::string_view dot = " · ";
  std::string t = (f.input.empty() ? std::string("no input") : f.input) + " → " +
                  (f.output.empty() ? std::string("no output") : f.output);
  t += dot;
  t += tempoText(f.tempo);
  t += dot;
  t += "Cmd ch " + std::to_string(f.commandChannel);
  t += dot;
  t += f.exactTiming ? "exact timing" : "input timing";
  t += dot;
  const std::string events = std::to_string(f.events) + (f.events == 1 ? " event" : " events");
  switch (f.state) {
    case TransportState::Recording:
      t += "Recording " + clockText(f.elapsedMs) + std::string(dot) + events;
      break;
    case TransportState::Playing:
      t += "Playing " + clockText(f.elapsedMs);
      if (f.totalMs >= 0) t += " / " + clockText(f.totalMs);
      break;
    case TransportState::Stopped:
      t += "Stopped" + std::string(dot) + "buffer " + events;
      if (!f.midiFile.empty()) t += std::string(dot) + std::string(baseName(f.midiFile));
      break;
  }
  if (!f.caption.empty()) t += std::string(dot) + f.caption;
  if (!note.empty()) t += std::string(dot) + std::string(note);
  return t;
}

namespace {

using ui::characterCount;
using ui::kEllipsis;
using ui::middleCut;

constexpr std::size_t kShortestName = 10;  // characters a device name keeps

}  // namespace

std::string fitStatusText(const StatusFacts& f, std::string_view note, int room,
                          const ui::Surface& measure) {
  const auto fits = [&](std::string_view text) {
    return measure.textWidth(text, ui::Font::System) <= room;
  };
  std::string text = statusText(f, note);
  if (fits(text)) return text;

  StatusFacts shorter = f;
  for (std::size_t n = std::max(characterCount(f.input), characterCount(f.output));
       n > kShortestName;) {
    --n;
    shorter.input = middleCut(f.input, n);
    shorter.output = middleCut(f.output, n);
    text = statusText(shorter, note);
    if (fits(text)) return text;
  }

  constexpr std::string_view dot = " · ";
  for (std::size_t at = text.find(dot); at != std::string::npos; at = text.find(dot, at + 1)) {
    std::string cut = std::string(kEllipsis) + " " + text.substr(at + dot.size());
    if (fits(cut)) return cut;
  }

  const std::size_t last = text.rfind(dot);
  const std::string_view part = last == std::string::npos
                                    ? std::string_view(text)
                                    : std::string_view(text).substr(last + dot.size());
  for (std::size_t n = characterCount(part); n-- > 3;) {
    std::string cut = middleCut(part, n);
    if (fits(cut)) return cut;
  }
  return fits(kEllipsis) ? std::string(kEllipsis) : std::string();
}

std::string titleText(std::string_view effectFileName, bool recording) {
  std::string t = recording ? "● Quavette 1.4" : "Quavette 1.4";
  if (!effectFileName.empty()) t += " — " + std::string(baseName(effectFileName));
  return t;
}

}  // namespace quavette::shell
