#pragma once
// Test support: the application object on a virtual kit, with a recording
// menu bar, surface and message boxes, and the program's message loop run by
// hand (pump) between the kit's clock steps.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/virtual/virtual_kit.hpp"
#include "shell/application.hpp"
#include "support/effect_fixture.hpp"
#include "support/recording_menus.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "ui/headless/recording_surface.hpp"

namespace quavette::testing {

class RecordingSettings final : public live::DeviceSettings {
 public:
  void writeSettings(std::int16_t in, std::int16_t out) override { written.push_back({in, out}); }
  std::vector<std::pair<int, int>> written;
};

struct LiveFixture {
  explicit LiveFixture(kit::VirtualMidiKit::Config config = {}) {
    auto owned = std::make_unique<kit::VirtualMidiKit>(std::move(config));
    kit = owned.get();
    app = std::make_unique<shell::Application>(boxes, &surface, std::move(owned));
  }

  void open(std::int16_t inputIndex = -1, std::int16_t outputIndex = -1) {
    app->openDevices(&menus, inputIndex, outputIndex, &settings);
  }
  // Loads an effect from source text through "&Open Effect...".
  bool load(const std::string& source) {
    TempFile file(source);
    return app->openEffect(file.path());
  }
  // Hands every waiting message to the application; the ids, in order.
  std::vector<std::uint32_t> pump() {
    std::vector<std::uint32_t> ids;
    while (auto m = app->messages().take()) {
      ids.push_back(m->id);
      app->handleKitMessage(*m);
    }
    return ids;
  }
  // Runs the clock tick by tick in steps of `step`, pumping after each, until
  // `done` holds or `limit` ticks have passed.
  template <typename Done>
  void runUntil(Done done, std::uint32_t limit, std::uint32_t step = 8) {
    for (std::uint32_t t = 0; t < limit && !done(); t += step) {
      kit->advanceTicks(step);
      pump();
    }
  }
  // The song buffer's events as (status, data1, data2).
  std::vector<std::vector<int>> song() const {
    std::vector<std::vector<int>> out;
    const auto& s = app->song();
    for (std::uint32_t i = 0; i < s.count; ++i)
      out.push_back({s[i].status, s[i].data1, s[i].data2});
    return out;
  }
  // What the output device received, as (tick, status, data1, data2).
  std::vector<std::vector<int>> sent(bool withClock = false) const {
    std::vector<std::vector<int>> out;
    for (const kit::MidiEvent& e : kit->sent())
      if (withClock || e.status != 0xF8)
        out.push_back({static_cast<int>(e.time), e.status, e.data1, e.data2});
    return out;
  }

  ui::RecordingMessageBoxes boxes;
  ui::RecordingSurface surface{550, 450};
  RecordingMenus menus;
  RecordingSettings settings;
  kit::VirtualMidiKit* kit = nullptr;  // owned by app
  std::unique_ptr<shell::Application> app;
};

}  // namespace quavette::testing
