// Fuzzes the SMF reader with whole files: open, read windows of the track
// that the format names (with suspend and re-open between them, as the
// program does) until a read returns 0, then close.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/scratch_file.hpp"
#include "kit/smf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = quavette::fuzz::scratchPath("read-smf", ".mid");
  if (!quavette::fuzz::writeScratch(path, data, size)) return 0;

  quavette::kit::SmfFiles files;
  quavette::kit::SmfHandle handle = 0;
  std::uint16_t track = 0;
  if (files.OPENSMF(&handle, path.c_str(), &track, 'r') >= 0) {
    (void)files.GETSMFRESOLUTION(handle);
    // A small window makes records straddle window edges.
    std::vector<quavette::kit::MidiEvent> window(7);
    const std::uint32_t max = size > 0 ? 1u + data[0] % 7u : 7u;
    for (std::size_t reads = 0; reads <= size + 1; ++reads) {
      files.SUSPENDSMF(handle);
      if (files.OPENSMF(&handle, nullptr, &track, 'r') < 0) break;
      if (files.READSMF(handle, track, window.data(), max) == 0) break;
      if (reads == 2) files.REWINDSMF(handle);
    }
    files.CLOSESMF(&handle);
  }
  ::unlink(path.c_str());
  return 0;
}
