// The install script SETUP.INS and its parser.
//
// The script is read once at start into an InstallScript; the installation
// only reads it afterwards (apart from resolving "%1" directories in place).
// Parsing never stops at an error: every error sets the result to its code
// and the parse goes on with the next line, so the last error wins. All
// strings are cut to the lengths below; tables never grow past their size,
// whatever the counts of the script say.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace setup {

inline constexpr std::size_t kLineLength = 255;  // a longer line is cut here
inline constexpr std::size_t kTextLength = 255;  // INFORMATION values
inline constexpr std::size_t kPathLength = 80;   // OPAT, DPAT, directories, groupPath
inline constexpr std::size_t kNameLength = 12;   // file, program and document names
inline constexpr std::size_t kTitleLength = 30;  // groupName and icon titles
inline constexpr int kMaxIcons = 50;
inline constexpr int kMaxFiles = 50;
inline constexpr int kMaxRuns = 10;

// The directory text that the installation replaces by the chosen target.
inline constexpr std::string_view kTargetPlaceholder = "%1";

struct GroupEntry {
  std::string groupName;  // as written
  std::string groupPath;  // Windows directory + "\" + group file, upper-cased
};

struct IconEntry {
  std::int16_t disk = 0;  // distribution disk that holds the file
  std::string file;       // upper-cased
  std::string dir;        // upper-cased, or "%1"
  std::string title;      // as written
};

struct FileEntry {
  std::int16_t disk = 0;
  std::string file;
  std::string dir;
};

struct RunEntry {
  std::string program;
  std::string programDir;
  std::string document;
  std::string documentDir;
};

struct InstallScript {
  std::string title, subtitle, version, author, copyright;
  std::int16_t diskCount = 0;  // checked, not used further
  char originDrive = 'C';      // as written (case kept)
  std::string originPath;      // prefixed unchanged to file names
  char destinationDrive = 'C';
  std::string destinationPath;
  // Counts as the NUM lines gave them; they may exceed the tables only in a
  // script whose result is an error. Entry i of a list is element i - 1.
  std::int16_t groupCount = 0, iconCount = 0, fileCount = 0, runCount = 0;
  GroupEntry group;
  std::array<IconEntry, kMaxIcons> icons{};
  std::array<FileEntry, kMaxFiles> files{};
  std::array<RunEntry, kMaxRuns> runs{};
};

// Where the placeholders %W and %S point, as DOS paths (e.g. C:\WINDOWS).
struct SystemDirs {
  std::string windowsDir;
  std::string systemDir;
};

// Result codes of a parse (scriptResult): 0 loaded, 1..22 as scriptMessage.
// Lines end with CR LF, LF or a CR alone.
enum ScriptResult : int {
  kScriptLoaded = 0,
  kScriptNotFound = 1,
  kScriptCannotOpen = 2,
  kScriptLineUnreadable = 3,
  kScriptBadParagraph = 4,
  kScriptNoEquals = 5,
  kScriptNoParagraph = 6,
  kScriptBadInformationKey = 7,  // 8..14: DISKS, ORIGIN, DESTINATION, GROUP, ICONS, FILES, RUN
  kScriptBadNum = 15,
  kScriptBadEntryNumber = 16,
  kScriptBadGroupEntry = 17,  // 18 ICONS, 19 FILES, 20 RUN
  kScriptBadDsk = 21,
  // Beyond the Part's codes: a script in UTF-16 (a byte order mark FF FE or
  // FE FF) is refused as a whole; a UTF-8 one's mark is skipped.
  kScriptUtf16 = 22,
};

// The message shown for a result; empty for 0 and for unknown codes.
std::string_view scriptMessage(int result);

// Parses the text of a script (the fuzzer's and the tests' entry point).
// Resets `script` first. Never throws for any input.
int parseInstallScript(std::string_view text, const SystemDirs& dirs, InstallScript& script);

// Finds the file SETUP.INS in `folder` (its name compared without case),
// opens and parses it: 1 when there is none, 2 when it cannot be opened or
// is no regular file of the folder (a FIFO, a device, a link out of it).
int loadInstallScript(const std::filesystem::path& folder, const SystemDirs& dirs,
                      InstallScript& script);
// The same in the open folder `folderFd`.
int loadInstallScript(int folderFd, const SystemDirs& dirs, InstallScript& script);

}  // namespace setup
