// No stuck notes: a note held on the keyboard while its effect is reloaded,
// while the output device is switched, and while another effect is opened.
// Every Note On that reached the output device is matched by a Note Off
// there, and the take saved meanwhile ends every note it starts.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "live/devices.hpp"
#include "support/live_fixture.hpp"
#include "support/midi_files.hpp"
#include "transport/take_notes.hpp"

namespace quavette::xpl {
namespace {

// An echo that keeps sounding after the key: a Note On now, the same note
// again 480 and 960 ticks later, and note-offs for all three only when the key
// is let go.
constexpr const char* kEcho =
    "# held echo\n"
    "on note\n"
    "  play\n"
    "  play at time + 480\n"
    "  play at time + 960\n"
    "end\n";

// The keys the output device sounds, as a synth hears what the kit sent: on
// from a Note On with velocity above 0 until a Note Off (or velocity 0) of the
// same channel and key. key -1: all keys.
int sounding(const testing::LiveFixture& f, int key = -1) {
  std::map<std::pair<int, int>, bool> on;
  for (const kit::MidiEvent& e : f.kit->sent()) {
    const int kind = e.status & 0xF0;
    if (kind != 0x80 && kind != 0x90) continue;
    on[{e.status & 0x0F, e.data1}] = kind == 0x90 && e.data2 > 0;
  }
  int total = 0;
  for (const auto& [at, sounds] : on)
    if (sounds && (key < 0 || at.second == key)) ++total;
  return total;
}

std::string sentText(const testing::LiveFixture& f) {
  std::string out;
  for (const kit::MidiEvent& e : f.kit->sent())
    if (e.status != 0xF8)
      out.append(" ")
          .append(std::to_string(e.time))
          .append(":")
          .append(std::to_string(e.status))
          .append(",")
          .append(std::to_string(e.data1))
          .append(",")
          .append(std::to_string(e.data2));
  return out;
}

struct Held : ::testing::Test {
  testing::LiveFixture f{kit::VirtualMidiKit::Config{{"In"}, {"Out A", "Out B"}}};
  testing::TempDir dir;
  std::string path = dir.file("held.xpl");

  void SetUp() override {
    std::ofstream(path) << kEcho;
    f.open(0, 0);
    ASSERT_TRUE(f.app->openEffect(path)) << f.boxes.shown.back().text;
    f.app->recordStart();
    f.kit->receive(0x90, 60, 100);  // the key goes down and stays
    f.runUntil([&] { return sounding(f) > 0; }, 200);
    ASSERT_GT(sounding(f), 0);
  }
  // Other notes played after the change let the output queue go on (time
  // moves with input); none of the old effect's echoes of the held key may
  // sound then. Then the key goes up and the take ends: nothing sounds, on
  // the output or in the take.
  void expectNothingStuck(const char* what, bool effectGoesOn = false) {
    for (int i = 0; i < 4; ++i) {
      f.runUntil([] { return false; }, 400);
      f.kit->receive(0x90, 72, 90);
      f.runUntil([] { return false; }, 40);
      f.kit->receive(0x80, 72, 0);
    }
    if (!effectGoesOn) {
      EXPECT_EQ(sounding(f, 60), 0) << what << sentText(f);
    }
    f.kit->receive(0x80, 60, 0);
    f.runUntil([] { return false; }, 2000);
    f.app->recordStop();
    EXPECT_EQ(sounding(f), 0) << what << ", after the key" << sentText(f);
    transport::NoteTally take;
    take.follow(f.app->song());
    EXPECT_EQ(take.sounding(), 0) << what << ": the take";
  }
};

TEST_F(Held, ThroughAReload) {
  std::ofstream(path) << "# another\non note\n  play note = note + 12\nend\n";
  ASSERT_TRUE(f.app->reloadEffect(path));
  expectNothingStuck("reload");
}

TEST_F(Held, ThroughAReloadThatFailsTheOldEffectPlaysOn) {
  std::ofstream(path) << "on note\n  play note =\nend\n";
  EXPECT_FALSE(f.app->reloadEffect(path));
  EXPECT_NE(f.boxes.shown.back().text.find("held.xpl:2:14: expected a value"), std::string::npos)
      << f.boxes.shown.back().text;
  EXPECT_FALSE(f.app->engine().machine.notLoaded);
  EXPECT_EQ(f.app->effectFileName, path);
  expectNothingStuck("failed reload", true);
}

TEST_F(Held, ThroughADeviceSwitch) {
  f.app->liveCommand(live::kOutputDeviceCommand + 1);
  expectNothingStuck("device switch", true);  // the same effect goes on, on the new device
}

TEST_F(Held, ThroughOpenEffect) {
  const std::string other = dir.file("other.mpl");
  std::ofstream(other) << "# other\nLABEL MAIN\nOUTMIDI\n";
  ASSERT_TRUE(f.app->openEffect(other));
  expectNothingStuck("open effect");
}

}  // namespace
}  // namespace quavette::xpl
