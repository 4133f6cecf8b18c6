#include "engine/harmony.hpp"

#include <array>
#include <cmath>

#include "engine/numeric.hpp"

namespace quavette::engine {
namespace {

bool isPair(int v) {
  return isVariableIndex(v) && isVariableIndex(v + 1);
}

float& var(EffectMachine& m, int i) {
  return m.variables[static_cast<std::size_t>(i)];
}

int fifthsPositionOf(int n) {
  int pc = n % 12;
  if (pc < 0) pc += 12;
  return fifthsPosition[static_cast<std::size_t>(pc)];
}

// kDistances[p][i]: how far position p lies past position i on the circle.
constexpr auto kDistances = [] {
  std::array<std::array<float, 12>, 12> d{};
  for (int p = 0; p < 12; ++p)
    for (int i = 0; i < 12; ++i)
      d[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] =
          static_cast<float>(p - i < 0 ? p - i + 12 : p - i);
  return d;
}();

}  // namespace

// CALCHARM takes in three notes, n + 5, n - 5 and n, one after the other:
// each grows every weight by its distance on the circle, and the first of the
// smallest weights after each names the key. Only the last choice stays in
// V[v], and only the first note can set an empty root marker, so one pass
// adds the three distances (in that order, as three passes would round) and
// one search picks the key.
void calcHarm(EffectMachine& m, int v) {
  if (!isPair(v)) return;
  const int n = m.registers.data1;
  const int first = fifthsPositionOf(n + 5);
  const auto& d1 = kDistances[static_cast<std::size_t>(first)];
  const auto& d2 = kDistances[static_cast<std::size_t>(fifthsPositionOf(n - 5))];
  const auto& d3 = kDistances[static_cast<std::size_t>(fifthsPositionOf(n))];
  for (std::size_t i = 0; i < 12; ++i) {
    float w = m.harmonyWeights[i];
    w += d1[i];
    w += d2[i];
    w += d3[i];
    m.harmonyWeights[i] = w;
  }
  float best = 99999.9f;
  int bestPosition = 0;
  for (int i = 0; i < 12; ++i) {
    const float w = m.harmonyWeights[static_cast<std::size_t>(i)];
    if (w < best) {
      best = w;
      bestPosition = i;
    }
  }
  var(m, v) = static_cast<float>(fifthsPitchClass[static_cast<std::size_t>(bestPosition)]);
  if (std::fabs(var(m, v + 1)) < 0.1f) var(m, v + 1) = static_cast<float>(first + 1);
}

void oldHarm(EffectMachine& m, int v) {
  if (!isPair(v)) return;
  for (float& w : m.harmonyWeights) w /= 2.0f;
  var(m, v + 1) = 0.0f;
}

void initHarm(EffectMachine& m, int v) {
  if (!isPair(v)) return;
  m.harmonyWeights.fill(0.0f);
  var(m, v + 1) = 0.0f;
}

namespace {

// The seven notes of the mode on `root` within the collection of `key`, from
// the root upward, in the octave of the root's pitch class. Adding whole
// octaves to the first note adds them to every note, so this table at octave
// 0 gives every answer of GETHARM.
constexpr std::array<int, 7> modeScale(int key, int root) {
  const int lowest = fifthsPosition[static_cast<std::size_t>(key)];  // collection: lowest..lowest+6
  const int rootPosition = fifthsPosition[static_cast<std::size_t>(root)];
  std::array<int, 7> scale{};
  scale[0] = fifthsPitchClass[static_cast<std::size_t>(rootPosition)];
  for (std::size_t j = 1; j < 7; ++j) {
    int p = rootPosition + degreeFifths[j];
    if (p < lowest) p += 12;
    while (p > lowest + 6) p -= 7;
    if (p > 11) p -= 12;
    int note = fifthsPitchClass[static_cast<std::size_t>(p)];
    while (note < scale[j - 1]) note += 12;
    scale[j] = note;
  }
  return scale;
}

constexpr auto makeModeScales() {
  std::array<std::array<std::array<int, 7>, 12>, 12> scales{};
  for (int key = 0; key < 12; ++key)
    for (int root = 0; root < 12; ++root)
      scales[static_cast<std::size_t>(key)][static_cast<std::size_t>(root)] = modeScale(key, root);
  return scales;
}

constexpr auto kModeScales = makeModeScales();

}  // namespace

void getHarm(EffectMachine& m, int a, int d, int r) {
  if (!isPair(a) || !isVariableIndex(d) || !isVariableIndex(r)) return;
  const int key = truncToInt16(static_cast<double>(var(m, a)));
  int degree = truncToInt16(static_cast<double>(var(m, d)));
  if (key < 0 || key > 11) {
    var(m, r) = -1.0f;
    return;
  }
  // The marker's "- 1" in double, as all the arithmetic: in float, a marker
  // in (0, about 6e-8) would round to -1 and read as no root at all.
  const int root = truncToInt16(static_cast<double>(var(m, a + 1)) - 1.0);
  if (root < 0 || root > 11) {
    var(m, r) = -1.0f;
    return;
  }
  // Fold the degree into 1..7, one octave per seven degrees.
  int octave = 0;
  if (degree > 7) {
    const int k = (degree - 1) / 7;
    octave += 12 * k;
    degree -= 7 * k;
  } else if (degree < 1) {
    const int k = (7 - degree) / 7;
    octave -= 12 * k;
    degree += 7 * k;
  }
  const auto& scale = kModeScales[static_cast<std::size_t>(key)][static_cast<std::size_t>(root)];
  var(m, r) = static_cast<float>(scale[static_cast<std::size_t>(degree - 1)] + octave);
}

}  // namespace quavette::engine
