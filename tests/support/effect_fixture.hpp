#pragma once
// Test support: an engine with a host that records what the engine hands out,
// and loading of effect sources given as text.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "language/effect_display.hpp"
#include "language/loader.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "ui/message_box.hpp"

namespace quavette::testing {

class RecordingHost final : public engine::EngineHost {
 public:
  void queueEvent(const engine::EventSlot& event) override { queued.push_back(event); }
  void drawEffect() override { ++draws; }
  // Recorded as "x:text", x the left edge the display gives the field.
  void drawCommandNote(int field, std::string_view text) override {
    texts.push_back(std::to_string(language::kCommandNoteX[field == 0 ? 0 : 1]) + ":" +
                    std::string(text));
  }
  void runStopped(std::string_view message) override { stops.emplace_back(message); }

  std::vector<engine::EventSlot> queued;
  std::vector<std::string> texts;
  std::vector<std::string> stops;
  int draws = 0;
};

// A file in a fresh temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& content, const std::string& name = "effect.mpl") {
    char dir[] = "/tmp/quavette-test-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    dir_ = dir;
    path_ = dir_ + "/" + name;
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string path_;
};

struct EffectFixture {
  RecordingHost host;
  ui::RecordingMessageBoxes boxes;
  std::unique_ptr<engine::Engine> engine = std::make_unique<engine::Engine>(host);

  // Loads source (line 1 is the caller's: usually a comment). True on success.
  bool load(const std::string& source) {
    TempFile file(source);
    engine->resetEngine();
    return language::loadEffect(*engine, file.path(), boxes);
  }
  // The text of the only message box shown, or "" when none was.
  std::string message() const { return boxes.shown.empty() ? "" : boxes.shown.back().text; }

  engine::EffectMachine& m() { return engine->machine; }
  engine::EffectProgram& p() { return engine->program; }
  float& var(int i) { return engine->machine.variables[static_cast<std::size_t>(i)]; }
};

inline engine::EventSlot note(int time, int status, int data1, int data2) {
  return {time, static_cast<std::int16_t>(status), static_cast<std::int16_t>(data1),
          static_cast<std::int16_t>(data2), 0};
}

}  // namespace quavette::testing
