// The install script parser: one small SETUP.INS per case, its result code
// and, where it matters, what it stored.
#include "setup/install_script.hpp"
#include "setup_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace setup {
namespace {

// Both folders are given in mixed case, while the expected paths are all capitals
// (C:\WINDOWS\SYSTEM). This shows that the parser upper-cases a path after putting the folder in
// for %W or %S, not only the text from the script.
const SystemDirs kDirs{"C:\\Windows", "C:\\Windows\\System"};

// Joins lines with CR LF, as the script files have them.
std::string ins(std::initializer_list<std::string> lines) {
  std::string out;
  // The last line gets its CR LF too, so entries() can be appended directly, and an empty string
  // at the end of the list becomes a real empty line, which EmptyLineTakenAsEntry relies on.
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Numbers run from `from` to `to` inclusive and every line has the same fields: entries(1, 51,
// "1,a,%1") gives 1=1,a,%1 through 51=1,a,%1. The numbering has to follow the entry order, since
// the parser answers 16 for an entry with the wrong number. With from above to, the result is
// empty.
std::string entries(int from, int to, const std::string& fields) {
  std::string out;
  for (int i = from; i <= to; ++i) out += std::to_string(i) + "=" + fields + "\r\n";
  return out;
}

// One row of the table. `result` is the exact code expected, 0 meaning the script loaded. `name`
// becomes part of the gtest name, so it must be unique and hold only letters, digits and
// underscores.
struct Case {
  const char* name;
  std::string text;
  int result;
  // Left out when the code alone settles the case; an empty function tests false and is skipped.
  // It may also accompany a failing code, as in EntriesEndEarly, where the count is stored
  // although the result is 3.
  std::function<void(const InstallScript&)> check = nullptr;
};

// Test names carry the case's name; this keeps gtest from printing the bytes
// of the case (addresses included) into every test's name.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ParseTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseTest, ResultAndContent) {
  const Case& c = GetParam();
  // A new script for each case, so a check can also see a default that the text left alone, such
  // as destination drive C after an empty DDSK.
  InstallScript s;
  // EXPECT rather than ASSERT, so a wrong code still lets the content check run and both failures
  // are reported together.
  EXPECT_EQ(parseInstallScript(c.text, kDirs, s), c.result) << scriptMessage(c.result);
  if (c.check) c.check(s);
}

// Longer than the 255 characters kept of a line, so it reaches the line cut as well as the field
// cuts. It must stay above kCases, which copies from it during static initialisation in order of
// definition.
const std::string kLong(300, 'x');

// Parsing goes on after an error and the last code wins: a line without an equals sign gives 5 and
// an unknown paragraph 4, so the two LaterErrorWins cases differ only in order. Limits are tested
// from both sides where it matters: 50 file entries fit and the 51st gives 19.
const std::vector<Case> kCases = {
    {"FullScriptLoads",
     ins({"; a product",
          "[INFORMATION]",
          "TITLE=Demo",
          "SUBTITLE=Sub",
          "VERSION=1.0",
          "AUTHOR=Ann",
          "COPYRIGHT=1994",
          "",
          "[DISKS]",
          "DSK=2",
          "[ORIGIN]",
          "ODSK=a",
          "OPAT=\\DIST\\",
          "[DESTINATION]",
          "DDSK=d",
          "DPAT=\\App",
          "[GROUP]",
          "NUM=1",
          "1=My Tools,tools.grp",
          "[ICONS]",
          "NUM=1",
          "1=2,app.exe,%1,My App, the best",
          "[FILES]",
          "NUM=2",
          "1=1,readme.txt,%1",
          "2=1,lib.dll,%S",
          "[RUN]",
          "NUM=1",
          "1=notepad.exe,%W,readme.txt,%1"}),
     0,
     [](const InstallScript& s) {
       EXPECT_EQ(s.title, "Demo");
       EXPECT_EQ(s.copyright, "1994");
       EXPECT_EQ(s.diskCount, 2);
       EXPECT_EQ(s.originDrive, 'a');  // case kept
       EXPECT_EQ(s.originPath, "\\DIST\\");
       EXPECT_EQ(s.destinationDrive, 'd');
       EXPECT_EQ(s.destinationPath, "\\App");
       EXPECT_EQ(s.group.groupName, "My Tools");
       // The script names only tools.grp. A bare file name is placed in the Windows folder and the
       // path upper-cased, while the group's name keeps its case.
       EXPECT_EQ(s.group.groupPath, "C:\\WINDOWS\\TOOLS.GRP");
       // Entry 1 of a paragraph is stored at index 0. The 2 is the entry's first field, the disk,
       // not its number.
       EXPECT_EQ(s.icons[0].disk, 2);
       EXPECT_EQ(s.icons[0].file, "APP.EXE");
       // %1 survives parsing as it stands, unlike %W and %S, which are replaced at once. Code that
       // uses the stored folder has to expect the placeholder.
       EXPECT_EQ(s.icons[0].dir, "%1");
       EXPECT_EQ(s.icons[0].title, "My App, the best");  // the last field keeps its commas
       EXPECT_EQ(s.fileCount, 2);
       EXPECT_EQ(s.files[0].file, "README.TXT");
       EXPECT_EQ(s.files[0].dir, "%1");
       EXPECT_EQ(s.files[1].dir, "C:\\WINDOWS\\SYSTEM");
       // The four RUN fields are program, its folder, document and its folder. Here the program's
       // folder is expanded from %W and the document's stays %1.
       EXPECT_EQ(s.runs[0].program, "NOTEPAD.EXE");
       EXPECT_EQ(s.runs[0].programDir, "C:\\WINDOWS");
       EXPECT_EQ(s.runs[0].documentDir, "%1");
     }},
    {"LfOnlyLinesAndRepeatedKeysLastWins", "[INFORMATION]\nTITLE=a\nTITLE=b\n", 0,
     [](const InstallScript& s) { EXPECT_EQ(s.title, "b"); }},
    {"UnknownInformationKey", ins({"[INFORMATION]", "NAME=x"}), 7},
    {"LaterErrorWins", ins({"no equals sign", "[NOWHERE]"}), 4},
    {"LaterErrorWinsReversed", ins({"[NOWHERE]", "no equals sign"}), 5},
    {"LowerCaseParagraphName", ins({"[files]", "NUM=1", "1=1,a,%1"}), 0},
    {"SpaceAfterBracketThenKeys", ins({"[FILES] ", "NUM=1"}), 6},
    {"SpaceAfterBracketAlone", ins({"[FILES] "}), 4},
    {"LastCharacterDroppedWhateverItIs", ins({"[RUNX", "NUM=-1"}), 0},
    {"LoneBracket", ins({"["}), 4},
    {"KeyBeforeAnyParagraph", ins({"TITLE=x"}), 6},
    {"SpacesAroundEqualsMakeAnUnknownKey", ins({"[INFORMATION]", "TITLE = Demo"}), 7},
    {"ValueKeepsItsSpaces", ins({"[INFORMATION]", "TITLE= Demo "}), 0,
     [](const InstallScript& s) { EXPECT_EQ(s.title, " Demo "); }},
    {"WrongKeyPerParagraph_DISKS", ins({"[DISKS]", "DISK=1"}), 8},
    {"WrongKeyPerParagraph_ORIGIN", ins({"[ORIGIN]", "PATH=1"}), 9},
    {"WrongKeyPerParagraph_DESTINATION", ins({"[DESTINATION]", "ODSK=C"}), 10},
    {"WrongKeyPerParagraph_GROUP", ins({"[GROUP]", "COUNT=1"}), 11},
    {"WrongKeyPerParagraph_ICONS", ins({"[ICONS]", "COUNT=1"}), 12},
    {"WrongKeyPerParagraph_FILES", ins({"[FILES]", "COUNT=1"}), 13},
    {"WrongKeyPerParagraph_RUN", ins({"[RUN]", "COUNT=1"}), 14},
    {"DskZero", ins({"[DISKS]", "DSK=0"}), 21},
    {"DskNotANumber", ins({"[DISKS]", "DSK=two"}), 21},
    {"DskOverflows", ins({"[DISKS]", "DSK=99999999999999999999"}), 21},
    {"DskWithSpace", ins({"[DISKS]", "DSK= 1"}), 21},
    {"NumZero", ins({"[FILES]", "NUM=0"}), 15},
    {"NumNotANumber", ins({"[FILES]", "NUM=one"}), 15},
    {"NumOverflows", ins({"[FILES]", "NUM=70000"}), 15},
    {"NumNegativeYieldsNoEntries", ins({"[FILES]", "NUM=-3", "[INFORMATION]", "TITLE=t"}), 0,
     [](const InstallScript& s) {
       // A negative count is accepted and stored as given, so result 0 does not promise a positive
       // fileCount.
       EXPECT_EQ(s.fileCount, -3);
       // With no entries to take, the next line is read as a heading again. Had the count
       // swallowed lines, [INFORMATION] would have been taken as an entry and the title lost.
       EXPECT_EQ(s.title, "t");
     }},
    {"CommentTakenAsEntry", ins({"[FILES]", "NUM=2", "; note", "2=1,b,%1"}), 16},
    {"EmptyLineTakenAsEntry", ins({"[FILES]", "NUM=1", ""}), 16},
    {"EntriesEndEarly", ins({"[FILES]", "NUM=3", "1=1,a,%1"}), 3,
     [](const InstallScript& s) { EXPECT_EQ(s.fileCount, 3); }},
    {"HugeCountWithoutEntries", ins({"[ICONS]", "NUM=32767"}), 3},
    {"TwoGroupEntries", ins({"[GROUP]", "NUM=2", "1=A,A.GRP", "2=B,B.GRP"}), 17},
    {"GroupWithoutFile", ins({"[GROUP]", "NUM=1", "1=A"}), 17},
    {"GroupEmptyFile", ins({"[GROUP]", "NUM=1", "1=A,"}), 17},
    {"FilesEntry51", ins({"[FILES]", "NUM=51"}) + entries(1, 51, "1,a,%1"), 19,
     [](const InstallScript& s) { EXPECT_EQ(s.fileCount, 51); }},
    {"IconsEntry51", ins({"[ICONS]", "NUM=51"}) + entries(1, 51, "1,a,%1,t"), 18},
    {"Files50Fit", ins({"[FILES]", "NUM=50"}) + entries(1, 50, "1,a,%1"), 0},
    {"RunEntry11", ins({"[RUN]", "NUM=11"}) + entries(1, 11, "p,%1,d,%1"), 20},
    {"RunTooFewFields", ins({"[RUN]", "NUM=1", "1=p,%1,d"}), 20},
    {"IconsTooFewFields", ins({"[ICONS]", "NUM=1", "1=1,a,%1"}), 18},
    {"FilesEmptyField", ins({"[FILES]", "NUM=1", "1=1,,%1"}), 19},
    {"FilesWrongNumber", ins({"[FILES]", "NUM=1", "2=1,a,%1"}), 16},
    {"FilesNoEquals", ins({"[FILES]", "NUM=1", "1,1,a,%1"}), 16},
    {"PercentOtherLetterEmptiesDir", ins({"[FILES]", "NUM=2", "1=1,a,%X", "2=1,b,%"}), 0,
     [](const InstallScript& s) {
       // An unlisted letter after the percent sign, or none at all, leaves the folder empty but
       // the entry valid. That differs from a field left empty in the script, which gives 19 in
       // FilesEmptyField.
       EXPECT_EQ(s.files[0].dir, "");
       EXPECT_EQ(s.files[1].dir, "");
     }},
    {"PercentOneKeepsOnlyPlaceholder", ins({"[FILES]", "NUM=1", "1=1,readme.txt,%1\\sub"}), 0,
     [](const InstallScript& s) {
       EXPECT_EQ(s.files[0].file, "README.TXT");
       // The text after %1 is dropped, so %1\sub is stored as %1 and the subfolder does not
       // survive.
       EXPECT_EQ(s.files[0].dir, "%1");
     }},
    {"UpperCasingTouchesOnlyAtoZ", ins({"[FILES]", "NUM=1", "1=1,\xe9t\xe9.txt,c:\\d\xe9"}), 0,
     [](const InstallScript& s) {
       // Bytes above 127 pass through unchanged, so the outcome does not depend on the locale or
       // on the code page of the script.
       EXPECT_EQ(s.files[0].file, "\xe9T\xe9.TXT");
       EXPECT_EQ(s.files[0].dir, "C:\\D\xe9");
     }},
    {"DiskFieldNotDecimalYieldsZero", ins({"[FILES]", "NUM=2", "1=x,a,%1", "2=999999999999,b,%1"}),
     0,
     [](const InstallScript& s) {
       // A disk field that is no number, or one too large for an int, becomes 0 without an error.
       // The DSK line is stricter and gives 21 for the same kinds of value.
       EXPECT_EQ(s.files[0].disk, 0);
       EXPECT_EQ(s.files[1].disk, 0);
     }},
    {"CutLengths",
     ins({"[INFORMATION]", "TITLE=" + kLong, "[ORIGIN]", "OPAT=" + kLong, "[GROUP]", "NUM=1",
          "1=" + kLong.substr(0, 40) + "," + kLong.substr(0, 100), "[FILES]", "NUM=1",
          "1=1,abcdefghijklmnop,c:\\" + kLong.substr(0, 100)}),
     0,
     [](const InstallScript& s) {
       // TITLE= takes 6 of the 255 characters, which leaves 249 for the value.
       EXPECT_EQ(s.title.size(), 255u - 6u);  // the line was cut at 255
       // OPAT= leaves 250 characters of the cut line, so the 80 comes from the field's own limit.
       // The entries below stay under 255 and also meet only field limits.
       EXPECT_EQ(s.originPath.size(), 80u);
       EXPECT_EQ(s.group.groupName.size(), 30u);
       EXPECT_EQ(s.group.groupPath.size(), 80u);
       // Sixteen letters become twelve, the length of an 8.3 name with its dot.
       EXPECT_EQ(s.files[0].file, "ABCDEFGHIJKL");
       EXPECT_EQ(s.files[0].dir.size(), 80u);
     }},
    {"MegabyteLineIsCutAndTheNextLineRead",
     "[INFORMATION]\r\nTITLE=" + std::string(1 << 20, 'y') + "\r\nVERSION=2\r\n", 0,
     [](const InstallScript& s) {
       EXPECT_EQ(s.title.size(), 249u);
       // The rest of the long line is thrown away up to its line end. If it were read on as
       // further lines, they would have no equals sign and the result would be 5.
       EXPECT_EQ(s.version, "2");
     }},
    // Saved by other editors: a UTF-8 byte order mark is skipped, a CR alone
    // ends a line, UTF-16 is refused with its own message.
    {"Utf8ByteOrderMarkIsSkipped", "\xEF\xBB\xBF" + ins({"[INFORMATION]", "TITLE=Bom"}), 0,
     [](const InstallScript& s) { EXPECT_EQ(s.title, "Bom"); }},
    {"CrAloneEndsALine", "[INFORMATION]\rTITLE=Mac\rVERSION=9\r", 0,
     [](const InstallScript& s) {
       EXPECT_EQ(s.title, "Mac");
       EXPECT_EQ(s.version, "9");
     }},
    {"Utf16LittleEndianIsRefused", std::string("\xFF\xFE[\0I\0N\0F\0O\0]\0\r\0\n\0", 18), 22},
    {"Utf16BigEndianIsRefused", std::string("\xFE\xFF\0[\0I\0]\0\r\0\n", 12), 22},
    {"NotAByteOrderMarkIsText", "\xEF\xBBX=1\r\n", 6},
    {"EmptyDriveValueKeepsTheDefault", ins({"[DESTINATION]", "DDSK="}), 0,
     [](const InstallScript& s) { EXPECT_EQ(s.destinationDrive, 'C'); }},
    {"NulAndControlBytesAreText", std::string("[INFORMATION]\r\nTITLE=a\0b\x1a\r\n", 27), 0,
     [](const InstallScript& s) { EXPECT_EQ(s.title, std::string("a\0b\x1a", 4)); }},
    {"BinaryGarbage", std::string("\x00\xff\x5b\x3d\x0d\x0a\x3d\x3d\xfe\x80", 10), 6},
    {"EmptyFile", "", 0},
};

INSTANTIATE_TEST_SUITE_P(Scripts, ParseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           // Gives names such as Scripts/ParseTest.ResultAndContent/EmptyFile,
                           // which a filter can select. gtest stops the run on a duplicate or
                           // malformed name.
                           return std::string(p.param.name);
                         });

// Codes outside 1 to 22 give an empty text, tested at both ends with 0 and 23, so a caller can
// pass any of these results without checking it first.
TEST(ScriptMessage, TextsAsShown) {
  EXPECT_EQ(scriptMessage(1), "Unable to find install file (.INS)");
  EXPECT_EQ(scriptMessage(7), "Wrong line in Mauvaise ligne dans le paragraphe INFORMATION");
  EXPECT_EQ(scriptMessage(21), "Wrong parameter in DSK line");
  EXPECT_EQ(scriptMessage(0), "");
  EXPECT_EQ(scriptMessage(22), "SETUP.INS is UTF-16: save it as plain text");
  EXPECT_EQ(scriptMessage(23), "");
}

class LoadTest : public ::testing::Test {
 protected:
  test::TempDir temp_;
  // Bound to a member of temp_, so temp_ must stay declared above it: members are initialised in
  // declaration order.
  const std::filesystem::path& dir_ = temp_.path();
};

TEST_F(LoadTest, MissingScript) {
  InstallScript s;
  EXPECT_EQ(loadInstallScript(dir_, kDirs, s), 1);
}

// A folder with the script's name is found but cannot be read, which separates code 2 from the
// missing file's code 1.
TEST_F(LoadTest, ScriptThatIsAFolderCannotBeOpened) {
  std::filesystem::create_directory(dir_ / "SETUP.INS");
  InstallScript s;
  EXPECT_EQ(loadInstallScript(dir_, kDirs, s), 2);
}

TEST_F(LoadTest, NameFoundWithoutCase) {
  // The temporary stream is destroyed at the end of this statement, so the text is written out and
  // the file closed before the loader opens it.
  std::ofstream(dir_ / "setup.ins") << "[INFORMATION]\r\nTITLE=x\r\n";
  InstallScript s;
  EXPECT_EQ(loadInstallScript(dir_, kDirs, s), 0);
  EXPECT_EQ(s.title, "x");
}

}  // namespace
}  // namespace setup
