#include "language/effect_display.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include <string>
#include <vector>

#include "shell/application.hpp"
#include "support/effect_fixture.hpp"
#include "ui/headless/recording_message_boxes.hpp"
#include "ui/headless/recording_surface.hpp"

namespace quavette::language {
namespace {

using testing::EffectFixture;

TEST(Display, KeyDefinitionLines) {
  EffectFixture f;
  ASSERT_TRUE(f.load(
      "#\nLABEL MAIN\n"
      "KEYDEF C E MAIN Echo Delay 10 240 Level 11 0.8\n"
      "KEYDEF C# D MAIN Bare\n"
      "KEYDEF C D MAIN TwentyFiveCharacterCaptio Big 12 12345.678 Neg 13 -1\n"
      "KEYDEF A B MAIN Ten a 21 1 b 22 2 c 23 3 d 24 4 e 25 5 f 26 6 g 27 7 h 28 8 i 29 9 j 30 "
      "10 k 31 11\n"));
  // One blank between a value and the next name.
  EXPECT_EQ(keyDefLine(*f.engine, 0),
            "C  E  Echo                Delay      =240.000 Level      =  0.800");
  EXPECT_EQ(keyDefLine(*f.engine, 1), "C# D  Bare                ");
  EXPECT_EQ(keyDefLine(*f.engine, 2),
            "C  D  TwentyFiveCharacterCaptio Big        =12345.678 Neg        = -1.000");
  const std::string ten = keyDefLine(*f.engine, 3);
  EXPECT_NE(ten.find("j          = 10.000"), std::string::npos);
  EXPECT_EQ(ten.find("k "), std::string::npos);
  // Values are read at drawing time.
  f.var(11) = 0.25f;
  EXPECT_NE(keyDefLine(*f.engine, 0).find("=  0.250"), std::string::npos);
}

TEST(Display, LayoutOnA550PixelWindow) {
  ui::RecordingMessageBoxes boxes;
  ui::RecordingSurface surface(550, 405);
  shell::Application app(boxes, &surface);
  testing::TempFile file(
      "#\nLABEL MAIN\nDESCRIPT One\nDESCRIPT Two\nKEYDEF C E MAIN Echo Delay 10 240 Level 11 "
      "0.8 Repeats 12 4\n");
  ASSERT_TRUE(app.openEffect(file.path()));
  // The last full drawing (after the load).
  std::vector<std::string> last;
  for (const std::string& call : surface.calls) {
    if (call.rfind("rect 0 0 550 405 white", 0) == 0) last.clear();
    last.push_back(call);
  }
  // The usual title and description boxes while their texts fit; the key
  // definition below the command-note line (y = 81) and the beats (y = 99),
  // wrapped before the parameter that does not fit, its continuation under
  // the first parameter.
  const std::vector<std::string> expected = {
      "rect 0 0 550 405 white",
      "line 91 5 91 25",
      "line 91 25 455 25",
      "line 455 25 455 5",
      "line 455 5 91 5",
      "text 275 7 system center \"" + file.path() + "\"",
      "line 80 35 80 75",
      "line 80 75 470 75",
      "line 470 75 470 35",
      "line 470 35 80 35",
      "text 275 37 system center \"One\"",
      "text 275 52 system center \"Two\"",
      "text 10 121 fixed left \"C  E  Echo                Delay      =240.000 Level      =  "
      "0.800\"",
      "text 192 136 fixed left \"Repeats    =  4.000\"",
  };
  EXPECT_EQ(last, expected);
  const EffectRows rows = effectRows(surface, app.engine());
  EXPECT_EQ(rows.commandNotes, 81);
  EXPECT_EQ(rows.beats, 99);
  // Before the load the area was cleared with 40 texts of 65 spaces.
  EXPECT_EQ(surface.calls[0], "text 150 10 system left \"" + std::string(65, ' ') + "\"");
  EXPECT_EQ(surface.calls[39], "text 10 535 system left \"" + std::string(65, ' ') + "\"");
}

// Every text inside its frame, whatever the window's size: the path in the
// title box, the description lines in theirs, the key-definition lines
// within the margins and above the window's bottom edge; nothing left out
// unsaid.
TEST(Display, EveryTextStaysInsideItsFrameAtAnySize) {
  EffectFixture f;
  std::string source = "#\nLABEL MAIN\n";
  for (int i = 0; i < 9; ++i)
    source +=
        "DESCRIPT A description line long enough to need more room than a small box "
        "has, number " +
        std::to_string(i) + "\n";
  source += "DESCRIPT Unbreakable-" + std::string(70, 'w') + "\n";
  for (std::size_t k = 0; k < 12; ++k) {
    source += "KEYDEF C " + std::string(engine::pitchClassNames[1 + k % 11]) +
              " MAIN A-caption-of-thirty-characters";
    for (std::size_t j = 0; j < 10; ++j)
      source += " Parameter-" + std::to_string(j) + std::string(j * 3, 'x') + " " +
                std::to_string(20 + 10 * k + j) + " 12345.678";
    source += "\n";
  }
  ASSERT_TRUE(f.load(source));
  const std::string path = "/home/someone/" + std::string(60, 'd') + "/deeper/effects/long.mpl";
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{
           {120, 60}, {200, 120}, {320, 240}, {550, 405}, {800, 600}, {1200, 755}, {3000, 2000}}) {
    ui::RecordingSurface surface(w, h);
    const EffectLayout layout = layoutEffect(surface, *f.engine, path);
    const auto inside = [&](const EffectLayout::Text& t, const EffectLayout::Box& box) {
      const int width = surface.textWidth(t.text, t.font);
      const int left = t.align == ui::Align::CenterTop ? t.x - width / 2 : t.x;
      return left >= box.left + 2 && left + width <= box.right - 2 && t.y >= box.top &&
             t.y + ui::kTextHeight <= box.bottom;
    };
    const EffectLayout::Box window{0, 0, w, h};
    const EffectLayout::Box keys{kMargin - 2, layout.rows.keyDefs, w - kMargin + 2, h - 2};
    ASSERT_FALSE(layout.texts.empty());
    EXPECT_TRUE(inside(layout.texts[0], layout.title) || w < 120) << w;
    EXPECT_NE(layout.texts[0].text.find("long.mpl"), std::string::npos) << w;
    EXPECT_GE(layout.description.left, 0);
    EXPECT_LE(layout.description.right, w);
    bool noted = false;
    for (std::size_t i = 1; i < layout.texts.size(); ++i) {
      const EffectLayout::Text& t = layout.texts[i];
      if (t.font == ui::Font::System) {
        EXPECT_TRUE(inside(t, layout.description)) << w << ": " << t.text;
      } else {
        EXPECT_TRUE(inside(t, keys) && inside(t, window)) << w << ": " << t.text;
        EXPECT_GE(t.y, layout.rows.beats + ui::kTextHeight) << w;
        noted = noted || t.text.find("more key definition") != std::string::npos;
      }
    }
    // The key definitions not shown are told, unless there is no row at all.
    const bool allShown =
        std::count_if(layout.texts.begin(), layout.texts.end(),
                      [](const auto& t) { return t.font == ui::Font::Fixed && t.x == 10; }) == 12 &&
        !noted;
    EXPECT_TRUE(allShown || noted || layout.rows.keyDefs + ui::kTextHeight > h - 2) << w;
  }
}

TEST(Display, LongPathsAreCutInTheMiddleAtTheirFolders) {
  const ui::RecordingSurface surface(550, 405);  // system font: 6 pixels a character
  const struct {
    const char* path;
    int characters;
    const char* shown;
  } cases[] = {
      {"/very/long/path/to/the/effects/name.mpl", 39, "/very/long/path/to/the/effects/name.mpl"},
      {"/very/long/path/to/the/effects/name.mpl", 38, "/very/long/path/…/the/effects/name.mpl"},
      {"/very/long/path/to/the/effects/name.mpl", 16, "/very/…/name.mpl"},
      {"/very/long/path/to/the/effects/name.mpl", 11, "/…/name.mpl"},
      {"relative/folder/name.mpl", 12, "…/name.mpl"},
      {"/a/some-long-effect-name.mpl", 12, "som…name.mpl"},
      {"no-folder-at-all-in-this-name.mpl", 10, "no-…me.mpl"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cutPathToFit(surface, c.path, 6 * c.characters, ui::Font::System), c.shown)
        << c.path << " in " << c.characters;
}

TEST(Display, DescriptionBoxGrowsThenWraps) {
  const std::string wide(80, 'a');  // 480 pixels: more than the usual box holds
  const auto layOut = [](const std::string& description) {
    EffectFixture f;
    EXPECT_TRUE(f.load("#\nLABEL MAIN\n" + description));
    const ui::RecordingSurface surface(550, 405);
    return layoutEffect(surface, *f.engine, "x.mpl");
  };
  const auto lines = [](const EffectLayout& layout) {
    std::vector<std::string> out;
    for (const EffectLayout::Text& t : layout.texts)
      if (t.font == ui::Font::System) out.push_back(t.text);
    return out;
  };
  // Grown symmetrically to hold the line.
  const EffectLayout grown = layOut("DESCRIPT " + wide + "\n");
  EXPECT_EQ(grown.description.left, 31);
  EXPECT_EQ(grown.description.right, 519);
  EXPECT_EQ(lines(grown), (std::vector<std::string>{"x.mpl", wide}));
  // Grown to the margins, then wrapped at a blank; the box and the rows
  // below it count the wrapped lines.
  const EffectLayout wrapped =
      layOut("DESCRIPT " + wide + "\nDESCRIPT short words " + wide + " end\n");
  EXPECT_EQ(wrapped.description.left, kMargin);
  EXPECT_EQ(wrapped.description.right, 550 - kMargin);
  EXPECT_EQ(lines(wrapped),
            (std::vector<std::string>{"x.mpl", wide, "short words", wide + " end"}));
  EXPECT_EQ(wrapped.description.bottom, 15 * 3 + 45);
  EXPECT_EQ(wrapped.rows.commandNotes, wrapped.description.bottom + 6);
}

// A window too short for every line: each key definition keeps its first
// line while the rows last (" …" where the rest is not shown), then one row
// tells how many are not shown.
TEST(Display, ShortWindowsShowFirstLinesAndTellWhatIsLeftOut) {
  EffectFixture f;
  std::string source = "#\nLABEL MAIN\n";
  // Captions and names as wide as their usual pieces: the compact widths
  // are the usual ones, and the rows still do not suffice.
  for (std::size_t k = 0; k < 6; ++k)
    source += "KEYDEF C " + std::string(engine::pitchClassNames[1 + k]) + " MAIN Key-number-" +
              std::to_string(k) + "-of-six Attack-one 1 1 Bright-two 2 2 Chorus-mix 3 3\n";
  ASSERT_TRUE(f.load(source));
  const auto keyLines = [&](int h) {
    ui::RecordingSurface surface(550, h);
    std::vector<std::string> out;
    for (const EffectLayout::Text& t : layoutEffect(surface, *f.engine, "x.mpl").texts)
      if (t.font == ui::Font::Fixed) out.push_back(std::to_string(t.x) + " " + t.text);
    return out;
  };
  const std::string first = "Attack-one =  1.000 Bright-two =  2.000";
  const std::string second = "192 Chorus-mix =  3.000";
  // Rows from y = 91: 12 lines need 91 + 12 * 15 + 2 = 273 pixels.
  EXPECT_EQ(keyLines(273).size(), 12u);
  const std::vector<std::string> eight = keyLines(273 - 4 * 15);
  EXPECT_EQ(eight, (std::vector<std::string>{
                       "10 C  C# Key-number-0-of-six " + first,
                       second,
                       "10 C  D  Key-number-1-of-six " + first,
                       second,
                       "10 C  D# Key-number-2-of-six " + first + " …",
                       "10 C  E  Key-number-3-of-six " + first + " …",
                       "10 C  F  Key-number-4-of-six " + first + " …",
                       "10 C  F# Key-number-5-of-six " + first + " …",
                   }));
  const std::vector<std::string> four = keyLines(273 - 8 * 15);
  EXPECT_EQ(four, (std::vector<std::string>{
                      "10 C  C# Key-number-0-of-six " + first + " …",
                      "10 C  D  Key-number-1-of-six " + first + " …",
                      "10 C  D# Key-number-2-of-six " + first + " …",
                      "10 … 3 more key definitions",
                  }));
  EXPECT_EQ(keyLines(273 - 11 * 15), (std::vector<std::string>{"10 … 6 more key definitions"}));
  EXPECT_TRUE(keyLines(90).empty());
}

// Where the usual widths need more rows than the window has, captions and
// names are padded only to the effect's longest. At the default size every
// shipped example shows every key definition and every parameter, each line
// within the margins; chords then takes one row a key definition, and
// mapper's four-parameter lines continue under the compact column.
TEST(Display, EveryExampleShowsEveryParameterAtTheDefaultSize) {
  const ui::RecordingSurface surface(550, 405);
  const auto layOut = [&](const std::string& name, EffectFixture& f) {
    f.engine->resetEngine();
    EXPECT_TRUE(loadEffect(*f.engine, std::string(QUAVETTE_EXAMPLES_DIR) + "/" + name, f.boxes))
        << name;
    std::vector<EffectLayout::Text> keys;
    for (EffectLayout::Text& t : layoutEffect(surface, *f.engine, name).texts)
      if (t.font == ui::Font::Fixed) keys.push_back(std::move(t));
    return keys;
  };
  for (const auto& entry : std::filesystem::directory_iterator(QUAVETTE_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".mpl") continue;
    const std::string name = entry.path().filename().string();
    EffectFixture f;
    const std::vector<EffectLayout::Text> keys = layOut(name, f);
    std::string shown;
    int firstLines = 0;
    for (const EffectLayout::Text& t : keys) {
      EXPECT_GE(t.x, kMargin) << name << ": " << t.text;
      EXPECT_LE(t.x + surface.textWidth(t.text, t.font), 550 - kMargin) << name << ": " << t.text;
      EXPECT_LE(t.y + ui::kTextHeight, 405 - 2) << name << ": " << t.text;
      EXPECT_EQ(t.text.find("…"), std::string::npos) << name << ": " << t.text;
      firstLines += t.x == 10 ? 1 : 0;
      shown += t.text + "\n";
    }
    const engine::EffectProgram& p = f.engine->program;
    EXPECT_EQ(firstLines, p.keyDefCount) << name;
    int params = 0;
    for (int i = 0; i < p.keyDefCount; ++i) {
      const engine::KeyDef& def = p.keyDefs[static_cast<std::size_t>(i)];
      EXPECT_NE(shown.find(def.text), std::string::npos) << name << ": " << def.text;
      for (std::size_t j = 0; j < engine::kMaxParams && def.paramVariables[j] > 0; ++j) {
        EXPECT_NE(shown.find(def.paramNames[j] + " "), std::string::npos) << name;
        ++params;
      }
    }
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '='), params) << name << ":\n" << shown;
  }

