// Compile speed of the xpl compiler on 10,000-line sources (the goal: under
// 100 ms each). Statements: ten thousand lines of handlers, blocks and
// expressions, far beyond an effect file's 800 instructions, so the whole
// source is compiled and the limit reported once. Accepted: a source of the
// same length that compiles, its lines mostly declarations, comments and
// presets around some hundred statements.
#include <benchmark/benchmark.h>

#include <string>

#include "xpl/xpl.hpp"

namespace {

constexpr int kLines = 10'000;

std::string statements() {
  std::string s = "var a, b, c\narray m[128]\nsetting Level\n";
  int lines = 3;
  int handler = 0;
  while (lines < kLines - 12) {
    s += "proc p" + std::to_string(handler++) + "\n";
    for (int i = 0; i < 40 && lines < kLines - 12; ++i, lines += 5) {
      s += "  a = (note + " + std::to_string(i) + ") * level - b / 2\n";
      s += "  if a > 64 and velocity < 100 or not (b == 3)\n";
      s += "    m[note mod 128] = a\n";
      s += "  end\n";
      s += "  play note = note + 7, at time + 240\n";
    }
    s += "end\n";
    ++lines;
  }
  s += "on note\n  play\nend\n";
  while (++lines <= kLines) s += "# filler\n";
  return s;
}

std::string accepted() {
  std::string s = "description\n  A long source.\nend\n";
  int lines = 3;
  for (int i = 0; i < 3000; ++i, ++lines) s += "var v" + std::to_string(i) + "\n";
  s += "setting Level\n";
  ++lines;
  s += "on note\n";
  ++lines;
  for (int i = 0; i < 60; ++i, lines += 4) {
    s += "  v" + std::to_string(i) + " = note * level + v" + std::to_string(i + 1) + "\n";
    s += "  if v" + std::to_string(i) + " > 64 then play\n";
    s += "  # a comment between the statements\n\n";
  }
  s += "end\n";
  ++lines;
  static const char* kNotes[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  for (int i = 0; i < 90; ++i, ++lines)
    s += std::string("preset ") + kNotes[i / 11] + " " + kNotes[(i / 11 + 1 + i % 11) % 12] +
         " \"P" + std::to_string(i) + "\" level = " + std::to_string(i) + "\n";
  while (lines++ < kLines) s += "# filler comment, as a long source has them\n";
  return s;
}

void compileBench(benchmark::State& state, const std::string& source, bool expectOk) {
  for (auto _ : state) {
    const quavette::xpl::CompileResult r = quavette::xpl::compile(source, "b.xpl", "b.mpl");
    if (r.ok() != expectOk) state.SkipWithError("unexpected compile result");
    benchmark::DoNotOptimize(r.mpl.data());
  }
  state.counters["lines/s"] =
      benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CompileStatements(benchmark::State& state) {
  static const std::string source = statements();
  compileBench(state, source, false);
}
BENCHMARK(BM_CompileStatements)->Unit(benchmark::kMillisecond);

void BM_CompileAccepted(benchmark::State& state) {
  static const std::string source = accepted();
  compileBench(state, source, true);
}
BENCHMARK(BM_CompileAccepted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
