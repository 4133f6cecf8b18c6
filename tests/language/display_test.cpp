#include "language/effect_display.hpp"

#include <gtest/gtest.h>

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
  EXPECT_EQ(keyDefLine(*f.engine, 0),
            "C  E  Echo                Delay      =240.000Level      =  0.800");
  EXPECT_EQ(keyDefLine(*f.engine, 1), "C# D  Bare                ");
  EXPECT_EQ(keyDefLine(*f.engine, 2),
            "C  D  TwentyFiveCharacterCaptio Big        =12345.678Neg        = -1.000");
  const std::string ten = keyDefLine(*f.engine, 3);
  EXPECT_NE(ten.find("j          = 10.000"), std::string::npos);
  EXPECT_EQ(ten.find("k "), std::string::npos);
  // Values are read at drawing time.
  f.var(11) = 0.25f;
  EXPECT_NE(keyDefLine(*f.engine, 0).find("=  0.250"), std::string::npos);
}

TEST(Display, LayoutOnA550PixelWindow) {
  ui::RecordingMessageBoxes boxes;
  ui::RecordingSurface surface(550, 450);
  shell::Application app(boxes, &surface);
  testing::TempFile file("#\nLABEL MAIN\nDESCRIPT One\nDESCRIPT Two\nKEYDEF C E MAIN Echo\n");
  ASSERT_TRUE(app.openEffect(file.path()));
  // The last full drawing (after the load).
  std::vector<std::string> last;
  for (const std::string& call : surface.calls) {
    if (call.rfind("rect 0 0 550 450 white", 0) == 0) last.clear();
    last.push_back(call);
  }
  const std::vector<std::string> expected = {
      "rect 0 0 550 450 white",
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
      "text 10 185 fixed left \"C  E  Echo                \"",
  };
  EXPECT_EQ(last, expected);
  // Before the load the area was cleared with 40 texts of 65 spaces.
  EXPECT_EQ(surface.calls[0], "text 150 10 system left \"" + std::string(65, ' ') + "\"");
  EXPECT_EQ(surface.calls[39], "text 10 535 system left \"" + std::string(65, ' ') + "\"");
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
// at (80, 115) and the second, or a blank of 32 spaces, at (360, 115).
TEST(Display, CommandNoteFields) {
  ui::RecordingMessageBoxes boxes;
  ui::RecordingSurface surface(550, 450);
  shell::Application app(boxes, &surface);
  testing::TempFile file("#\nLABEL MAIN\n");
  ASSERT_TRUE(app.openEffect(file.path()));
  surface.calls.clear();
  app.engine().noteEntry(testing::note(0, 0x92, 60, 100));  // channel 3: a command note
  app.engine().noteEntry(testing::note(0, 0x92, 67, 100));
  EXPECT_EQ(surface.calls, (std::vector<std::string>{
                               "text 80 115 system left \"Cmd Note 1 = C \"",
                               "text 360 115 system left \"" + std::string(32, ' ') + "\"",
                               "text 80 115 system left \"Cmd Note 1 = C \"",
                               "text 360 115 system left \"Cmd Note 2 = G \"",
                           }));
}

}  // namespace
}  // namespace quavette::language