  EffectFixture chords;
  const std::vector<EffectLayout::Text> c = layOut("chords.mpl", chords);
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c[0].text, "C  E  Major         Voice2 =  4.000 Voice3 =  7.000 Voice4 =  0.000");
  EXPECT_EQ(c[5].text, "C  B  Major-seventh Voice2 =  4.000 Voice3 =  7.000 Voice4 = 11.000");
  // The plain-text view keeps the usual widths.
  EXPECT_EQ(
      keyDefLine(*chords.engine, 0),
      "C  E  Major               Voice2     =  4.000 Voice3     =  7.000 Voice4     =  0.000");

  EffectFixture mapper;
  const std::vector<EffectLayout::Text> m = layOut("mapper.mpl", mapper);
  ASSERT_EQ(m.size(), 13u);
  EXPECT_EQ(m[5].text, "D  E  Controllers-thru CC-in  = -1.000 CC-out =  0.000 Scale  =  1.000");
  EXPECT_EQ(m[6].x, 10 + 7 * 23);
  EXPECT_EQ(m[6].text, "Invert =  0.000");
}

TEST(Display, NothingWhileTheFileNameIsEmptyAndTheBoxGrowsWithDescriptions) {
  EffectFixture f;
  ui::RecordingSurface surface(550, 450);
  drawEffect(surface, *f.engine, "");
  EXPECT_TRUE(surface.calls.empty());
  std::string nine = "#\nLABEL MAIN\n";
  for (int i = 0; i < 9; ++i) nine += "DESCRIPT d\n";
  ASSERT_TRUE(f.load(nine));
  drawEffect(surface, *f.engine, "x.mpl");
  EXPECT_EQ(surface.calls[6], "line 80 35 80 180");
}

// The command-note fields are the display's: the window shows the first note
// at x = 80 and the second, or a blank of 32 spaces, at x = 360, on the row
// below the description box.
TEST(Display, CommandNoteFields) {
  ui::RecordingMessageBoxes boxes;
  ui::RecordingSurface surface(550, 450);
  shell::Application app(boxes, &surface);
  std::string six = "#\nLABEL MAIN\n";
  for (int i = 0; i < 6; ++i) six += "DESCRIPT d\n";
  testing::TempFile file(six);
  ASSERT_TRUE(app.openEffect(file.path()));
  surface.calls.clear();
  app.engine().noteEntry(testing::note(0, 0x92, 60, 100));  // channel 3: a command note
  app.engine().noteEntry(testing::note(0, 0x92, 67, 100));
  // The box ends at y = 135: a line at y = 115 would be over it.
  EXPECT_EQ(surface.calls, (std::vector<std::string>{
                               "text 80 141 system left \"Cmd Note 1 = C \"",
                               "text 360 141 system left \"" + std::string(32, ' ') + "\"",
                               "text 80 141 system left \"Cmd Note 1 = C \"",
                               "text 360 141 system left \"Cmd Note 2 = G \"",
                           }));
}

}  // namespace
}  // namespace quavette::language
