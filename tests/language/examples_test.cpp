// The example effects of examples/effects: each loads without a message and,
// driven through the engine as the live path drives it, sounds as its
// description says.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/smf.hpp"
#include "support/effect_fixture.hpp"
#include "ui/headless/recording_message_boxes.hpp"

namespace quavette::language {
namespace {

using engine::EventSlot;
using testing::note;

constexpr int kCommandStatus = 0x92;  // Note On on the command channel 3

EventSlot event(int time, int status, int data1, int data2) {
  return note(time, status, data1, data2);
}

std::string examplePath(const std::string& name) {
  return std::string(QUAVETTE_EXAMPLES_DIR) + "/" + name;
}

// An example opened as the Open Effect command opens it: reset, load, INIT.
class Example {
 public:
  explicit Example(const std::string& name) {
    engine.resetEngine();
    loaded = loadEffect(engine, examplePath(name), boxes);
    if (loaded && engine.program.initLabel != -1) engine.initEntry();
    host.queued.clear();
  }

  std::vector<EventSlot> play(const EventSlot& e) {
    host.queued.clear();
    engine.noteEntry(e);
    return host.queued;
  }
  std::vector<EventSlot> map(const EventSlot& e) {
    host.queued.clear();
    engine.mapperEntry(e);
    return host.queued;
  }
  std::vector<EventSlot> beat(int n) {
    host.queued.clear();
    engine.beatsEntry(static_cast<std::int16_t>(n));
    return host.queued;
  }
  // Two command notes select the key definition of their pitch classes.
  void select(int note1, int note2) {
    engine.noteEntry(event(0, kCommandStatus, note1, 100));
    engine.noteEntry(event(0, kCommandStatus, note2, 100));
  }

  testing::RecordingHost host;
  ui::RecordingMessageBoxes boxes;
  engine::Engine engine{host};
  bool loaded = false;
};

std::vector<int> notesOf(const std::vector<EventSlot>& events) {
  std::vector<int> out;
  for (const EventSlot& e : events) out.push_back(e.data1);
  return out;
}

TEST(Examples, EveryExampleLoadsAndEveryKeyDefinitionRuns) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(QUAVETTE_EXAMPLES_DIR))
    if (entry.path().extension() == ".mpl") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const char* required : {"echo.mpl", "harmonizer.mpl", "chords.mpl", "arpeggio.mpl",
                               "metronome.mpl", "mapper.mpl", "cascade.mpl"})
    EXPECT_TRUE(std::find(names.begin(), names.end(), required) != names.end()) << required;

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Example ex(name);
    ASSERT_TRUE(ex.loaded);
    EXPECT_EQ(ex.engine.machine.notLoaded, 0);
    EXPECT_TRUE(ex.boxes.shown.empty()) << ex.boxes.shown.front().text;
    const engine::EffectProgram& p = ex.engine.program;
    EXPECT_GT(p.descriptionCount, 0);
    ASSERT_GT(p.keyDefCount, 0);
    EXPECT_GT(p.keyDefs[0].paramVariables[0], 0);
    // Every preset, then a note, a controller and a beat: no run hits a bound.
    for (int k = 0; k < p.keyDefCount; ++k) {
      const engine::KeyDef& def = p.keyDefs[static_cast<std::size_t>(k)];
      ex.select(def.note1, def.note2);
      ex.play(event(100 * k, 0x90, 60, 100));
      ex.play(event(100 * k + 50, 0x80, 60, 64));
      ex.map(event(0, 0xB0, 1, 64));
      ex.beat(k);
    }
    EXPECT_TRUE(ex.host.stops.empty()) << ex.host.stops.front();
  }
}

