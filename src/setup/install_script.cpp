/*
 * Turns the bytes of a script into an InstallScript and one result code. A byte source supplies
 * characters, LineSource joins them into lines, and Parser remembers the current paragraph while
 * it files each line's value. A NUM line hands control to a loop that pulls the numbered lines of
 * its list straight from the same source. The byte order mark has to be tested before the first
 * line is taken. An error changes the result but leaves the values already stored in place.
 */
#include "setup/install_script.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "setup/beneath.hpp"
#include "setup/dos_text.hpp"
#include "setup/host_names.hpp"

namespace setup {
namespace {

enum class LineStatus { Line, End, Error };

// Reads lines ended by LF or CR LF; a line is cut at kLineLength and the rest
// of it is skipped, so a megabyte line costs no memory.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // Clears `line` first and returns End only when no byte is left at the start. A last line
  // without a line ending is therefore still returned as a Line, and the call after it gives End.
  LineStatus next(std::string& line) {
    line.clear();
    int c = take();
    if (c == kEnd) return LineStatus::End;
    for (;; c = take()) {
      if (c == kError) return LineStatus::Error;
      if (c == kEnd || c == '\n') break;
      if (c == '\r') {  // CR LF, or a CR alone, ends the line
        const int after = take();
        // The byte after a lone CR belongs to the next line, so it is held back. An end or an
        // error is held too and is met again by the next call.
        if (after != '\n') held_ = after;
        if (after == kError) return LineStatus::Error;
        break;
      }
      append(line, static_cast<char>(c));
    }
    return LineStatus::Line;
  }
  // What the first bytes say of the text: UTF-16 cannot be read as lines of
  // text; a UTF-8 byte order mark is skipped.
  bool utf16() {
    const int a = take();
    if (a != 0xEF && a != 0xFF && a != 0xFE) {
      held_ = a;
      return false;
    }
    const int b = take();
    if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) return true;
    if (a == 0xEF && b == 0xBB) {
      const int c = take();
      if (c == 0xBF) return false;
      pushed_ = {a, b, c};
    } else {
      pushed_ = {a, b};
    }
    return false;
  }

 protected:
  static constexpr int kEnd = -1;
  static constexpr int kError = -2;
  virtual int get() = 0;

 private:
  // The next byte, after the ones read ahead and given back.
  int take() {
    if (held_ != kNone) {
      const int c = held_;
      held_ = kNone;
      return c;
    }
    if (!pushed_.empty()) {
      const int c = pushed_.front();
      pushed_.erase(pushed_.begin());
      return c;
    }
    return get();
  }
  // Differs from kEnd and kError, because both of those can be held as if they were bytes.
  static constexpr int kNone = -3;
  int held_ = kNone;
  std::vector<int> pushed_;
  static void append(std::string& line, char c) {
    // Excess characters are dropped here while next() goes on reading to the line's end, so the
    // tail of a long line is never taken for a line of its own.
    if (line.size() < kLineLength) line.push_back(c);
  }
};

class TextSource final : public LineSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}

 private:
  int get() override {
    // The cast keeps bytes from 128 up positive. Where char is signed, a byte FF would otherwise
    // become -1 and be taken for kEnd.
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : kEnd;
  }
  std::string_view text_;
  std::size_t pos_ = 0;
};

class FileSource final : public LineSource {
 public:
  // Borrows the FILE; the caller keeps it open during the parse and closes it.
  explicit FileSource(std::FILE* f) : f_(f) {}

 private:
  int get() override {
    int c = std::getc(f_);
    if (c != EOF) return c;
    // getc returns EOF for both the end and a read failure; only ferror tells them apart.
    return std::ferror(f_) ? kError : kEnd;
  }
  std::FILE* f_;
};

enum class Paragraph { None, Information, Disks, Origin, Destination, Group, Icons, Files, Run };

struct ParagraphName {
  std::string_view name;
  Paragraph paragraph;
  int wrongKey;  // result of a key the paragraph does not know
};

constexpr std::array<ParagraphName, 8> kParagraphs{{
    {"INFORMATION", Paragraph::Information, 7},
    {"DISKS", Paragraph::Disks, 8},
    {"ORIGIN", Paragraph::Origin, 9},
    {"DESTINATION", Paragraph::Destination, 10},
    {"GROUP", Paragraph::Group, 11},
    {"ICONS", Paragraph::Icons, 12},
    {"FILES", Paragraph::Files, 13},
    {"RUN", Paragraph::Run, 14},
}};

