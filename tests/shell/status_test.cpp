#include "shell/status.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ui/headless/recording_surface.hpp"

namespace quavette::shell {
namespace {

// The status line cut to its room: 6 pixels a character (the headless
// system font), so a room of 6 n holds n characters.
TEST(Status, LongLinesGiveWayWhereItMattersLeast) {
  const ui::RecordingSurface measure(550, 405);
  StatusFacts f;
  f.input = "Virtual In";
  f.output = "Virtual Out";
  const std::string whole =
      "Virtual In → Virtual Out · 120 BPM · Cmd ch 3 · input timing · Stopped · buffer 0 events";
  ASSERT_EQ(statusText(f, ""), whole);
  EXPECT_EQ(fitStatusText(f, "", 6 * 88, measure), whole);

  StatusFacts jack = f;
  jack.input = "a2j:Midi Through [14] (capture): Midi Through Port-0";
  jack.output = "fluidsynth-midi:midi_00";
  const std::string settings = " · 120 BPM · Cmd ch 3 · input timing";
  const std::string state = "Stopped · buffer 0 events · Saved take.mid";
  const struct {
    int characters;
    std::string shown;
  } cases[] = {
      // The device names give way in their middle, the longer one first,
      // down to 16 characters each.
      {130, "a2j:Midi Th…ough Port-0 → fluidsynth-midi:midi_00" + settings + " · " + state},
      {126, "a2j:Midi T…ugh Port-0 → fluidsynth…di:midi_00" + settings + " · " + state},
      // Then the timing mode, the command channel, the tempo.
      {110, "a2j:Mid…h Port-0 → fluidsy…:midi_00 · 120 BPM · Cmd ch 3 · " + state},
      {90, "a2j:Mid…h Port-0 → fluidsy…:midi_00 · 120 BPM · " + state},
      // Then the devices, and what is left from its start.
      {70, state},
      {34, "… buffer 0 events · Saved take.mid"},
      {16, "… Saved take.mid"},
      // At the very last the middle of the last part.
      {10, "Save…e.mid"},
  };
  for (const auto& c : cases) {
    const std::string fitted = fitStatusText(jack, "Saved take.mid", 6 * c.characters, measure);
    EXPECT_EQ(fitted, c.shown) << c.characters;
    EXPECT_LE(measure.textWidth(fitted, ui::Font::System), 6 * c.characters);
  }
}

// What the status line (and `quavette live` at its end) says of answers the
// audio cycle gave to the program: nothing for none, one answer singular.
TEST(Status, LateAnswersOfTheCycleAreCountedInWords) {
  EXPECT_EQ(lateInCycleText(0), "");
  EXPECT_EQ(lateInCycleText(1),
            "1 answer left a period late (the effect needed more time than the cycle had)");
  EXPECT_EQ(lateInCycleText(1851),
            "1851 answers left a period late (the effect needed more time than the cycle had)");
  EXPECT_EQ(skippedPulsesText(0), "");
  EXPECT_EQ(skippedPulsesText(1),
            "1 clock pulse was skipped (the tempo was faster than the cycle could keep)");
  EXPECT_EQ(skippedPulsesText(1234),
            "1234 clock pulses were skipped (the tempo was faster than the cycle could keep)");
  EXPECT_EQ(skippedBeatsText(0), "");
  EXPECT_EQ(skippedBeatsText(1),
            "1 beat was skipped (the tempo was faster than the cycle or the program could keep)");
  EXPECT_EQ(skippedBeatsText(64),
            "64 beats were skipped (the tempo was faster than the cycle or the program could "
            "keep)");
}

// A count of the kit's told during a take: from the take's start, once per
// new value, and a count that stands still leaves a later note in place.
TEST(Status, ATakeCountIsToldOncePerNewValueFromTheTakesStart) {
  StatusNote note;
  TakeCount pulses(skippedPulsesText);
  pulses.start(40);  // what earlier takes left in the kit's count
  pulses.tell(40, note);
  EXPECT_EQ(note.text(), "");
  pulses.tell(41, note);
  EXPECT_EQ(note.text(),
            "1 clock pulse was skipped (the tempo was faster than the cycle could keep)");
  note.say("Compiled echo.mpl");
  pulses.tell(41, note);
  EXPECT_EQ(note.text(), "Compiled echo.mpl");
  pulses.tell(43, note);
  EXPECT_EQ(note.text(),
            "3 clock pulses were skipped (the tempo was faster than the cycle could keep)");
  // The next take counts from its own start.
  pulses.start(43);
  note.say("");
  pulses.tell(43, note);
  EXPECT_EQ(note.text(), "");
  pulses.tell(44, note);
  EXPECT_EQ(note.text(),
            "1 clock pulse was skipped (the tempo was faster than the cycle could keep)");
}

}  // namespace
}  // namespace quavette::shell
