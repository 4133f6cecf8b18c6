// "Run Effect on loaded Notes" through the application's own objects: the
// order of the merged result, the routing of events, the progress bar, the
// Run Status box and the loaded file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/application.hpp"
#include "transport/midi_commands.hpp"
#include "transport_support.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "ui/headless/recording_surface.hpp"
#include "ui/headless/scripted_file_dialogs.hpp"
#include "ui/message_box.hpp"

namespace quavette::transport {
namespace {

using namespace testing;
using kit::MidiEvent;

std::string fixture(const char* name) {
  return std::string(QUAVETTE_TRANSPORT_FIXTURES) + "/" + name;
}

struct Offline {
  ui::RecordingMessageBoxes boxes;
  ui::RecordingSurface surface{1000, 600};
  shell::Application app{boxes, &surface};
  TempDir dir;

  explicit Offline(const char* effect) {
    if (!app.openEffect(fixture(effect)))
      ADD_FAILURE() << effect << ": " << boxes.shown.back().text;
    boxes.shown.clear();
  }
  void fill(const std::vector<MidiEvent>& events) {
    for (std::uint32_t i = 0; i < events.size(); ++i) app.song().events()[i] = events[i];
    app.song().count = static_cast<std::uint32_t>(events.size());
  }
  std::vector<MidiEvent> content() {
    return {app.song().events(), app.song().events() + app.song().count};
  }
  void load(const std::vector<MidiEvent>& events) {
    const std::string path = dir.file("source.mid");
    writeEvents(path, events);
    ui::ScriptedFileDialogs dialogs;
    dialogs.answer(path);
    ASSERT_TRUE(app.openMidi(dialogs));
  }
  std::string status() const { return boxes.shown.empty() ? "" : boxes.shown.back().text; }
};

std::string statusText(unsigned initial, unsigned total) {
  return "Initial Midi Events number : " + std::to_string(initial) +
         "\nTotal Midi Events after run : " + std::to_string(total);
}

MidiEvent ev(std::uint32_t delta, int status, int data1, int data2 = 64) {
  return {delta, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
          static_cast<std::uint8_t>(data2), 0};
}

TEST(OfflineRun, MergesOutputAndInputInTimeOrder) {
  const std::vector<MidiEvent> source = {ev(0, 0x90, 60), ev(480, 0x90, 62)};
  const struct {
    std::int16_t saveInput;
    std::vector<MidiEvent> result;
  } cases[] = {
      // Outputs already due are stored before the next input note; the rest
      // leave with the final flush.
      {1,
       {ev(0, 0x90, 60), ev(0, 0x90, 60), ev(240, 0x90, 72), ev(240, 0x90, 62), ev(0, 0x90, 62),
        ev(240, 0x90, 74)}},
      {0, {ev(0, 0x90, 60), ev(240, 0x90, 72), ev(240, 0x90, 62), ev(240, 0x90, 74)}},
  };
  for (const auto& c : cases) {
    Offline f("octave_echo.mpl");
    f.app.engine().machine.saveInput = c.saveInput;
    f.fill(source);
    const OfflineRunResult r = f.app.runEffectOnLoadedNotes();
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(f.content(), c.result) << "saveInput " << c.saveInput;
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, "Run Status");
    EXPECT_EQ(f.boxes.shown[0].icon, ui::Icon::Information);
    EXPECT_EQ(f.status(), statusText(2, unsigned(c.result.size())));
    EXPECT_EQ(f.app.livePath().currentTime, 480u);
    EXPECT_EQ(f.app.livePath().lookAhead, 20u);
  }
}

TEST(OfflineRun, RoutesNotesToMainAndTheRestToTheMapper) {
  const struct {
    int status;
    int mark;  // 1: MAIN ran, 2: MAPPER ran
  } cases[] = {{0x80, 1}, {0x90, 1}, {0x9F, 1}, {0xA0, 1}, {0xA1, 2},
               {0xB0, 2}, {0xE5, 2}, {0xF0, 2}, {0x00, 2}};
  for (const auto& c : cases) {
    Offline f("route_marks.mpl");
    f.fill({ev(10, 0x90, 60), ev(20, c.status, 60)});
    f.app.runEffectOnLoadedNotes();
    ASSERT_EQ(f.app.song().count, 2u) << c.status;
    EXPECT_EQ(f.app.song()[0], ev(10, 0x90, 1, 1)) << c.status;
    EXPECT_EQ(f.app.song()[1].data1, c.mark) << c.status;
    // MAIN sees the absolute time (30), the MAPPER the event's delta (20):
    // stored 20 or 10 ticks after the first output, at 10.
    EXPECT_EQ(f.app.song()[1].time, c.mark == 1 ? 20u : 10u) << c.status;
  }
}

TEST(OfflineRun, WithoutAMapperOtherEventsAreDropped) {
  Offline f("notes_only.mpl");
  f.fill({ev(0, 0xB0, 7, 100), ev(10, 0xB0, 10, 64), ev(10, 0xC0, 5, 0)});
  f.app.runEffectOnLoadedNotes();
  EXPECT_EQ(f.app.song().count, 0u);
  EXPECT_EQ(f.status(), statusText(3, 0));
}

TEST(OfflineRun, InitOutputsBeyondTheFinalLookAheadStayQueued) {
  Offline f("init_late.mpl");
  f.app.runEffectOnLoadedNotes();
  EXPECT_EQ(f.status(), statusText(0, 1));  // 100000 is kept, 100001 is not
  EXPECT_EQ(f.content(), (std::vector<MidiEvent>{ev(100000, 0x90, 60, 100)}));
  EXPECT_FALSE(f.app.outputQueue().empty());
}

// Open Effect runs INIT, and so does the run: the result holds INIT's events
// once, in every order of commands that leaves earlier output pending.
TEST(OfflineRun, InitEventsComeOutOnce) {
  const std::vector<MidiEvent> source = {ev(0, 0x90, 60), ev(480, 0x80, 60, 0)};
  const std::vector<MidiEvent> once = {ev(0, 0xC0, 5, 0), ev(0, 0x90, 36, 90), ev(0, 0x90, 60),
                                       ev(480, 0x80, 60, 0)};
  const struct {
    const char* name;
    int runs;        // runs over the same source, each from a fresh fill
    bool saveInput;  // the notes are in the result too
    std::vector<MidiEvent> result;
  } cases[] = {
      {"after Open Effect", 1, false, {ev(0, 0xC0, 5, 0), ev(0, 0x90, 36, 90)}},
      {"after Open Effect, input kept", 1, true, once},
      {"second run", 2, true, once},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Offline f("init_program.mpl");
    if (c.saveInput) f.app.startSavingInput();
    for (int r = 0; r < c.runs; ++r) {
      f.fill(source);
      f.app.runEffectOnLoadedNotes();
    }
    EXPECT_EQ(f.content(), c.result);
  }
}

TEST(OfflineRun, ProgressBarAtMostOncePerPercent) {
  Offline f("notes_only.mpl");
  f.fill({ev(0, 0x90, 60), ev(1, 0x90, 61), ev(1, 0x90, 62)});
  f.surface.calls.clear();
  f.app.runEffectOnLoadedNotes();
  const std::vector<std::string> outline = {"line 200 500 800 500", "line 800 500 800 550",
                                            "line 800 550 200 550"};
  // The bar's calls, apart from the effect display drawn before and after.
  std::vector<std::string> bar;
  for (const std::string& call : f.surface.calls)
    if (call.rfind("rect 200 500", 0) == 0 ||
        std::find(outline.begin(), outline.end(), call) != outline.end())
      bar.push_back(call);
  std::vector<std::string> expected;
  for (const char* fill : {"350", "500", "649", "800"}) {
    expected.push_back("rect 200 500 800 550 white");
    expected.push_back(std::string("rect 200 500 ") + fill + " 550 red");
    expected.insert(expected.end(), outline.begin(), outline.end());
  }
  EXPECT_EQ(bar, expected);

  // A longer run redraws the bar once per whole percent, not per event.
  Offline g("notes_only.mpl");
  std::vector<MidiEvent> many(250, ev(1, 0x90, 60));
  g.fill(many);
  g.surface.calls.clear();
  g.app.runEffectOnLoadedNotes();
  int reds = 0;
  for (const std::string& call : g.surface.calls)
    if (call.size() > 4 && call.compare(call.size() - 4, 4, " red") == 0) ++reds;
  EXPECT_EQ(reds, 100 + 1);  // 100 percents and the full bar
}

TEST(OfflineRun, ReadsTheLoadedFileAndClosesIt) {
  Offline f("notes_only.mpl");
  std::vector<MidiEvent> source;
  for (std::uint32_t i = 0; i < f.app.song().capacity + 5; ++i)
    source.push_back(ev(1, 0x90, 1 + int(i % 100)));
  f.load(source);
  f.fill({ev(0, 0x90, 99)});  // the buffer's content is replaced by the file's
  const OfflineRunResult r = f.app.runEffectOnLoadedNotes();
  EXPECT_EQ(r.initial, f.app.song().capacity);  // only the first window
  // A result longer than the buffer keeps overwriting the last slot.
  EXPECT_EQ(r.total, f.app.song().capacity - 1);
  EXPECT_EQ(f.app.song().loadedFile, 0u);
  EXPECT_EQ(f.app.song().playCursor, 0u);
  EXPECT_EQ(f.app.song()[0], ev(1, 0x90, 1));

  // A second run works on the first one's result.
  f.boxes.shown.clear();
  f.app.runEffectOnLoadedNotes();
  EXPECT_EQ(f.status(), statusText(f.app.song().capacity - 1, f.app.song().capacity - 1));
}

TEST(OfflineRun, OpeningAnEffectEndsTheUseOfTheLoadedFile) {
  Offline f("notes_only.mpl");
  f.load({ev(0, 0x90, 60)});
  ASSERT_NE(f.app.song().loadedFile, 0u);
  f.fill({ev(5, 0x90, 61)});
  ASSERT_TRUE(f.app.openEffect(fixture("notes_only.mpl")));
  EXPECT_EQ(f.app.song().loadedFile, 0u);
  f.app.runEffectOnLoadedNotes();  // runs over the buffer, not the file
  EXPECT_EQ(f.status(), statusText(1, 1));
}

TEST(OfflineRun, UnreadableLoadedFileEndsTheRunSilently) {
  Offline f("notes_only.mpl");
  f.load({ev(0, 0x90, 60)});
  std::filesystem::remove(f.dir.file("source.mid"));
  f.fill({ev(5, 0x90, 61)});
  const OfflineRunResult r = f.app.runEffectOnLoadedNotes();
  EXPECT_FALSE(r.completed);
  EXPECT_TRUE(f.boxes.shown.empty());
  EXPECT_EQ(f.content(), std::vector<MidiEvent>{ev(5, 0x90, 61)});
}

}  // namespace
}  // namespace quavette::transport