TEST(Examples, EchoRepeatsSofterAtDelayMultiplesAndEndsThem) {
  Example ex("echo.mpl");  // INIT: Eighths, 240 ticks, feedback 0.6, 4 repeats
  const std::vector<EventSlot> on = ex.play(event(1000, 0x90, 60, 100));
  const std::vector<EventSlot> wantOn = {{1000, 0x90, 60, 100, 0},
                                         {1240, 0x90, 60, 60, 0},
                                         {1480, 0x90, 60, 36, 0},
                                         {1720, 0x90, 60, 21, 0},
                                         {1960, 0x90, 60, 12, 0}};
  EXPECT_EQ(on, wantOn);
  const std::vector<EventSlot> off = ex.play(event(1100, 0x80, 60, 64));
  ASSERT_EQ(off.size(), 5u);
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(off[static_cast<std::size_t>(k)], (EventSlot{1100 + 240 * k, 0x80, 60, 64, 0}));

  // A soft note dies away before the last repeat (velocity 0 would be a
  // note-off); its note-off ends only the repeats that sounded.
  const std::vector<EventSlot> soft = ex.play(event(0, 0x90, 62, 3));
  EXPECT_EQ(soft.size(), 3u);  // 3, 1.8 and 1.08: 0.648 is silence
  EXPECT_EQ(ex.play(event(10, 0x90, 62, 0)).size(), 3u);

  ex.select(48, 53);  // C+F: Slapback, 90 ticks, one repeat
  const std::vector<EventSlot> slap = ex.play(event(0, 0x91, 64, 100));
  const std::vector<EventSlot> wantSlap = {{0, 0x91, 64, 100, 0}, {90, 0x91, 64, 50, 0}};
  EXPECT_EQ(slap, wantSlap);
}

TEST(Examples, CascadeGosubsRunOverGrowingRanges) {
  Example ex("cascade.mpl");  // INIT: Fifths, 240 ticks, level 0.6, octave
  // The note; the interval (GOSUB on the first output); the echoes of both
  // (GOSUB over slots 1..2); an octave above all four (GOSUB over 1..4).
  const std::vector<EventSlot> want = {{1000, 0x90, 60, 100, 0}, {1000, 0x90, 67, 100, 0},
                                       {1240, 0x90, 60, 60, 0},  {1240, 0x90, 67, 60, 0},
                                       {1000, 0x90, 72, 100, 0}, {1000, 0x90, 79, 100, 0},
                                       {1240, 0x90, 72, 60, 0},  {1240, 0x90, 79, 60, 0}};
  EXPECT_EQ(ex.play(event(1000, 0x90, 60, 100)), want);
  EXPECT_EQ(notesOf(ex.play(event(1100, 0x80, 60, 64))),
            (std::vector<int>{60, 67, 60, 67, 72, 79, 72, 79}));

  ex.select(48, 53);  // C+F: Fourths, no octave: the last GOSUB is skipped
  EXPECT_EQ(notesOf(ex.play(event(0, 0x90, 62, 100))), (std::vector<int>{62, 67, 62, 67}));
}

TEST(Examples, HarmonizerAddsDiatonicThirdAndFifthAndEndsThem) {
  Example ex("harmonizer.mpl");  // INIT: third and fifth, level 0.8
  for (int n : {60, 62, 64, 65, 67, 69, 71, 72}) {
    ex.play(event(0, 0x90, n, 100));
    ex.play(event(100, 0x80, n, 0));
  }
  const std::vector<EventSlot> e = ex.play(event(200, 0x90, 64, 100));
  const std::vector<EventSlot> wantE = {
      {200, 0x90, 64, 100, 0}, {200, 0x90, 67, 80, 0}, {200, 0x90, 71, 80, 0}};
  EXPECT_EQ(e, wantE);  // E with G and B: a minor third and a fifth in C major
  EXPECT_EQ(notesOf(ex.play(event(210, 0x90, 65, 100))), (std::vector<int>{65, 69, 72}));
  EXPECT_EQ(notesOf(ex.play(event(220, 0x90, 71, 100))), (std::vector<int>{71, 74, 77}));

  // Another preset while E is held: E's note-off still ends G and B.
  ex.select(48, 55);  // C+G: fifth and tenth
  EXPECT_EQ(notesOf(ex.play(event(300, 0x90, 64, 0))), (std::vector<int>{64, 67, 71}));
  EXPECT_EQ(notesOf(ex.play(event(310, 0x90, 60, 90))), (std::vector<int>{60, 67, 76}));
  EXPECT_EQ(notesOf(ex.play(event(320, 0x80, 60, 0))), (std::vector<int>{60, 67, 76}));

  // A note that leaves the key sounds alone and starts the key anew: until
  // more is heard, only voices on what was heard are added.
  EXPECT_EQ(notesOf(ex.play(event(400, 0x90, 61, 100))), (std::vector<int>{61}));
  EXPECT_EQ(notesOf(ex.play(event(410, 0x90, 68, 100))), (std::vector<int>{68}));
  // F now: its fifth (C) was not heard, its tenth (A flat) was.
  EXPECT_EQ(notesOf(ex.play(event(420, 0x90, 65, 100))), (std::vector<int>{65, 80}));
}

