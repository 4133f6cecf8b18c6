// Fuzzes the xpl compiler with whole sources: no crash and no hang on any
// input, at most 20 diagnostics each with a place, and every accepted source
// loads with the real loader without a message and runs through every entry
// point (the engine's run bound keeps each run finite).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "language/loader.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "xpl/xpl.hpp"

namespace {

class CountingHost final : public quavette::engine::EngineHost {
 public:
  void queueEvent(const quavette::engine::EventSlot&) override { ++events; }
  void drawEffect() override {}
  void drawCommandNote(int, std::string_view) override {}
  void runStopped(std::string_view) override {}
  long events = 0;
};

quavette::engine::EventSlot event(int time, int status, int data1, int data2) {
  return {time, static_cast<std::int16_t>(status), static_cast<std::int16_t>(data1),
          static_cast<std::int16_t>(data2), 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const quavette::xpl::CompileResult r = quavette::xpl::compile(source, "f.xpl", "f.mpl");
  if (!r.ok()) {
    if (r.diagnostics.size() > static_cast<std::size_t>(quavette::xpl::kMaxErrors)) std::abort();
    for (const auto& d : r.diagnostics)
      if (d.line < 1 || d.column < 1 || d.message.empty()) std::abort();
    return 0;
  }
  CountingHost host;
  quavette::ui::RecordingMessageBoxes boxes;
  auto engine = std::make_unique<quavette::engine::Engine>(host, 200'000);
  engine->resetEngine();
  if (!quavette::language::loadEffectText(*engine, "f.mpl", r.mpl, boxes) || !boxes.shown.empty())
    std::abort();  // an accepted source always loads
  engine->initEntry();
  engine->noteEntry(event(0, 0x90, 60, 100));
  engine->noteEntry(event(240, 0x80, 60, 0));
  engine->mapperEntry(event(10, 0xB0, 1, 64));
  engine->beatsEntry(1);
  const auto& program = engine->program;
  if (program.keyDefCount > 0) {
    engine->noteEntry(event(0, 0x92, program.keyDefs[0].note1, 100));
    engine->noteEntry(event(0, 0x92, program.keyDefs[0].note2, 100));
  }
  engine->noteEntry(event(480, 0x90, 64, 90));
  return 0;
}