// Indexed by result code, so the order must follow ScriptResult: codes 0 to 22 need 23 entries. A
// new code needs its text at the same position.
constexpr std::array<std::string_view, 23> kMessages{
    "",
    "Unable to find install file (.INS)",
    "Unable to open install file",
    "Unable to read one line of install file",
    "Wrong paragraph name",
    "Wrong line because = sign is needed",
    "Wrong line because Unable to find paragraph",
    "Wrong line in Mauvaise ligne dans le paragraphe INFORMATION",
    "Wrong line in DISKS paragraph",
    "Wrong line in ORIGIN paragraph",
    "Wrong line in DESTINATION paragraph",
    "Wrong line in GROUP paragraph",
    "Wrong line in ICONS paragraph",
    "Wrong line in FILES paragraph",
    "Wrong line in RUN paragraph",
    "NUM parameter is wrong",
    "Number before = is wrong",
    "Wrong parameter in GROUP line",
    "Wrong parameter in ICONS line",
    "Wrong parameter in FILES line",
    "Wrong parameter in RUN line",
    "Wrong parameter in DSK line",
    "SETUP.INS is UTF-16: save it as plain text",
};

std::string cut(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, n));
}

// Splits `rest` into exactly `count` fields at commas, the last taking the
// remainder; false when there are too few or one is empty.
template <std::size_t N>
bool splitFields(std::string_view rest, std::array<std::string_view, N>& fields) {
  // Only the first N - 1 commas separate. With four fields, "2,APP.EXE,%1,Read, first" gives
  // "Read, first" as the last one, so an icon title may hold commas. On failure some fields may
  // already be set, so they are to be used only after true.
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return false;
    fields[i] = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
  }
  fields[N - 1] = rest;
  for (auto f : fields)
    if (f.empty()) return false;
  return true;
}

// A disk field that is not a plain decimal number in 16 bits yields 0.
std::int16_t diskNumber(std::string_view s) {
  // A sign is refused before the number is parsed. The 0 does not make the entry fail: it is
  // stored as the entry's disk.
  if (s.empty() || s[0] == '+' || s[0] == '-') return 0;
  return parseWhole16(s).value_or(0);
}

class Parser {
 public:
  // Keeps references only: the source, the directories and the script must outlive the parser.
  Parser(LineSource& in, const SystemDirs& dirs, InstallScript& script)
      : in_(in), dirs_(dirs), s_(script) {}

  int run() {
    // Refused before any line is read, so the script keeps its default values.
    if (in_.utf16()) return kScriptUtf16;
    std::string line;
    for (;;) {
      const LineStatus st = in_.next(line);
      if (st == LineStatus::End) break;
      if (st == LineStatus::Error) {  // nothing more can be read
        result_ = kScriptLineUnreadable;
        break;
      }
      if (!handleLine(line)) break;
    }
    return result_;
  }

