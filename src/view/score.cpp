/*
 * Builds a Score from delta-timed events and labels its notes by origin. readScore makes one pass
 * with a running absolute tick, pairing each Note Off with a sounding note through per-key queues,
 * then settles the end ticks. readScoreFile gathers a whole file's events before handing them to
 * readScore, and markOrigins compares two finished scores.
 */
#include "view/score.hpp"

#include <algorithm>
#include <cstddef>
#include <tuple>

namespace quavette::view {

Score readScore(std::span<const kit::MidiEvent> events, std::uint16_t resolution) {
  Score score;
  score.resolution = resolution == 0 ? 480 : resolution;
  // Sounding notes per channel and key, earliest first from head: indices
  // into notes.
  struct Sounding {
    std::vector<std::size_t> notes;
    // Notes before head have already ended. Advancing head instead of erasing keeps each Note Off
    // cheap and the order first in, first out.
    std::size_t head = 0;
  };
  std::vector<Sounding> sounding(16 * 128);
  std::uint64_t tick = 0;
  for (const kit::MidiEvent& e : events) {
    // A stream longer than 2^32 ticks keeps its last tick rather than wrap.
    tick = std::min<std::uint64_t>(tick + e.time, UINT32_MAX);
    const auto t = static_cast<std::uint32_t>(tick);
    const std::uint8_t kind = e.status & 0xF0;
    const std::uint8_t channel = e.status & 0x0F;
    // Tempo is handled before the data1 check because its three data bytes form one 24-bit number
    // and may exceed 127. Bytes 0x07, 0xA1, 0x20 give 500000 microseconds, or 120 per minute.
    if (e.status == kit::kTempoStatus) {
      const std::uint32_t micros =
          (std::uint32_t{e.data1} << 16) | (std::uint32_t{e.data2} << 8) | e.data3;
      if (micros != 0) score.tempos.push_back({t, micros});
      continue;
    }
    if (e.data1 > 127) continue;  // not a channel message a device would take
    if (kind == 0x90 && e.data2 > 0) {
      // The index the new note is about to get; channel * 128 + key stays below 2048 since the key
      // was checked above.
      sounding[channel * 128u + e.data1].notes.push_back(score.notes.size());
      score.notes.push_back({.start = t,
                             .end = t,
                             .channel = channel,
                             .key = e.data1,
                             .velocity = static_cast<std::uint8_t>(std::min<int>(e.data2, 127)),
                             .open = true});
    } else if (kind == 0x80 || kind == 0x90) {
      Sounding& open = sounding[channel * 128u + e.data1];
      if (open.head == open.notes.size()) continue;
      Note& n = score.notes[open.notes[open.head++]];
      n.end = t;
      n.open = false;
    } else if (kind == 0xB0) {
      score.controls.push_back({t, ControlKind::Controller, channel, e.data1,
                                static_cast<std::int16_t>(std::min<int>(e.data2, 127))});
    } else if (kind == 0xE0) {
      // Two 7-bit halves, data2 the high one: 64 and 0 give 8192 - 8192 = 0, the centre.
      const int value = ((std::min<int>(e.data2, 127) << 7) | e.data1) - 8192;
      score.controls.push_back(
          {t, ControlKind::PitchBend, channel, 0, static_cast<std::int16_t>(value)});
    } else if (kind == 0xD0) {
      score.controls.push_back(
          {t, ControlKind::ChannelPressure, channel, 0, static_cast<std::int16_t>(e.data1)});
    }
  }
  score.endTick = static_cast<std::uint32_t>(tick);
  for (Note& n : score.notes) {
    // Open notes can only be ended now, once endTick is known.
    if (n.open) n.end = std::max(score.endTick, n.start + 1);
    // A note ended at its own tick is still drawn: one tick long.
    if (n.end <= n.start) n.end = n.start + 1;
  }
  return score;
}

// Looks up each result note among the sorted played notes and uses up the match. If two played
// notes share start, channel and key and the result holds three such notes, the first two become
// Played and the third Effect.
void markOrigins(Score& result, const Score& played) {
  using Key = std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>;  // start, channel, key
  std::vector<std::pair<Key, bool>> keys;  // played notes, sorted; true once matched
  keys.reserve(played.notes.size());
  for (const Note& n : played.notes) keys.push_back({{n.start, n.channel, n.key}, false});
  std::sort(keys.begin(), keys.end());
  for (Note& n : result.notes) {
    const Key key{n.start, n.channel, n.key};
    // The search compares only the Key, so setting flags never disturbs the sort order. Equal keys
    // sit side by side, and the loop below steps over those already matched.
    auto it = std::lower_bound(keys.begin(), keys.end(), key,
                               [](const auto& entry, const Key& k) { return entry.first < k; });
    while (it != keys.end() && it->first == key && it->second) ++it;
    if (it != keys.end() && it->first == key) {
      it->second = true;
      n.origin = NoteOrigin::Played;
    } else {
      n.origin = NoteOrigin::Effect;
    }
  }
}

kit::SmfProblem readScoreFile(const std::string& path, Score& score) {
  kit::SmfFiles files;
  kit::SmfHandle handle = 0;
  std::uint16_t format = 0;
  if (files.OPENSMF(&handle, path.c_str(), &format, 'r') == -1) return files.lastProblem();
  std::vector<kit::MidiEvent> events;
  std::vector<kit::MidiEvent> window(32768);
  // Reads up to 32768 events at a time until a read returns none.
  for (;;) {
    const std::uint32_t n =
        files.READSMF(handle, format, window.data(), static_cast<std::uint32_t>(window.size()));
    if (n == 0) break;
    events.insert(events.end(), window.begin(), window.begin() + n);
  }
  // The resolution is asked for while the handle is still open.
  const std::uint16_t division = files.GETSMFRESOLUTION(handle);
  files.CLOSESMF(&handle);
  // The caller's score is first touched here, after the early return for a failed open.
  score = readScore(events, division);
  return kit::SmfProblem::None;
}

}  // namespace quavette::view
