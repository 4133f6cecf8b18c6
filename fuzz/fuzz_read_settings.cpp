// The settings reader on arbitrary files: whatever the bytes, the read ends
// with two indices, each -1 or a valid index, reads no byte past the end, and
// the indices written back read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_file.hpp"
#include "shell/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The parser on the bytes as they are (no copy with a terminator)...
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const quavette::shell::DeviceIndices parsed = quavette::shell::parseSettings(bytes);
  if (parsed.input < -1 || parsed.output < -1) std::abort();
  // ...and the file reader, which must agree within its size limit.
  static const std::string path = quavette::fuzz::scratchPath("settings", ".set");
  if (!quavette::fuzz::writeScratch(path, data, size)) return 0;
  const quavette::shell::DeviceIndices read = quavette::shell::readSettings(path);
  if (size <= quavette::shell::kMaxSettingsBytes && !(read == parsed)) std::abort();
  // What is written reads back the same.
  if (!quavette::shell::writeSettings(parsed, path)) std::abort();
  if (!(quavette::shell::readSettings(path) == parsed)) std::abort();
  return 0;
}
