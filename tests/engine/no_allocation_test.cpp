// Runs of the engine allocate nothing: every heap allocation of this program
// is counted while the example effects run through every entry point.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "engine/engine.hpp"
#include "language/loader.hpp"
#include "support/allocation_counter.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "ui/message_box.hpp"

namespace quavette::engine {
namespace {

// Keeps what it is handed in a fixed array, as the output queue keeps its
// events in a preallocated pool.
class ArrayHost final : public EngineHost {
 public:
  void queueEvent(const EventSlot& event) override {
    if (count < events.size()) events[count++] = event;
  }
  void drawEffect() override { ++draws; }
  void drawCommandNote(int, std::string_view) override { ++texts; }
  void runStopped(std::string_view) override { ++stops; }

  std::array<EventSlot, 8192> events{};
  std::size_t count = 0;
  int draws = 0;
  int texts = 0;
  int stops = 0;
};

EventSlot event(int time, int status, int data1, int data2) {
  return {time, static_cast<std::int16_t>(status), static_cast<std::int16_t>(data1),
          static_cast<std::int16_t>(data2), 0};
}

TEST(NoAllocation, ExampleRunsThroughEveryEntry) {
  for (const char* name : {"echo.mpl", "harmonizer.mpl", "chords.mpl", "arpeggio.mpl",
                           "metronome.mpl", "mapper.mpl"}) {
    SCOPED_TRACE(name);
    auto host = std::make_unique<ArrayHost>();
    auto engine = std::make_unique<Engine>(*host);
    ui::RecordingMessageBoxes boxes;
    engine->resetEngine();
    ASSERT_TRUE(
        language::loadEffect(*engine, std::string(QUAVETTE_EXAMPLES_DIR) + "/" + name, boxes));
    const EffectProgram& program = engine->program;

    ASSERT_GT(quavette::testing::allocationCount(),
              0);  // the counter sees what the set-up allocated
    const long before = quavette::testing::allocationCount();
    engine->initEntry();
    for (int k = 0; k < program.keyDefCount; ++k) {
      const KeyDef& def = program.keyDefs[static_cast<std::size_t>(k)];
      engine->noteEntry(event(0, 0x92, def.note1, 100));  // command notes
      engine->noteEntry(event(0, 0x92, def.note2, 100));
      for (int n = 48; n < 72; n += 3) {
        engine->noteEntry(event(100 * n, 0x90, n, 30 + n));
        engine->mapperEntry(event(1, 0xB0, 1, n));
        engine->mapperEntry(event(1, 0xB0, 7, n));
        engine->mapperEntry(event(1, 0xE0, 0, n));
      }
      for (int b = 1; b <= 4; ++b) {
        ++engine->machine.beat;
        engine->beatsEntry(static_cast<std::int16_t>(b + 4 * k));
      }
      for (int n = 48; n < 72; n += 3) engine->noteEntry(event(100 * n + 50, 0x80, n, 0));
    }
    const long during = quavette::testing::allocationCount() - before;

    EXPECT_EQ(during, 0);
    EXPECT_GT(host->count, 0u);
    EXPECT_EQ(host->stops, 0);
  }
}

}  // namespace
}  // namespace quavette::engine
