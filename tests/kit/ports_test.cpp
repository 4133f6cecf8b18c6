// The kit pieces the output flush and the song commands rely on: the tempo
// clock's setters and the virtual output port's MIDIOUT.
#include <gtest/gtest.h>

#include <cstdint>

#include "kit/clock.hpp"
#include "kit/virtual_port.hpp"

namespace quavette::kit {
namespace {

TEST(TempoClock, SettersRefuseWhatTheClockCannotUse) {
  TempoClock clock;
  EXPECT_EQ(clock.resolution(), 480);
  EXPECT_EQ(clock.GETTEMPO(), 500000u);
  clock.SETRESOLUTION(960);
  EXPECT_EQ(clock.resolution(), 960);
  clock.SETRESOLUTION(961);  // above 960: ignored
  EXPECT_EQ(clock.resolution(), 960);
  clock.SETTEMPO(0);  // refused
  EXPECT_EQ(clock.GETTEMPO(), 500000u);
  clock.SETTEMPO(1);
  EXPECT_EQ(clock.GETTEMPO(), 1u);
  clock.SETSTARTFRAME(12345);
  EXPECT_EQ(clock.startFrame(), 12345u);
}

TEST(VirtualOutputPort, FilterBits) {
  const struct {
    std::uint8_t status;
    int bit;
  } cases[] = {{0x80, 0},  {0x8F, 0},  {0x90, 1},  {0xA5, 2},  {0xBF, 3},  {0xC0, 4},  {0xD0, 5},
               {0xEF, 6},  {0xF0, 7},  {0xF1, 8},  {0xF3, 10}, {0xF6, 13}, {0xF7, -1}, {0xF8, 14},
               {0xFA, 16}, {0xFE, 20}, {0xFF, 21}, {0x00, -1}, {0x7F, -1}};
  for (const auto& c : cases) EXPECT_EQ(filterBitOf(c.status), c.bit) << int(c.status);
}

TEST(VirtualOutputPort, MidiOut) {
  VirtualOutputPort port;
  PortHandle handle = 0;
  const MidiEvent noteOn{kSendNow, 0x90, 60, 100, 55};
  EXPECT_EQ(port.MIDIOUT(0, noteOn), -1);  // no port open
  ASSERT_EQ(port.OPENMIDIOUT(&handle), 0);
  ASSERT_NE(handle, 0u);
  port.SETMIDIOUTFILTERS(handle, kDefaultFilterWord | 1u << 3);  // and Control Change
  EXPECT_EQ(port.GETMIDIOUTFILTERS(handle), kDefaultFilterWord | 1u << 3);

  const struct {
    MidiEvent record;
    bool sent;
  } cases[] = {
      {noteOn, true},
      {{kSendNow, 0xB0, 7, 100, 0}, false},   // blocked by the filter
      {{kSendNow, 0xFA, 0, 0, 0}, false},     // Start: blocked by default
      {{kSendNow, 0xF0, 0xF0, 0, 0}, false},  // sysex byte: accepted, not sent
      {{kSendNow, 0xF7, 0, 0, 0}, true},      // End of Exclusive has no bit
      {{240, 0x80, 60, 0, 0}, true},          // timed: logged with its delta
  };
  for (const auto& c : cases) {
    port.clearLog();
    EXPECT_EQ(port.MIDIOUT(handle, c.record), 0);
    EXPECT_EQ(port.sent().size(), c.sent ? 1u : 0u) << int(c.record.status);
  }
  port.clearLog();
  port.MIDIOUT(handle, noteOn);
  EXPECT_EQ(port.sent()[0], (MidiEvent{kSendNow, 0x90, 60, 100, 0}));  // data3 is not sent

  port.CLOSEMIDIOUT(&handle);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(port.MIDIOUT(1, noteOn), -1);
  EXPECT_EQ(port.GETMIDIOUTFILTERS(1), 0u);
}

TEST(VirtualOutputPort, FullLogCountsInsteadOfGrowing) {
  VirtualOutputPort port(2);
  PortHandle handle = 0;
  port.OPENMIDIOUT(&handle);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(port.MIDIOUT(handle, {kSendNow, 0x90, 1, 1, 0}), 0);
  EXPECT_EQ(port.sent().size(), 2u);
  EXPECT_EQ(port.lostFromLog(), 3u);
}

}  // namespace
}  // namespace quavette::kit