// The notes of the shipped melody, in order, as make demo plays them.
std::vector<int> shippedMelody() {
  kit::SmfFiles files;
  kit::SmfHandle handle = 0;
  std::uint16_t format = 0;
  std::vector<int> notes;
  if (files.OPENSMF(&handle, QUAVETTE_EXAMPLE_MELODY, &format, 'r') == -1) return notes;
  std::vector<kit::MidiEvent> events(4096);
  const std::uint32_t n = files.READSMF(handle, 0, events.data(), 4096);
  for (std::uint32_t i = 0; i < n; ++i)
    if (events[i].status == 0x90 && events[i].data2 > 0) notes.push_back(events[i].data1);
  files.CLOSESMF(&handle);
  return notes;
}

// Over the shipped melody and simple tunes in other keys, major and minor,
// every added voice is a note of the tune's scale; most notes get both
// voices; each note-off ends exactly the voices its note-on added.
TEST(Examples, HarmonizerStaysInTheTunesKey) {
  const std::vector<int> twinkle = {0, 0, 7, 7, 9, 9, 7, 5, 5, 4, 4, 2, 2, 0,
                                    7, 7, 5, 5, 4, 4, 2, 7, 7, 5, 5, 4, 4, 2};
  const std::vector<int> ode = {4, 4, 5, 7, 7, 5, 4, 2, 0, 0, 2, 4, 4, 2, 2,
                                4, 4, 5, 7, 7, 5, 4, 2, 0, 0, 2, 4, 2, 0, 0};
  const std::vector<int> scaleRun = {0, 2, 4, 5, 7, 9, 11, 12, 11, 9, 7, 5, 4, 2, 0};
  // Natural minor: the notes of the relative major, from its sixth degree.
  const std::vector<int> minorTune = {9, 11, 12, 14, 16, 14, 12, 11, 9, 16, 17, 16, 14, 12, 11, 9};
  const std::vector<int> melody = shippedMelody();
  ASSERT_GT(melody.size(), 40u);
  const struct {
    const char* name;
    std::vector<int> tune;  // semitones above the tonic
    int tonic;              // of the major scale the tune's notes belong to
  } cases[] = {
      {"shipped melody, C major", melody, 0},
      {"twinkle in G", twinkle, 67},
      {"ode in D", ode, 62},
      {"twinkle in F", twinkle, 53},
      {"ode in B flat", ode, 58},
      {"scale in E", scaleRun, 52},
      {"scale in A flat", scaleRun, 56},
      {"ode in F sharp", ode, 54},
      {"E minor (G major)", minorTune, 43},
      {"D minor (F major)", minorTune, 41},
  };
  constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Example ex("harmonizer.mpl");
    const int root = c.name == std::string("shipped melody, C major") ? 0 : c.tonic % 12;
    auto inScale = [&](int n) {
      const int pc = ((n - root) % 12 + 12) % 12;
      return std::find(std::begin(kMajor), std::end(kMajor), pc) != std::end(kMajor);
    };
    std::size_t full = 0, voiced = 0;
    int time = 0;
    for (int step : c.tune) {
      const int n = c.name == std::string("shipped melody, C major") ? step : c.tonic + step;
      const std::vector<int> on = notesOf(ex.play(event(time, 0x90, n, 90)));
      ASSERT_FALSE(on.empty());
      EXPECT_EQ(on.front(), n);
      for (int voice : on) EXPECT_TRUE(inScale(voice)) << "note " << n << " voice " << voice;
      if (on.size() == 3) ++full;
      if (on.size() >= 2) ++voiced;
      EXPECT_EQ(notesOf(ex.play(event(time + 400, 0x80, n, 0))), on) << "note " << n;
      time += 480;
    }
    // The first notes may sound with fewer voices, until the key is clear,
    // and a voice on a degree the tune never plays is left out.
    EXPECT_GE(full * 3, c.tune.size()) << full << " of " << c.tune.size();
    EXPECT_GE(voiced * 4, c.tune.size() * 3) << voiced << " of " << c.tune.size();
  }
}

