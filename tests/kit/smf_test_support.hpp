#pragma once
// Helpers shared by the SMF codec tests: a scratch folder, byte images of
// files, and whole-file read and write through SmfFiles.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/midi_event.hpp"
#include "kit/smf.hpp"

namespace quavette::kit::testing {

using Bytes = std::string;

inline Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

inline Bytes be32(std::uint32_t v) {
  return bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
                static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
}

inline Bytes chunk(const char* type, const Bytes& body) {
  return Bytes(type, 4) + be32(static_cast<std::uint32_t>(body.size())) + body;
}

inline Bytes header(int format, int tracks, int division) {
  return chunk("MThd", bytes({format >> 8, format & 0xFF, tracks >> 8, tracks & 0xFF,
                              (division >> 8) & 0xFF, division & 0xFF}));
}

inline Bytes endOfTrack() {
  return bytes({0x00, 0xFF, 0x2F, 0x00});
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quavette-smf-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void writeBytes(const std::string& path, const Bytes& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Bytes();
  Bytes out(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  return out;
}

// Writes events as a new file in one WRITESMF call; CLOSESMF's result.
inline int writeEvents(const std::string& path, const std::vector<MidiEvent>& events) {
  SmfFiles files;
  SmfHandle handle = 0;
  std::uint16_t format = 0;
  if (files.OPENSMF(&handle, path.c_str(), &format, 'w') != 0) return -2;
  files.WRITESMF(handle, 0, events.data(), static_cast<std::uint32_t>(events.size()));
  return files.CLOSESMF(&handle);
}

// Reads the track that OPENSMF's format names, the way the program does:
// windows of `window` events, the file suspended and re-opened between them.
inline std::vector<MidiEvent> readEvents(const std::string& path, std::uint32_t window = 32768) {
  SmfFiles files;
  SmfHandle handle = 0;
  std::uint16_t track = 0;
  std::vector<MidiEvent> all;
  if (files.OPENSMF(&handle, path.c_str(), &track, 'r') < 0) return all;
  files.SUSPENDSMF(handle);
  std::vector<MidiEvent> buffer(window);
  for (;;) {
    if (files.OPENSMF(&handle, nullptr, &track, 'r') < 0) break;
    const std::uint32_t n = files.READSMF(handle, track, buffer.data(), window);
    files.SUSPENDSMF(handle);
    if (n == 0) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + n);
  }
  files.CLOSESMF(&handle);
  return all;
}

// A stream of the kinds of events the program stores, in the form a reader
// yields back: channel messages in runs of one status, tempo changes and sysex.
inline std::vector<MidiEvent> generatedStream(std::uint32_t count, std::uint32_t seed) {
  std::vector<MidiEvent> out;
  out.reserve(count);
  std::uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  static constexpr std::uint8_t kStatuses[] = {0x90, 0x80, 0xB3, 0xC5, 0xD1, 0xE0, 0xAF, 0x9F};
  std::uint8_t status = 0x90;
  while (out.size() < count) {
    const std::uint32_t r = next();
    const std::uint32_t delta = (r % 7 == 0) ? r % 200000 : r % 120;
    if (r % 97 == 0 && out.size() + 6 <= count) {
      out.push_back(MidiEvent{delta, kSysexStatus, 0xF0, 0, 0});
      for (int b : {0x43, 0x10, static_cast<int>(r & 0x7F), 0xF7})
        out.push_back(MidiEvent{0, kSysexStatus, static_cast<std::uint8_t>(b), 0, 0});
      continue;
    }
    if (r % 89 == 0) {
      out.push_back(MidiEvent{delta, kTempoStatus, static_cast<std::uint8_t>(r >> 16),
                              static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r)});
      continue;
    }
    if (r % 11 == 0) status = kStatuses[(r >> 4) % 8];
    const bool two = (status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0;
    out.push_back(MidiEvent{delta, status, static_cast<std::uint8_t>((r >> 3) & 0x7F),
                            static_cast<std::uint8_t>(two ? (r >> 10) & 0x7F : 0), 0});
  }
  return out;
}

}  // namespace quavette::kit::testing
