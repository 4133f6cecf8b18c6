// The offline run and the live output flush allocate nothing: every heap
// allocation of this program is counted while they run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "kit/virtual/virtual_kit.hpp"
#include "shell/application.hpp"
#include "support/allocation_counter.hpp"
#include "ui/message_box.hpp"

namespace quavette::transport {
namespace {

class QuietBoxes final : public ui::MessageBoxes {
 public:
  void show(std::string_view, std::string_view, ui::Icon) override { ++shown; }
  int shown = 0;
};

TEST(NoAllocation, OfflineRunAndSendDue) {
  QuietBoxes boxes;
  auto owned = std::make_unique<kit::VirtualMidiKit>();
  kit::VirtualMidiKit& kit = *owned;
  shell::Application app(boxes, nullptr, std::move(owned));
  app.openDevices(nullptr, -1, -1);
  ASSERT_TRUE(app.openEffect(std::string(QUAVETTE_TRANSPORT_FIXTURES) + "/octave_echo.mpl"));
  app.engine().machine.saveInput = 1;
  for (std::uint32_t i = 0; i < 2000; ++i)
    app.song().events()[i] = {i % 2 == 0 ? 0u : 240u,
                              i % 2 == 0 ? std::uint8_t{0x90} : std::uint8_t{0x80},
                              static_cast<std::uint8_t>(30 + i % 60), 90, 0};
  app.song().count = 2000;

  ASSERT_GT(quavette::testing::allocationCount(), 0);  // the counter sees what the set-up allocated
  const long before = quavette::testing::allocationCount();
  const OfflineRunResult r = app.runEffectOnLoadedNotes();
  // Live: a note through the engine, then the flush through the port.
  app.queueEvent({10, 0x90, 60, 100, 0});
  app.livePath().currentTime = 1000;
  app.sendDue();
  EXPECT_EQ(quavette::testing::allocationCount() - before, 0);

  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.total, 6000u);
  EXPECT_EQ(boxes.shown, 1);
  EXPECT_EQ(kit.sent().size(), 1u);
}

// A take and a playback: input through the dispatch and the effect, beats,
// refills and the end of play, with the kit's clock driven by hand.
TEST(NoAllocation, RecordAndPlay) {
  QuietBoxes boxes;
  auto owned = std::make_unique<kit::VirtualMidiKit>();
  kit::VirtualMidiKit& kit = *owned;
  shell::Application app(boxes, nullptr, std::move(owned));
  app.openDevices(nullptr, -1, -1);
  ASSERT_TRUE(app.openEffect(std::string(QUAVETTE_TRANSPORT_FIXTURES) + "/octave_echo.mpl"));
  const auto pump = [&] {
    while (auto m = app.messages().take()) app.handleKitMessage(*m);
  };

  const long before = quavette::testing::allocationCount();
  app.recordStart();
  for (int i = 0; i < 1000; ++i) {
    kit.advanceTicks(60);
    kit.receive(i % 2 == 0 ? 0x90 : 0x80, static_cast<std::uint8_t>(40 + i / 2 % 40), 90);
    pump();
  }
  app.recordStop();
  app.playStart();
  for (int i = 0; i < 20000 && app.transport().playing(); ++i) {
    kit.advanceTicks(16);
    pump();
  }
  EXPECT_EQ(quavette::testing::allocationCount() - before, 0);
  EXPECT_FALSE(app.transport().playing());
  // Each note stored and answered; the last three echoes were not due yet;
  // Record Stop ended the one note left sounding.
  EXPECT_EQ(app.song().count, 2998u);
}

}  // namespace
}  // namespace quavette::transport
