#pragma once
// Test support for MIDI files: a scratch folder, byte images of files, and
// whole-file writes and reads through the kit's SmfFiles.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/midi_event.hpp"
#include "kit/smf.hpp"

namespace quavette::testing {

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

// A fresh folder under the system's temporary folder, removed with the object
// (permissions restored first, for tests that take them away).
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quavette-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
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

// Writes events as a new file in one WRITESMF call; CLOSESMF's result, or -2
// when the file could not be opened.
inline int writeEvents(const std::string& path, const std::vector<kit::MidiEvent>& events) {
  kit::SmfFiles files;
  kit::SmfHandle handle = 0;
  std::uint16_t format = 0;
  if (files.OPENSMF(&handle, path.c_str(), &format, 'w') != 0) return -2;
  files.WRITESMF(handle, 0, events.data(), static_cast<std::uint32_t>(events.size()));
  return files.CLOSESMF(&handle);
}

// Reads the track that OPENSMF's format names, the way the program does:
// windows of `window` events, the file suspended and re-opened between them.
inline std::vector<kit::MidiEvent> readEvents(const std::string& path,
                                              std::uint32_t window = 32768) {
  kit::SmfFiles files;
  kit::SmfHandle handle = 0;
  std::uint16_t track = 0;
  std::vector<kit::MidiEvent> all;
  if (files.OPENSMF(&handle, path.c_str(), &track, 'r') < 0) return all;
  files.SUSPENDSMF(handle);
  std::vector<kit::MidiEvent> buffer(window);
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

}  // namespace quavette::testing
