#pragma once
// Helpers for the song and transport tests: a scratch folder, byte images of
// MIDI files, and files written through the kit's writer.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/midi_event.hpp"
#include "kit/smf.hpp"

namespace quavette::transport::testing {

using Bytes = std::string;

inline Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

inline Bytes chunk(const char* type, const Bytes& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return Bytes(type, 4) +
         bytes({static_cast<int>(n >> 24), static_cast<int>(n >> 16 & 0xFF),
                static_cast<int>(n >> 8 & 0xFF), static_cast<int>(n & 0xFF)}) +
         body;
}

inline Bytes header(int format, int tracks, int division) {
  return chunk("MThd", bytes({0, format, 0, tracks, division >> 8, division & 0xFF}));
}

inline const Bytes kEndOfTrack = bytes({0x00, 0xFF, 0x2F, 0x00});

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quavette-transport-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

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

// Writes events as a format-0 file through the kit's writer.
inline void writeEvents(const std::string& path, const std::vector<kit::MidiEvent>& events) {
  kit::SmfFiles files;
  kit::SmfHandle handle = 0;
  std::uint16_t format = 0;
  files.OPENSMF(&handle, path.c_str(), &format, 'w');
  files.WRITESMF(handle, 0, events.data(), static_cast<std::uint32_t>(events.size()));
  files.CLOSESMF(&handle);
}

// Every event of the file's track (as the program reads it), in windows.
inline std::vector<kit::MidiEvent> readEvents(const std::string& path) {
  kit::SmfFiles files;
  kit::SmfHandle handle = 0;
  std::uint16_t track = 0;
  std::vector<kit::MidiEvent> all;
  if (files.OPENSMF(&handle, path.c_str(), &track, 'r') < 0) return all;
  std::vector<kit::MidiEvent> window(4096);
  for (std::uint32_t n; (n = files.READSMF(handle, track, window.data(), 4096)) != 0;)
    all.insert(all.end(), window.begin(), window.begin() + n);
  files.CLOSESMF(&handle);
  return all;
}

inline kit::MidiEvent noteOn(std::uint32_t delta, int note, int velocity = 100, int channel = 0) {
  return {delta, static_cast<std::uint8_t>(0x90 + channel), static_cast<std::uint8_t>(note),
          static_cast<std::uint8_t>(velocity), 0};
}

}  // namespace quavette::transport::testing
