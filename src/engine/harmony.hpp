#pragma once
// The harmony instructions. Twelve running weights, one per position on the
// circle of fifths (F, C, G, D, A, E, B, F#, C#, G#, D#, A#), follow the played
// notes; a variable pair (v: the key, v + 1: the root marker, 0 = not set)
// holds what they favour. An index v for which v or v + 1 is not a variable
// makes CALCHARM, OLDHARM and INITHARM do nothing at all, weights included.
#include <array>
#include <cstdint>

#include "engine/effect.hpp"

namespace quavette::engine {

inline constexpr std::array<int, 12> fifthsPitchClass = {5, 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10};
inline constexpr std::array<int, 12> fifthsPosition = {1, 8, 3, 10, 5, 0, 7, 2, 9, 4, 11, 6};
inline constexpr std::array<int, 7> degreeFifths = {0, 2, 4, 6, 1, 3, 5};

void calcHarm(EffectMachine& m, int v);               // feeds the NOTE register
void oldHarm(EffectMachine& m, int v);                // halves the weights
void initHarm(EffectMachine& m, int v);               // forgets them
void getHarm(EffectMachine& m, int a, int d, int r);  // V[r] := degree V[d] of the mode at V[a]

}  // namespace quavette::engine
