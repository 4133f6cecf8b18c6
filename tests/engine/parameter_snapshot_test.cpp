#include "engine/parameter_snapshot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace quavette::engine {
namespace {

// A program with two key definitions: one naming V10 and V11, one naming
// none.
struct Fixture {
  std::unique_ptr<EffectProgram> program = std::make_unique<EffectProgram>();
  std::unique_ptr<EffectMachine> machine = std::make_unique<EffectMachine>();
  Fixture() {
    program->keyDefCount = 2;
    KeyDef& k = program->keyDefs[0];
    k.paramVariables = {10, 11, -1};
    program->keyDefs[1].paramVariables = {-1};
    machine->variables[10] = 1.5f;
    machine->variables[11] = -2.0f;
  }
};

TEST(ParameterSnapshot, CopiesTheChosenKeyDefinitionsValuesOnly) {
  Fixture f;
  ParameterSnapshot snapshot;
  ParameterSnapshot::Values v;
  ASSERT_TRUE(snapshot.read(v));
  EXPECT_EQ(v.keyDef, -1);
  EXPECT_EQ(v.publishes, 0u);

  snapshot.publish(*f.program, *f.machine);  // none chosen: nothing named
  ASSERT_TRUE(snapshot.read(v));
  EXPECT_EQ(v.keyDef, -1);
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(v.publishes, 1u);

  snapshot.select(0);
  snapshot.publish(*f.program, *f.machine);
  ASSERT_TRUE(snapshot.read(v));
  EXPECT_EQ(v.keyDef, 0);
  ASSERT_EQ(v.count, 2);
  EXPECT_EQ(v.variables[0], 10);
  EXPECT_EQ(v.values[0], 1.5f);
  EXPECT_EQ(v.variables[1], 11);
  EXPECT_EQ(v.values[1], -2.0f);

  // Values change only with a publish.
  f.machine->variables[10] = 7.0f;
  ASSERT_TRUE(snapshot.read(v));
  EXPECT_EQ(v.values[0], 1.5f);

  // A key definition without parameters, and one that a new load removed.
  for (const int chosen : {1, 5}) {
    snapshot.select(chosen);
    snapshot.publish(*f.program, *f.machine);
    ASSERT_TRUE(snapshot.read(v));
    EXPECT_EQ(v.keyDef, chosen);
    EXPECT_EQ(v.count, 0);
  }
}

TEST(ParameterSnapshot, AReaderNeverSeesHalfAPublish) {
  Fixture f;
  KeyDef& k = f.program->keyDefs[0];
  for (int i = 0; i < kMaxParams; ++i)
    k.paramVariables[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(20 + i);
  ParameterSnapshot snapshot;
  snapshot.select(0);
  snapshot.publish(*f.program, *f.machine);  // the reader finds values from the start
  std::atomic<bool> stop{false};
  // The writer sets all ten variables to one value before each publish.
  std::thread writer([&] {
    for (int n = 1; !stop.load(std::memory_order_relaxed); ++n) {
      for (int i = 0; i < kMaxParams; ++i)
        f.machine->variables[static_cast<std::size_t>(20 + i)] = static_cast<float>(n);
      snapshot.publish(*f.program, *f.machine);
    }
  });
  // Reads while the writer runs (however the threads are scheduled, a read
  // that overlaps a publish is either retried or refused, never torn).
  int taken = 0;
  for (int attempt = 0; attempt < 200000 && taken < 20000; ++attempt) {
    ParameterSnapshot::Values v;
    if (!snapshot.read(v)) continue;
    ++taken;
    ASSERT_EQ(v.count, kMaxParams);
    for (int i = 1; i < kMaxParams; ++i)
      ASSERT_EQ(v.values[static_cast<std::size_t>(i)], v.values[0]) << "a torn copy";
  }
  stop = true;
  writer.join();
  EXPECT_GT(taken, 0);
}

}  // namespace
}  // namespace quavette::engine
