#pragma once
// Test support: what a live take with exact timing is held to. The offline
// run over the same played input gives the song the take must equal, once
// Record Stop has ended there the notes the take leaves sounding.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/application.hpp"
#include "transport/song_buffer.hpp"
#include "transport/take_notes.hpp"
#include "ui/headless/recording_message_boxes.hpp"

namespace quavette::testing {

// One played message: the tick it arrives at, and its bytes.
struct Played {
  std::uint32_t tick;
  std::uint8_t status, data1, data2;
};

// Notes held over each other, a controller, aftertouch, pitch bend, two
// messages on one tick and long gaps: what the timing rules must keep.
inline const std::vector<Played> kTakeInput = {
    {7, 0x90, 60, 100},    {7, 0x90, 64, 90},    {50, 0xB0, 7, 90},   {130, 0x80, 60, 0},
    {133, 0x90, 64, 0},    {250, 0x90, 67, 110}, {251, 0x92, 48, 1},  {251, 0x92, 52, 1},
    {300, 0x80, 67, 0},    {301, 0x90, 72, 80},  {777, 0x90, 72, 0},  {778, 0xE0, 1, 64},
    {1000, 0x90, 55, 127}, {1000, 0xA0, 55, 30}, {1020, 0x80, 55, 0}, {1900, 0xB0, 1, 5},
};

// A song as (absolute tick, status, data1, data2).
using Rows = std::vector<std::vector<int>>;
inline Rows songRows(const transport::SongBuffer& song) {
  Rows rows;
  std::uint32_t at = 0;
  for (std::uint32_t i = 0; i < song.count; ++i) {
    at += song[i].time;
    rows.push_back({static_cast<int>(at), song[i].status, song[i].data1, song[i].data2});
  }
  return rows;
}

// The offline run of `effect` over `input` (saving the input), with a
// note-off at `stopTick` for each note it leaves sounding.
inline Rows offlineTake(const std::string& effect, const std::vector<Played>& input, int stopTick) {
  ui::RecordingMessageBoxes boxes;
  shell::Application offline(boxes, nullptr);
  if (!offline.openEffect(effect)) return {};
  offline.startSavingInput();
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < input.size(); ++i) {
    offline.song().events()[i] = {input[i].tick - previous, input[i].status, input[i].data1,
                                  input[i].data2, 0};
    previous = input[i].tick;
  }
  offline.song().count = static_cast<std::uint32_t>(input.size());
  offline.runEffectOnLoadedNotes();
  Rows rows = songRows(offline.song());
  transport::NoteTally sounding;
  sounding.follow(offline.song());
  sounding.forEach([&](int channel, int key, int) {
    rows.push_back({stopTick, 0x80 | channel, key, 0});
  });
  return rows;
}

}  // namespace quavette::testing
