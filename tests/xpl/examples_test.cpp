// Every shipped effect in both forms: examples/effects/NAME.mpl as written by
// hand and examples/xpl/NAME.xpl compiled. The compiled one loads with the
// real loader and answers exactly as the hand-written one does, offline over
// the shipped MIDI file and generated ones (through the program's own offline
// run), and driven through the engine with presets chosen, beats and other
// messages on the way. Each source has at most half the lines of its .mpl.
//
// Where the sources differ in their algorithm, they agree on what is played:
// harmonizer.xpl finds pitch classes with `mod` (a loop) where the .mpl folds
// by halving steps; both give the same class for every MIDI note and every
// offset of the shipped presets. metronome.xpl and arpeggio.xpl play a note's
// end with `play velocity = 0, at time + ...`, which restores TIME from a
// copy instead of subtracting again; the same for times below 2^24 ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shell/application.hpp"
#include "support/effect_fixture.hpp"
#include "support/midi_files.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "ui/headless/scripted_file_dialogs.hpp"
#include "xpl/xpl.hpp"

namespace quavette::xpl {
namespace {

using engine::EventSlot;

const char* const kExamples[] = {"arpeggio",   "cascade", "chords",   "echo",
                                 "harmonizer", "mapper",  "metronome"};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int lineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string mplPath(const std::string& name) {
  return std::string(QUAVETTE_SOURCE_DIR) + "/examples/effects/" + name + ".mpl";
}
std::string xplPath(const std::string& name) {
  return std::string(QUAVETTE_SOURCE_DIR) + "/examples/xpl/" + name + ".xpl";
}

// A generated take: notes on, off (as Note Off and as velocity 0), on
// channels 1, 2 and the command channel 3 (which chooses presets), key
// pressure, controllers 1 and 7, pitch bend and program changes.
std::vector<kit::MidiEvent> generatedTake(unsigned seed, int count) {
  std::mt19937 random(seed);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<kit::MidiEvent> events;
  std::vector<int> held;
  for (int i = 0; i < count; ++i) {
    const auto delta = static_cast<std::uint32_t>(pick(4) == 0 ? 0 : pick(300));
    const int channel = pick(10) == 0 ? 2 : pick(2);
    const int kind = pick(20);
    kit::MidiEvent e{delta, 0, 0, 0, 0};
    if (kind < 9 || held.empty()) {
      const int n = 24 + pick(90);
      held.push_back(n);
      e.status = static_cast<std::uint8_t>(0x90 + channel);
      e.data1 = static_cast<std::uint8_t>(n);
      e.data2 = static_cast<std::uint8_t>(1 + pick(127));
    } else if (kind < 16) {
      const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(held.size())));
      e.status = static_cast<std::uint8_t>((pick(2) == 0 ? 0x80 : 0x90) + channel);
      e.data1 = static_cast<std::uint8_t>(held[at]);
      e.data2 = e.status < 0x90 ? static_cast<std::uint8_t>(pick(64)) : 0;
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (kind == 16) {
      e.status = static_cast<std::uint8_t>(0xA0 + channel);
      e.data1 = static_cast<std::uint8_t>(held.back());
      e.data2 = static_cast<std::uint8_t>(pick(128));
    } else if (kind == 17) {
      e.status = static_cast<std::uint8_t>(0xB0 + channel);
      e.data1 = static_cast<std::uint8_t>(pick(2) == 0 ? 1 : 7);
      e.data2 = static_cast<std::uint8_t>(pick(128));
    } else if (kind == 18) {
      e.status = static_cast<std::uint8_t>(0xE0 + channel);
      e.data1 = static_cast<std::uint8_t>(pick(128));
      e.data2 = static_cast<std::uint8_t>(pick(128));
    } else {
      e.status = static_cast<std::uint8_t>(0xC0 + channel);
      e.data1 = static_cast<std::uint8_t>(pick(128));
    }
    events.push_back(e);
  }
  return events;
}

// The program's offline run of one effect over one MIDI file: the result.
std::vector<kit::MidiEvent> offlineRun(const std::string& effect, const std::string& midi) {
  ui::RecordingMessageBoxes boxes;
  shell::Application app(boxes, nullptr);
  app.openDevices(nullptr, -1, -1);
  EXPECT_TRUE(app.openEffect(effect))
      << effect << ": " << (boxes.shown.empty() ? "" : boxes.shown.back().text);
  ui::ScriptedFileDialogs dialogs;
  dialogs.answer(midi);
  EXPECT_TRUE(app.openMidi(dialogs)) << midi;
  EXPECT_TRUE(app.runEffectOnLoadedNotes().completed);
  return {app.song().events(), app.song().events() + app.song().count};
}

std::string describe(const std::vector<kit::MidiEvent>& events) {
  std::string out;
  for (const kit::MidiEvent& e : events)
    out += std::to_string(e.time) + ":" + std::to_string(e.status) + "," + std::to_string(e.data1) +
           "," + std::to_string(e.data2) + " ";
  return out;
}

TEST(XplExamples, EachCompiledExampleLoadsAndIsAtMostHalfAsLong) {
  for (const char* name : kExamples) {
    const std::string source = readFile(xplPath(name));
    const CompileResult r = compile(source, std::string(name) + ".xpl", std::string(name) + ".mpl");
    ASSERT_TRUE(r.ok()) << name << ": " << formatDiagnostic(name, r.diagnostics.front());
    testing::RecordingHost host;
    ui::RecordingMessageBoxes boxes;
    engine::Engine engine(host);
    engine.resetEngine();
    EXPECT_TRUE(language::loadEffectText(engine, name, r.mpl, boxes)) << name;
    EXPECT_TRUE(boxes.shown.empty()) << name;
    EXPECT_LE(2 * lineCount(source), lineCount(readFile(mplPath(name)))) << name;
  }
}

TEST(XplExamples, OfflineRunsGiveTheSameEvents) {
  testing::TempDir dir;
  std::vector<std::string> inputs = {std::string(QUAVETTE_SOURCE_DIR) +
                                     "/examples/midi/melody.mid"};
  for (unsigned seed : {1u, 2u, 3u}) {
    inputs.push_back(dir.file("take" + std::to_string(seed) + ".mid"));
    ASSERT_EQ(testing::writeEvents(inputs.back(), generatedTake(seed, 1500)), 0);
  }
  for (const char* name : kExamples) {
    for (const std::string& input : inputs) {
      const auto handWritten = offlineRun(mplPath(name), input);
      const auto compiled = offlineRun(xplPath(name), input);
      EXPECT_EQ(describe(handWritten), describe(compiled)) << name << " over " << input;
    }
  }
}

// One effect driven through the engine as the live path drives it.
class Driven {
 public:
  explicit Driven(const std::string& mplText) {
    engine.resetEngine();
    loaded = language::loadEffectText(engine, "effect", mplText, boxes);
    if (loaded && engine.program.initLabel != -1) engine.initEntry();
  }
  testing::RecordingHost host;
  ui::RecordingMessageBoxes boxes;
  engine::Engine engine{host};
  bool loaded = false;
};

TEST(XplExamples, PresetsBeatsAndOtherMessagesGiveTheSameEvents) {
  for (const char* name : kExamples) {
    Driven hand(readFile(mplPath(name)));
    Driven compiled(compile(readFile(xplPath(name)), "x.xpl", "x.mpl").mpl);
    ASSERT_TRUE(hand.loaded && compiled.loaded) << name;
    const engine::EffectProgram& p = hand.engine.program;
    ASSERT_EQ(p.keyDefCount, compiled.engine.program.keyDefCount) << name;
    std::mt19937 random(7);
    int time = 0;
    int beat = 0;
    const std::vector<kit::MidiEvent> take = generatedTake(11, 3000);
    for (std::size_t i = 0; i < take.size(); ++i) {
      const kit::MidiEvent& m = take[i];
      time += static_cast<int>(m.time);
      const EventSlot e{time, static_cast<std::int16_t>(m.status),
                        static_cast<std::int16_t>(m.data1), static_cast<std::int16_t>(m.data2), 0};
      for (Driven* d : {&hand, &compiled}) {
        if ((m.status & 0xE0) == 0x80) {
          d->engine.noteEntry(e);
        } else if (d->engine.program.mapperLabel != -1) {
          d->engine.mapperEntry(e);
        }
      }
      if (i % 40 == 0) {
        ++beat;
        for (Driven* d : {&hand, &compiled}) d->engine.beatsEntry(static_cast<std::int16_t>(beat));
      }
      if (i % 150 == 75 && p.keyDefCount > 0) {
        const engine::KeyDef& k = p.keyDefs[static_cast<std::size_t>(
            random() % static_cast<std::mt19937::result_type>(p.keyDefCount))];
        for (Driven* d : {&hand, &compiled}) {
          d->engine.noteEntry(testing::note(time, 0x92, 48 + k.note1, 100));
          d->engine.noteEntry(testing::note(time, 0x92, 60 + k.note2, 100));
        }
      }
    }
    ASSERT_FALSE(hand.host.queued.empty()) << name;
    for (std::size_t i = 0; i < std::min(hand.host.queued.size(), compiled.host.queued.size());
         ++i) {
      const EventSlot& a = hand.host.queued[i];
      const EventSlot& b = compiled.host.queued[i];
      ASSERT_TRUE(a.time == b.time && a.status == b.status && a.data1 == b.data1 &&
                  a.data2 == b.data2 && a.data3 == b.data3)
          << name << ": event " << i << " differs: " << a.time << ":" << a.status << "," << a.data1
          << "," << a.data2 << " against " << b.time << ":" << b.status << "," << b.data1 << ","
          << b.data2;
    }
    ASSERT_EQ(hand.host.queued.size(), compiled.host.queued.size()) << name;
    // What the window shows matches too, but for the names the extended
    // language spells without dashes and the settings it cannot call Beat.
    EXPECT_EQ(hand.engine.program.descriptionCount, compiled.engine.program.descriptionCount)
        << name;
  }
}

}  // namespace
}  // namespace quavette::xpl
