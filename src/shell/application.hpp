#pragma once
// The application object: owns the single instances of the program (the engine
// with its effect, and, as the program grows, the live path, the song buffer
// and the kit) and wires the engine's host interface to them. main() owns one;
// every test can build a fresh one. Nothing here is a global.
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "ui/drawing.hpp"
#include "ui/message_box.hpp"

namespace quavette::shell {

class Application final : public engine::EngineHost {
 public:
  // surface may be null: nothing is drawn (the command-line front ends).
  Application(ui::MessageBoxes& boxes, ui::Surface* surface);
  ~Application() override;

  engine::Engine& engine() { return *engine_; }
  const engine::Engine& engine() const { return *engine_; }

  // The effect load of "&Open Effect..." once a file was chosen: clear the
  // effect area, reset the engine, load, draw, and run INIT after a success.
  // Returns true when the effect loaded.
  bool openEffect(std::string_view path);

  // The path of the effect file, shown in the title box; empty: nothing drawn.
  std::string effectFileName;

  // EngineHost
  void queueEvent(const engine::EventSlot& event) override;
  void drawEffect() override;
  void drawCommandNoteText(int x, int y, std::string_view text) override;
  void runStopped(std::string_view message) override;

 private:
  ui::MessageBoxes* boxes_;
  ui::Surface* surface_;
  std::unique_ptr<engine::Engine> engine_;
};

}  // namespace quavette::shell