TEST(Examples, ChordsPlayTheSelectedChordAndEndIt) {
  const struct {
    int note1, note2;
    std::vector<int> chord;  // for a played C4
  } cases[] = {
      {48, 51, {60, 63, 67}},      // C+D#: minor
      {48, 52, {60, 64, 67}},      // C+E: major
      {60, 67, {60, 67, 72}},      // C+G: power chord, octaves do not matter
      {50, 53, {60, 65, 67}},      // D+F: sus4
      {48, 58, {60, 64, 67, 70}},  // C+A#: seventh
      {48, 49, {60}},              // C+C#: the note alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chord.size());
    Example ex("chords.mpl");
    ex.select(c.note1, c.note2);
    const std::vector<EventSlot> on = ex.play(event(500, 0x90, 60, 100));
    EXPECT_EQ(notesOf(on), c.chord);
    for (const EventSlot& e : on) EXPECT_EQ(e, (EventSlot{500, 0x90, e.data1, 100, 0}));
    ex.select(48, 52);  // another chord while the note is held
    EXPECT_EQ(notesOf(ex.play(event(900, 0x80, 60, 0))), c.chord);
  }
  // Voices above note 127 are left out.
  Example ex("chords.mpl");
  EXPECT_EQ(notesOf(ex.play(event(0, 0x90, 122, 100))), (std::vector<int>{122, 126}));
}

TEST(Examples, ArpeggioStepsOverHeldNotesOnEachBeat) {
  Example ex("arpeggio.mpl");       // INIT: up, 4 steps per beat, gate 0.5
  EXPECT_TRUE(ex.beat(1).empty());  // nothing held
  EXPECT_TRUE(ex.play(event(0, 0x91, 64, 100)).empty());
  ex.play(event(0, 0x91, 60, 90));
  ex.play(event(0, 0x91, 67, 110));
  const std::vector<EventSlot> want = {{960, 0x91, 60, 90, 0},   {1020, 0x91, 60, 0, 0},
                                       {1080, 0x91, 64, 100, 0}, {1140, 0x91, 64, 0, 0},
                                       {1200, 0x91, 67, 110, 0}, {1260, 0x91, 67, 0, 0},
                                       {1320, 0x91, 60, 90, 0},  {1380, 0x91, 60, 0, 0}};
  EXPECT_EQ(ex.beat(2), want);
  EXPECT_EQ(notesOf(ex.beat(3)), (std::vector<int>{64, 64, 67, 67, 60, 60, 64, 64}));
  // The BEATS run leaves the registers of the last note as they were.
  EXPECT_EQ(ex.engine.machine.registers, (EventSlot{0, 0x91, 67, 110, 0}));

  ex.play(event(0, 0x81, 64, 0));  // released: left out from now on
  ex.select(48, 52);               // C+E: down, 2 steps per beat, gate 0.8
  const std::vector<EventSlot> down = ex.beat(4);
  const std::vector<EventSlot> wantDown = {{1920, 0x91, 60, 90, 0},
                                           {2112, 0x91, 60, 0, 0},
                                           {2160, 0x91, 67, 110, 0},
                                           {2352, 0x91, 67, 0, 0}};
  EXPECT_EQ(down, wantDown);
  ex.play(event(0, 0x91, 60, 0));
  ex.play(event(0, 0x81, 67, 0));
  EXPECT_TRUE(ex.beat(5).empty());
}

TEST(Examples, MetronomeAccentsTheFirstBeatOfEachBar) {
  Example ex("metronome.mpl");  // INIT: 4/4
  std::vector<int> clicks;
  for (int n = 1; n <= 8; ++n) {
    ++ex.engine.machine.beat;  // the tempo clock's beat message moves it on first
    const std::vector<EventSlot> out = ex.beat(n);
    ASSERT_EQ(out.size(), 2u);
    const int accent = out[0].data1 == 76 ? 110 : 70;
    EXPECT_EQ(out[0],
              (EventSlot{n * 480, 0x99, out[0].data1, static_cast<std::int16_t>(accent), 0}));
    EXPECT_EQ(out[1], (EventSlot{n * 480 + 60, 0x99, out[0].data1, 0, 0}));
    clicks.push_back(out[0].data1);
  }
  EXPECT_EQ(clicks, (std::vector<int>{76, 77, 77, 77, 76, 77, 77, 77}));
  EXPECT_EQ(ex.engine.machine.beat, 0);  // the counter shows the beat of the bar

  ex.select(48, 52);  // C+E: 3/4
  clicks.clear();
  for (int n = 9; n <= 14; ++n) {
    ++ex.engine.machine.beat;
    clicks.push_back(ex.beat(n)[0].data1);
  }
  EXPECT_EQ(clicks, (std::vector<int>{76, 77, 77, 76, 77, 77}));
  // What is played passes through.
  EXPECT_EQ(ex.play(event(5, 0x90, 60, 100)), (std::vector<EventSlot>{{5, 0x90, 60, 100, 0}}));
}

