#include "engine/harmony.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace quavette::engine {
namespace {

struct HarmonyFixture : ::testing::Test {
  EffectMachine m;
  void feed(std::initializer_list<int> notes, int v = 10) {
    for (int n : notes) {
      m.registers.data1 = static_cast<std::int16_t>(n);
      calcHarm(m, v);
    }
  }
  float degree(float key, float rootMarker, int d) {
    m.variables[20] = key;
    m.variables[21] = rootMarker;
    m.variables[22] = static_cast<float>(d);
    getHarm(m, 20, 22, 23);
    return m.variables[23];
  }
};

TEST_F(HarmonyFixture, CMajorScaleFavoursTheFCollection) {
  initHarm(m, 10);
  feed({60, 62, 64, 65, 67, 69, 71});
  EXPECT_EQ(m.variables[10], 5.0f);
  EXPECT_EQ(m.variables[11], 1.0f);  // set by the first note, from n + 5
  const std::vector<float> expected = {75, 78, 93, 108, 123, 138, 153, 156, 147, 126, 105, 84};
  EXPECT_EQ(std::vector<float>(m.harmonyWeights.begin(), m.harmonyWeights.end()), expected);
}

TEST_F(HarmonyFixture, RootMarkerFromTheFirstNote) {
  // Even pitch classes read back as themselves, odd ones six semitones away.
  const struct {
    int note;
    int root;
  } cases[] = {{60, 0}, {62, 2}, {64, 4}, {66, 6}, {67, 1}, {61, 7}, {71, 5}};
  for (const auto& c : cases) {
    initHarm(m, 10);
    feed({c.note});
    EXPECT_EQ(m.variables[11] - 1.0f, static_cast<float>(c.root)) << c.note;
  }
}

TEST_F(HarmonyFixture, GetHarmModes) {
  const struct {
    float rootMarker;
    std::vector<std::pair<int, float>> degrees;
  } cases[] = {
      {3, {{1, 2}, {2, 4}, {3, 5}, {4, 7}, {5, 9}, {6, 11}, {7, 12}, {8, 14}, {0, 0}, {-6, -10}}},
      {1, {{1, 0}, {2, 2}, {3, 4}, {4, 5}, {5, 7}, {6, 9}, {7, 11}}},
      {2, {{1, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 7}, {6, 9}, {7, 11}}},
      {0, {{1, -1}}},
      {13, {{1, -1}}},
  };
  for (const auto& c : cases)
    for (const auto& [d, expected] : c.degrees)
      EXPECT_EQ(degree(5, c.rootMarker, d), expected) << "root " << c.rootMarker << " degree " << d;
  EXPECT_EQ(degree(12, 1, 1), -1.0f);
  EXPECT_EQ(degree(-1, 1, 1), -1.0f);
}

TEST_F(HarmonyFixture, RootMarkerMinusOneIsComputedInDouble) {
  // Any marker in (0, 1) reads as root C: (integer) (marker - 1) is 0. Small
  // markers must not round to -1 on the way.
  for (const float marker : {1e-10f, 1e-8f, 1e-7f, 0.5f}) {
    EXPECT_EQ(degree(5, marker, 1), 0.0f) << marker;
    EXPECT_EQ(degree(5, marker, 3), 4.0f) << marker;
  }
  EXPECT_EQ(degree(5, 0.0f, 1), -1.0f);  // unset
}

TEST_F(HarmonyFixture, TiesAndLargeWeightsChoosePositionZero) {
  m.harmonyWeights.fill(200000.0f);
  feed({60});
  EXPECT_EQ(m.variables[10], 5.0f);
}

TEST_F(HarmonyFixture, NotesBelowFiveUseTheirPitchClass) {
  initHarm(m, 10);
  feed({2});
  const auto low = m.harmonyWeights;
  initHarm(m, 10);
  feed({14});
  EXPECT_EQ(low, m.harmonyWeights);
}

TEST_F(HarmonyFixture, OldHarmHalvesAndIndicesAtTheEdgeTouchNothing) {
  initHarm(m, 10);
  feed({60});
  const auto before = m.harmonyWeights;
  m.variables[11] = 4;
  oldHarm(m, 10);
  EXPECT_EQ(m.harmonyWeights[3], before[3] / 2.0f);
  EXPECT_EQ(m.variables[11], 0.0f);
  const auto halved = m.harmonyWeights;
  m.variables[4999] = 7;
  calcHarm(m, 4999);  // v + 1 is not a variable
  oldHarm(m, -1);
  initHarm(m, 5000);
  getHarm(m, 4999, 1, 2);
  EXPECT_EQ(m.harmonyWeights, halved);
  EXPECT_EQ(m.variables[4999], 7.0f);
}

// CALCHARM as three notes taken in one after the other (n + 5, n - 5, n),
// each choosing the key anew: the engine's single pass must give the same
// weights bit for bit, also once OLDHARM has made them fractions and huge.
TEST_F(HarmonyFixture, CalcHarmIsThreeNotesInTurn) {
  std::array<float, 12> weights{};
  float key = 0.0f;
  float marker = 0.0f;
  auto takeIn = [&](int n) {
    int pc = n % 12;
    if (pc < 0) pc += 12;
    const int position = fifthsPosition[static_cast<std::size_t>(pc)];
    for (int i = 0; i < 12; ++i)
      weights[static_cast<std::size_t>(i)] += static_cast<float>((position - i + 12) % 12);
    int best = 0;
    for (int i = 1; i < 12; ++i)
      if (weights[static_cast<std::size_t>(i)] < weights[static_cast<std::size_t>(best)]) best = i;
    if (weights[static_cast<std::size_t>(best)] >= 99999.9f) best = 0;
    key = static_cast<float>(fifthsPitchClass[static_cast<std::size_t>(best)]);
    if (marker == 0.0f) marker = static_cast<float>(position + 1);
  };
  initHarm(m, 10);
  std::uint32_t state = 7;
  for (int k = 0; k < 3000; ++k) {
    state = state * 1664525u + 1013904223u;
    const int n = static_cast<int>(state >> 20) % 300 - 150;  // below zero and above 127 too
    if (k % 7 == 6) {
      oldHarm(m, 10);
      for (float& w : weights) w /= 2.0f;
      marker = 0.0f;
    }
    if (k == 1500) {  // far beyond the search's starting value
      m.harmonyWeights.fill(1e6f + 0.5f);
      weights.fill(1e6f + 0.5f);
    }
    feed({n});
    takeIn(n + 5);
    takeIn(n - 5);
    takeIn(n);
    ASSERT_EQ(m.harmonyWeights, weights) << k;
    ASSERT_EQ(m.variables[10], key) << k;
    ASSERT_EQ(m.variables[11], marker) << k;
  }
}

}  // namespace
}  // namespace quavette::engine
