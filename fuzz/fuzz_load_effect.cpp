// Fuzzes the effect loader with whole files: write, load into a fresh engine
// and, when the load succeeds, drive the effect as the program would (INIT,
// notes, a key definition's command notes, a controller, beats). The engine's
// run bounds keep every run finite.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/engine.hpp"
#include "fuzz/scratch_file.hpp"
#include "language/loader.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "ui/message_box.hpp"

namespace {

class CountingHost final : public quavette::engine::EngineHost {
 public:
  void queueEvent(const quavette::engine::EventSlot&) override { ++events; }
  void drawEffect() override { ++draws; }
  void drawCommandNote(int, std::string_view) override { ++texts; }
  void runStopped(std::string_view) override { ++stops; }
  long events = 0;
  int draws = 0;
  int texts = 0;
  int stops = 0;
};

quavette::engine::EventSlot event(int time, int status, int data1, int data2) {
  return {time, static_cast<std::int16_t>(status), static_cast<std::int16_t>(data1),
          static_cast<std::int16_t>(data2), 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = quavette::fuzz::scratchPath("load-effect", ".mpl");
  if (!quavette::fuzz::writeScratch(path, data, size)) return 0;

  CountingHost host;
  quavette::ui::RecordingMessageBoxes boxes;
  // A run bound far below the program's keeps endless effects from taking
  // seconds each; every path to the bound is the same.
  auto engine = std::make_unique<quavette::engine::Engine>(host, 200'000);
  engine->resetEngine();
  const bool loaded = quavette::language::loadEffect(*engine, path, boxes);
  // Exactly one message for a failure, none for a success.
  if (boxes.shown.size() != (loaded ? 0u : 1u)) std::abort();
  if (!loaded) return 0;

  // Each run is finite but a run to the instruction bound is slow under the
  // sanitizers: once one run has been stopped, the input has shown what it can.
  const quavette::engine::EffectProgram& program = engine->program;
  quavette::engine::Engine& e = *engine;
  const auto stopped = [&host] { return host.stops > 0; };
  if (program.initLabel != -1) e.initEntry();
  if (!stopped()) e.noteEntry(event(10, 0x90, 60, 100));
  if (!stopped() && program.keyDefCount > 0) {
    const quavette::engine::KeyDef& def = program.keyDefs[0];
    e.commandNote(def.note1);
    e.commandNote(def.note2);
  }
  if (!stopped()) e.noteEntry(event(20, 0x80, 60, 64));
  if (!stopped() && program.mapperLabel != -1) e.mapperEntry(event(1, 0xB0, 1, 64));
  if (!stopped() && program.beatsLabel != -1) e.beatsEntry(3);
  // Velocity 0 on the command channel is a note, not a command note.
  if (!stopped()) e.noteEntry(event(30, 0x92, 61, 0));
  return 0;
}
