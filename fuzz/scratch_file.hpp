#pragma once
// The fuzz targets whose parsers read files: each input is written to one
// scratch file per process, under $TMPDIR or /tmp, which the parser then opens.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quavette::fuzz {

// The scratch path for this process, ending in `suffix` (".mid").
inline std::string scratchPath(const char* name, const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/quavette-fuzz-" + name + "-" +
         std::to_string(::getpid()) + suffix;
}

// Writes the input to path; false when it could not be written whole.
inline bool writeScratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

}  // namespace quavette::fuzz