 private:
  // Returns false when the source can give no more lines.
  bool handleLine(std::string_view line) {
    if (line.empty() || line[0] == ';') return true;
    if (line[0] == '[') {
      // Reset before the search, so that after an unknown heading the keys below it give
      // kScriptNoParagraph and do not land in the previous paragraph.
      current_ = nullptr;
      // Drops the first and the last character without testing that the last is a bracket:
      // "[FILES]" has 7 characters and yields the 5 of FILES, while a space after the bracket
      // leaves "FILES]", which matches nothing. A lone "[" yields an empty name.
      const std::string name = dosUpper(line.substr(1, line.size() >= 2 ? line.size() - 2 : 0));
      for (const auto& p : kParagraphs)
        if (p.name == name) current_ = &p;
      if (current_ == nullptr) result_ = kScriptBadParagraph;
      return true;
    }
    // The first equals sign separates, so a value may contain more of them.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      result_ = kScriptNoEquals;
      return true;
    }
    if (current_ == nullptr) {
      result_ = kScriptNoParagraph;
      return true;
    }
    const std::string key = dosUpper(line.substr(0, eq));
    const std::string_view value = line.substr(eq + 1);
    return handleKey(key, value);
  }

  // Needs current_ to be set, which handleLine checks. A repeated key overwrites the earlier
  // value; a wrong key changes only the result. The return value is false only when a list ran out
  // of lines.
  bool handleKey(std::string_view key, std::string_view value) {
    switch (current_->paragraph) {
      case Paragraph::Information:
        if (key == "TITLE")
          s_.title = cut(value, kTextLength);
        else if (key == "SUBTITLE")
          s_.subtitle = cut(value, kTextLength);
        else if (key == "VERSION")
          s_.version = cut(value, kTextLength);
        else if (key == "AUTHOR")
          s_.author = cut(value, kTextLength);
        else if (key == "COPYRIGHT")
          s_.copyright = cut(value, kTextLength);
        else
          result_ = current_->wrongKey;
        return true;
      case Paragraph::Disks:
        if (key != "DSK") {
          result_ = current_->wrongKey;
        } else if (auto n = parseWhole16(value); n && *n > 0) {
          s_.diskCount = *n;
        } else {
          // diskCount keeps its former value here.
          result_ = kScriptBadDsk;
        }
        return true;
      case Paragraph::Origin:
        // An empty drive value has no first character: the drive stays.
        if (key == "ODSK") {
          if (!value.empty()) s_.originDrive = value[0];
        } else if (key == "OPAT") {
          s_.originPath = cut(value, kPathLength);
        } else {
          result_ = current_->wrongKey;
        }
        return true;
      case Paragraph::Destination:
        if (key == "DDSK") {
          if (!value.empty()) s_.destinationDrive = value[0];
        } else if (key == "DPAT") {
          s_.destinationPath = cut(value, kPathLength);
        } else {
          result_ = current_->wrongKey;
        }
        return true;
      case Paragraph::Group:
      case Paragraph::Icons:
      case Paragraph::Files:
      case Paragraph::Run:
        if (key != "NUM") {
          result_ = current_->wrongKey;
          return true;
        }
        return handleList(value);
      case Paragraph::None:
        break;
    }
    return true;
  }

  // Reads the entry lines itself, past handleLine, so blank lines, comments and headings have no
  // special meaning inside a list: each uses up one entry number. With NUM=2, a blank line
  // followed by "1=..." fails twice, since the second line is expected to carry number 2.
  bool handleList(std::string_view value) {
    const auto n = parseWhole16(value);
    if (!n || *n == 0) {
      result_ = kScriptBadNum;
      return true;
    }
    const Paragraph p = current_->paragraph;
    // Stored before the entries are read and not limited to the table. NUM=51 under FILES sets
    // fileCount to 51; entry 51 is then refused by storeEntry and the result becomes 19.
    countOf(p) = *n;
    std::string line;
    for (int i = 1; i <= *n; ++i) {
      const LineStatus st = in_.next(line);
      if (st != LineStatus::Line) {  // the end or an error: no line to take
        result_ = kScriptLineUnreadable;
        // Ends the whole parse, so no later line can replace this result.
        return false;
      }
      const std::size_t eq = line.find('=');
      const auto number = eq == std::string::npos
                              ? std::nullopt
                              : parseWhole16(std::string_view(line).substr(0, eq));
      if (!number || *number != i) {
        result_ = kScriptBadEntryNumber;
        // The line is used up and its slot stays as it was; the next line must carry the next
        // number.
        continue;
      }
      // The four entry codes are consecutive: 17 plus 0 for GROUP, 1 for ICONS, 2 for FILES and 3
      // for RUN.
      if (!storeEntry(p, i, std::string_view(line).substr(eq + 1))) result_ = 17 + listIndex(p);
    }
    return true;
  }

  static int listIndex(Paragraph p) {
    return p == Paragraph::Group ? 0 : p == Paragraph::Icons ? 1 : p == Paragraph::Files ? 2 : 3;
  }

  // Returns a reference so that the caller can set the count. RUN is the default branch, so call
  // it only for the four list paragraphs.
  std::int16_t& countOf(Paragraph p) {
    switch (p) {
      case Paragraph::Group:
        return s_.groupCount;
      case Paragraph::Icons:
        return s_.iconCount;
      case Paragraph::Files:
        return s_.fileCount;
      default:
        return s_.runCount;
    }
  }

  // Only the character after the percent sign decides, and text behind it is dropped: "%W\SUB"
  // gives the Windows directory alone. The letter is compared as written, so "%w" gives an empty
  // directory, as does any other unknown letter.
  std::string directory(std::string_view text) const {
    if (!text.empty() && text[0] == '%') {
      const char c = text.size() > 1 ? text[1] : '\0';
      if (c == '1') return std::string(kTargetPlaceholder);
      if (c == 'W') return cut(dosUpper(dirs_.windowsDir), kPathLength);
      if (c == 'S') return cut(dosUpper(dirs_.systemDir), kPathLength);
      return {};
    }
    return cut(dosUpper(text), kPathLength);
  }

  // Returns false for a number outside the table or for bad fields, and both are tested before the
  // slot is touched, so a refused entry leaves it unchanged. `rest` is the text after the equals
  // sign.
  bool storeEntry(Paragraph p, int i, std::string_view rest) {
    const auto index = static_cast<std::size_t>(i - 1);
    switch (p) {
      case Paragraph::Group: {
        std::array<std::string_view, 2> f;
        // There is a single group, so entry 2 is refused even when well formed.
        if (i != 1 || !splitFields(rest, f)) return false;
        s_.group.groupName = cut(f[0], kTitleLength);
        // The parts are joined before the cut, so the directory uses up part of the 80 characters.
        // C:\WINDOWS with app.grp gives C:\WINDOWS\APP.GRP.
        s_.group.groupPath =
            cut(dosUpper(dirs_.windowsDir + "\\" + std::string(f[1])), kPathLength);
        return true;
      }
      case Paragraph::Icons: {
        std::array<std::string_view, 4> f;
        if (i > kMaxIcons || !splitFields(rest, f)) return false;
        // For example "2,app.exe,%1,My App" gives disk 2, file APP.EXE, the target placeholder as
        // directory and the title in its own case.
        IconEntry& e = s_.icons[index];
        e.disk = diskNumber(f[0]);
        e.file = cut(dosUpper(f[1]), kNameLength);
        e.dir = directory(f[2]);
        e.title = cut(f[3], kTitleLength);
        return true;
      }
      case Paragraph::Files: {
        std::array<std::string_view, 3> f;
        if (i > kMaxFiles || !splitFields(rest, f)) return false;
        FileEntry& e = s_.files[index];
        e.disk = diskNumber(f[0]);
        e.file = cut(dosUpper(f[1]), kNameLength);
        e.dir = directory(f[2]);
        return true;
      }
      case Paragraph::Run: {
        std::array<std::string_view, 4> f;
        if (i > kMaxRuns || !splitFields(rest, f)) return false;
        RunEntry& e = s_.runs[index];
        e.program = cut(dosUpper(f[0]), kNameLength);
        e.programDir = directory(f[1]);
        e.document = cut(dosUpper(f[2]), kNameLength);
        e.documentDir = directory(f[3]);
        return true;
      }
      default:
        return false;
    }
  }

  LineSource& in_;
  const SystemDirs& dirs_;
  InstallScript& s_;
  // Null before the first heading and after an unknown one; otherwise it points into kParagraphs,
  // which lives as long as the program.
  const ParagraphName* current_ = nullptr;
  // Set only to error codes after this, so a good line never clears an earlier error.
  int result_ = kScriptLoaded;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string_view scriptMessage(int result) {
  // The sign is tested before the cast, which would turn a negative code into a huge index.
  if (result < 0 || static_cast<std::size_t>(result) >= kMessages.size()) return {};
  return kMessages[static_cast<std::size_t>(result)];
}