// MAPPER gets a delta in TIME, MAIN the absolute time: the mapper keeps the
// absolute time itself, so every passed event keeps its place, and a tempo
// change (status 0) goes on as STATUS 256, the queue's form of a tempo.
TEST(Examples, MapperKeepsTheTimeOfEveryEventAndTheTempo) {
  Example ex("mapper.mpl");
  EXPECT_EQ(ex.map(event(0, 0x00, 0x07, 0xA1)), (std::vector<EventSlot>{{0, 256, 7, 0xA1, 0}}));
  EXPECT_EQ(ex.play(event(960, 0x90, 60, 100)), (std::vector<EventSlot>{{960, 0x90, 60, 100, 0}}));
  EXPECT_EQ(ex.map(event(120, 0xB0, 1, 64)), (std::vector<EventSlot>{{1080, 0xB0, 1, 64, 0}}));
  EXPECT_EQ(ex.map(event(0, 0xE0, 5, 64)), (std::vector<EventSlot>{{1080, 0xE0, 5, 64, 0}}));
  EXPECT_EQ(ex.map(event(240, 0x00, 0x0F, 0x42)),
            (std::vector<EventSlot>{{1320, 256, 0x0F, 0x42, 0}}));
  EXPECT_EQ(ex.play(event(1500, 0x80, 60, 0)), (std::vector<EventSlot>{{1500, 0x80, 60, 0, 0}}));
  // A take or an offline run starts again at 0, and runs INIT first.
  ex.engine.initEntry();
  EXPECT_EQ(ex.map(event(30, 0xB0, 1, 64)), (std::vector<EventSlot>{{30, 0xB0, 1, 64, 0}}));
}

TEST(Examples, MapperShapesVelocitiesAndControllers) {
  Example ex("mapper.mpl");  // INIT: straight curve, controllers as played
  const EventSlot wheel = event(3, 0xB0, 1, 100);
  EXPECT_EQ(ex.map(wheel), (std::vector<EventSlot>{wheel}));
  const struct {
    int note1, note2;
    EventSlot in, out;
  } controllers[] = {
      {50, 53, wheel, {3, 0xB0, 1, 27, 0}},                     // D+F: wheel inverted
      {50, 55, event(0, 0xB2, 1, 100), {0, 0xB2, 74, 100, 0}},  // D+G: wheel to cutoff
      {50, 57, event(0, 0xB0, 7, 101), {0, 0xB0, 7, 50, 0}},    // D+A: half volume
      {50, 57, event(0, 0xB0, 1, 101), {0, 0xB0, 1, 101, 0}},   // other controllers pass
      {50, 57, event(0, 0xE0, 7, 101), {0, 0xE0, 7, 101, 0}},   // so do other messages
      {50, 52, event(0, 0xB0, 7, 101), {0, 0xB0, 7, 101, 0}},   // D+E: as played
  };
  for (const auto& c : controllers) {
    ex.select(c.note1, c.note2);
    ex.engine.machine.variables[130] = 0;  // each case from the start of a take
    EXPECT_EQ(ex.map(c.in), (std::vector<EventSlot>{c.out})) << c.note2;
  }

  const struct {
    int note1, note2, velocity, shaped;
  } curves[] = {
      {48, 50, 64, 64},  {48, 50, 127, 127}, {48, 50, 1, 1},  // C+D: straight
      {48, 52, 64, 32},  {48, 52, 127, 127},                  // C+E: hard
      {48, 53, 64, 95},  {48, 53, 1, 2},                      // C+F: soft
      {48, 55, 1, 41},   {48, 55, 127, 110},                  // C+G: gentle, 40..110
      {48, 57, 20, 100},                                      // C+A: fixed
  };
  for (const auto& c : curves) {
    ex.select(c.note1, c.note2);
    EXPECT_EQ(ex.play(event(7, 0x93, 60, c.velocity)),
              (std::vector<EventSlot>{{7, 0x93, 60, static_cast<std::int16_t>(c.shaped), 0}}))
        << c.note2 << " " << c.velocity;
    // Note-offs keep their velocity.
    EXPECT_EQ(ex.play(event(8, 0x83, 60, 64)), (std::vector<EventSlot>{{8, 0x83, 60, 64, 0}}));
  }
}

}  // namespace
}  // namespace quavette::language
