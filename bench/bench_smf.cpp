// SMF codec throughput in bytes of file per second: writing a large generated
// stream with one WRITESMF call, and reading it back in windows of 32768
// events with suspend and re-open between them, as the program does.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/smf.hpp"

namespace {

using quavette::kit::MidiEvent;
using quavette::kit::SmfFiles;
using quavette::kit::SmfHandle;

constexpr std::uint32_t kEvents = 8'000'000;
constexpr std::uint32_t kWindow = 32768;

// Notes and controllers in runs of one status, a tempo change and a short
// sysex now and then: the mix a recorded take holds.
std::vector<MidiEvent> makeStream() {
  std::vector<MidiEvent> out;
  out.reserve(kEvents);
  std::uint32_t state = 12345;
  std::uint8_t status = 0x90;
  // A sysex adds six events at once, so the vector can end up to five past kEvents; both
  // benchmarks pass kEvents as the count, so the surplus is not written.
  while (out.size() < kEvents) {
    // The fixed seed and the wrap at 32 bits give the same stream on every run, which keeps
    // results comparable.
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are dropped
    // before the remainders are taken.
    const std::uint32_t r = state >> 8;
    if (r % 500 == 0) {
      // The bytes 07 A1 20 make 500000 microseconds per quarter note, 120 beats per minute.
      out.push_back(MidiEvent{r % 50, 0, 0x07, 0xA1, 0x20});
      continue;
    }
    if (r % 701 == 0) {
      // One event per sysex byte, F0 and F7 included, all with status 0xF0 and no time between
      // them.
      for (int b : {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7})
        out.push_back(MidiEvent{0, 0xF0, static_cast<std::uint8_t>(b), 0, 0});
      continue;
    }
    // The status holds until r is a multiple of 13, then follows the low bit: r = 13 gives 0xB0, r
    // = 26 gives 0x90.
    if (r % 13 == 0) status = (r & 1) != 0 ? 0xB0 : 0x90;
    out.push_back(MidiEvent{r % 120, status, static_cast<std::uint8_t>((r >> 3) & 0x7F),
                            static_cast<std::uint8_t>((r >> 11) & 0x7F), 0});
  }
  return out;
}

std::string benchPath() {
  const char* dir = std::getenv("TMPDIR");
  // The process id keeps benchmarks running at the same time off each other's file.
  return std::string(dir != nullptr ? dir : "/tmp") + "/quavette-bench-smf-" +
         std::to_string(::getpid()) + ".mid";
}

std::int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

void BM_SmfWrite(benchmark::State& state) {
  const std::vector<MidiEvent> stream = makeStream();
  const std::string path = benchPath();
  SmfFiles files;
  for (auto _ : state) {
    SmfHandle handle = 0;
    std::uint16_t format = 0;
    if (files.OPENSMF(&handle, path.c_str(), &format, 'w') != 0) {
      state.SkipWithError("cannot create the file");
      break;
    }
    files.WRITESMF(handle, 0, stream.data(), kEvents);
    // The timed span includes the close, and its result decides whether the write counts as done.
    if (files.CLOSESMF(&handle) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
  // Each pass writes the same stream, so the size of the last file stands for all of them.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * fileSize(path));
  state.counters["file_MB"] = static_cast<double>(fileSize(path)) / 1e6;
  ::unlink(path.c_str());
}

void BM_SmfRead(benchmark::State& state) {
  const std::vector<MidiEvent> stream = makeStream();
  const std::string path = benchPath();
  SmfFiles files;
  {
    SmfHandle handle = 0;
    std::uint16_t format = 0;
    files.OPENSMF(&handle, path.c_str(), &format, 'w');
    files.WRITESMF(handle, 0, stream.data(), kEvents);
    if (files.CLOSESMF(&handle) != 0) {
      state.SkipWithError("cannot write the input file");
      return;
    }
  }
  std::vector<MidiEvent> window(kWindow);
  std::uint64_t events = 0;
  for (auto _ : state) {
    SmfHandle handle = 0;
    std::uint16_t track = 0;
    files.OPENSMF(&handle, path.c_str(), &track, 'r');
    // Suspended at once, so that every window, the first included, starts with a re-open.
    files.SUSPENDSMF(handle);
    for (;;) {
      // A null path with the existing handle re-opens the suspended file.
      files.OPENSMF(&handle, nullptr, &track, 'r');
      const std::uint32_t n = files.READSMF(handle, track, window.data(), kWindow);
      files.SUSPENDSMF(handle);
      // Tested after the suspend, so the handle is suspended when it is closed. With full windows,
      // 8,000,000 events take 245 reads and an empty one.
      if (n == 0) break;
      events += n;
    }
    benchmark::DoNotOptimize(window.data());
    files.CLOSESMF(&handle);
  }
  // Checked outside the timed loop, over all passes together; the sum needs 64 bits, as 537 passes
  // exceed 32.
  if (events != static_cast<std::uint64_t>(state.iterations()) * kEvents)
    state.SkipWithError("read back a different number of events");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * fileSize(path));
  state.counters["file_MB"] = static_cast<double>(fileSize(path)) / 1e6;
  ::unlink(path.c_str());
}

// Wall-clock time, because waits for the disk do not show in CPU time.
BENCHMARK(BM_SmfWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmfRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