int parseInstallScript(std::string_view text, const SystemDirs& dirs, InstallScript& script) {
  script = InstallScript{};
  TextSource in(text);
  return Parser(in, dirs, script).run();
}

int loadInstallScript(const std::filesystem::path& folder, const SystemDirs& dirs,
                      InstallScript& script) {
  // The temporary descriptor lives until the end of this full expression, so the folder stays open
  // during the whole load.
  return loadInstallScript(openRoot(folder).get(), dirs, script);
}

int loadInstallScript(int folder, const SystemDirs& dirs, InstallScript& script) {
  script = InstallScript{};
  if (folder < 0) return kScriptNotFound;
  // Two spellings that differ only in case, with no exact SETUP.INS, leave the name empty and so
  // count as not found.
  const auto name = matchName(folder, "SETUP.INS").name;
  if (!name) return kScriptNotFound;
  // Only a regular file in the folder is a script: a folder, a FIFO, a
  // device or a link leading out of the folder cannot be opened as one
  // (and none of them is waited for).
  struct stat st {};
  Fd fd = openRegularBeneath(folder, *name, st);
  // A file removed between the lookup and the opening gives ENOENT and is reported as not found.
  if (!fd) return errno == ENOENT ? kScriptNotFound : kScriptCannotOpen;
  // fdopen takes the descriptor over only when it succeeds. Until the release below, `fd` remains
  // the owner and closes it on the failure return; releasing earlier would leak it.
  std::unique_ptr<std::FILE, FileCloser> f(::fdopen(fd.get(), "rb"));
  if (!f) return kScriptCannotOpen;
  (void)fd.release();  // the FILE closes it now
  FileSource in(f.get());
  return Parser(in, dirs, script).run();
}

}  // namespace setup
