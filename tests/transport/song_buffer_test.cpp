// The song buffer's two appends: deltas, the reference time and the last slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "transport/song_buffer.hpp"

namespace quavette::transport {
namespace {

kit::MidiEvent bytesOf(int data1) {
  return {0, 0x90, static_cast<std::uint8_t>(data1), 100, 0};
}

// 32768 slots: a new, empty buffer takes 32767 appends, and the next lands
// in slot 32767 (under the sanitizers, a smaller block would be caught here).
TEST(SongBuffer, ANewBufferTakes32767AppendsThenFillsItsLastSlot) {
  SongBuffer song;
  EXPECT_EQ(song.count, 0u);
  EXPECT_EQ(song.loadedFile, 0u);
  for (std::uint32_t i = 0; i < 32767; ++i) song.storeInput(bytesOf(1 + int(i % 100)), i);
  EXPECT_EQ(song.count, 32767u);
  song.storeInput(bytesOf(101), 40000);
  EXPECT_EQ(song.count, 32767u);
  EXPECT_EQ(song[32767].data1, 101);
  EXPECT_EQ(song[32766].data1, 1 + 32766 % 100);
  EXPECT_EQ(song[0].data1, 1);
}

TEST(SongBuffer, AppendDeltasAndReferenceTime) {
  struct Step {
    bool input;         // storeInput, else storeOutput
    std::int64_t time;  // currentTime or the output's scheduled time
    std::uint32_t delta;
    std::uint32_t lastStoredTime;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"inputs in order", {{true, 100, 100, 100}, {true, 250, 150, 250}}},
      {"outputs in order", {{false, 480, 480, 480}, {false, 960, 480, 960}}},
      // An output scheduled between two notes, later than the second note:
      // the note gets delta 0 and the reference moves back to it.
      {"input moves the reference back",
       {{true, 100, 100, 100},
        {false, 500, 400, 500},
        {true, 300, 0, 300},
        {false, 400, 100, 400}}},
      // An output earlier than the last stored event: delta 0, reference stays.
      {"output never moves back", {{false, 500, 500, 500}, {false, 200, 0, 500}}},
      {"equal times", {{true, 7, 7, 7}, {false, 7, 0, 7}, {true, 7, 0, 7}}},
      // Times compare as signed: an input time past 2^31 is earlier than 0.
      {"signed comparison", {{true, 0x80000000LL, 0, 0x80000000u}, {true, 5, 0x80000005u, 5}}},
  };
  for (const auto& c : cases) {
    SongBuffer song;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.input) {
        song.storeInput(bytesOf(int(i) + 1), static_cast<std::uint32_t>(s.time));
      } else {
        song.storeOutput(bytesOf(int(i) + 1), static_cast<std::int32_t>(s.time));
      }
      EXPECT_EQ(song[std::uint32_t(i)].time, s.delta) << c.name << " step " << i;
      EXPECT_EQ(song[std::uint32_t(i)].data1, i + 1) << c.name << " step " << i;
      EXPECT_EQ(song.lastStoredTime, s.lastStoredTime) << c.name << " step " << i;
    }
    EXPECT_EQ(song.count, c.steps.size()) << c.name;
  }
}

TEST(SongBuffer, AppendsBeyondTheLastSlotOverwriteIt) {
  SongBuffer song;
  const std::uint32_t last = song.capacity - 1;
  for (std::uint32_t i = 0; i < last; ++i) song.storeOutput(bytesOf(1), std::int32_t(i));
  EXPECT_EQ(song.count, last);
  song.storeOutput(bytesOf(2), 100000);
  song.storeInput(bytesOf(3), 100001);
  EXPECT_EQ(song.count, last);
  EXPECT_EQ(song[last].data1, 3);
  EXPECT_EQ(song[last].time, 1u);
  EXPECT_EQ(song[last - 1].data1, 1);

  // After a read that filled every slot, an append uses the last slot too.
  song.count = song.capacity;
  song.storeInput(bytesOf(4), 100002);
  song.storeOutput(bytesOf(5), 100003);
  EXPECT_EQ(song.count, song.capacity);
  EXPECT_EQ(song[last].data1, 5);
}

}  // namespace
}  // namespace quavette::transport
