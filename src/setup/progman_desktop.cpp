#include "setup/progman_desktop.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <system_error>

#include "setup/beneath.hpp"
#include "setup/dos_text.hpp"
#include "setup/new_file.hpp"
#include "setup/user_folder.hpp"

namespace setup {
namespace {

namespace fs = std::filesystem;

fs::path applicationsDir(const DesktopDirs& d) {
  return d.dataHome / "applications";
}
fs::path directoriesDir(const DesktopDirs& d) {
  return d.dataHome / "desktop-directories";
}
fs::path menusDir(const DesktopDirs& d) {
  return d.configHome / "menus" / "applications-merged";
}

// How many entries may share one name before the peer gives up.
constexpr int kMaxSameNames = 1000;

// Letters and digits kept (lower-cased), runs of anything else become "-".
std::string slug(std::string_view s) {
  std::string out;
  for (char c : s) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? std::string("item") : out;
}

// The menu category of the group whose files are named `id` ("setup-...").
std::string category(std::string_view id) {
  id.remove_prefix(std::min(id.size(), std::string_view("setup-").size()));
  return "X-Setup-" + std::string(id);
}

// Whether `s` can stand in a desktop file or a menu file: valid UTF-8
// without control characters.
bool fitsDesktopFile(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return false;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if ((c & 0xe0) == 0xc0) {
      len = 2;
      cp = c & 0x1fu;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3;
      cp = c & 0x0fu;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4;
      cp = c & 0x07u;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3fu);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return false;
    i += len;
  }
  return true;
}

// A value of a desktop entry: the string escapes, with spaces at either end
// kept as \s (readers drop them otherwise).
std::string entryValue(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\')
      out += "\\\\";
    else if (c == ' ' && (i == 0 || i + 1 == s.size()))
      out += "\\s";
    else
      out.push_back(c);
  }
  return out;
}

// One quoted argument of an Exec key: the quoting rules first, then the
// string escapes of the value, and "%" doubled for the field codes.
std::string execArgument(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string xmlText(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Creates `name` in `dir` with `text`, whole: false (errno EEXIST among
// others) when the name is taken already or the file cannot be written.
bool createFile(int dir, const std::string& name, std::string_view text) {
  NewFile file(dir, name, 0644);
  return file && file.write(text) && file.commit(NewFile::Keep::Existing);
}

// Whether `name` in `dir` is a regular file holding exactly `text`.
bool holds(int dir, const std::string& name, std::string_view text) {
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != text.size())
    return false;
  std::string got(text.size(), '\0');
  std::size_t done = 0;
  while (done < got.size()) {
    const ssize_t n = ::read(fd.get(), got.data() + done, got.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return got == text;
}

// Puts `text` into the first free file of the names `stem` + suffix, stem
// + "-2" + suffix, ...: a file that already holds exactly `text` is the
// same entry from an earlier run and is taken as it is, unless this run
// made it (`taken`); any other file is never replaced. The name used, or
// nullopt when none could be made.
std::optional<std::string> placeFile(int dir, const std::string& stem, std::string_view suffix,
                                     std::string_view text, const std::set<std::string>& taken,
                                     bool& created) {
  created = false;
  for (int n = 1; n <= kMaxSameNames; ++n) {
    const std::string id = n == 1 ? stem : stem + "-" + std::to_string(n);
    if (taken.count(id) != 0) continue;
    const std::string name = id + std::string(suffix);
    if (holds(dir, name, text)) return id;
    if (createFile(dir, name, text)) {
      created = true;
      return id;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool writableDir(int dir) {
  return dir >= 0 && ::faccessat(dir, ".", W_OK | X_OK, 0) == 0;
}

}  // namespace

std::optional<DesktopDirs> desktopDirsFromEnvironment() {
  auto absolute = [](const char* name) -> std::optional<fs::path> {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
  };
  DesktopDirs d;
  const auto home = absolute("HOME");
  if (auto data = absolute("XDG_DATA_HOME")) {
    d.dataHome = *data;
  } else if (home) {
    d.dataHome = *home / ".local" / "share";
  } else {
    return std::nullopt;
  }
  if (auto config = absolute("XDG_CONFIG_HOME")) {
    d.configHome = *config;
  } else if (home) {
    d.configHome = *home / ".config";
  } else {
    return std::nullopt;
  }
  return d;
}

bool DesktopProgman::connect(std::string_view service, std::string_view topic) {
  if (!dosEqual(service, "Progman") || !dosEqual(topic, "Progman")) return false;
  problem_.clear();
  const std::pair<Fd*, fs::path> folders[] = {{&applications_, applicationsDir(dirs_)},
                                              {&directories_, directoriesDir(dirs_)},
                                              {&menus_, menusDir(dirs_)}};
  for (const auto& [fd, path] : folders) {
    if (!*fd) *fd = openUserFolder(path, problem_);
    if (!*fd) return false;
  }
  return writableDir(applications_.get()) && writableDir(directories_.get()) &&
         writableDir(menus_.get());
}

bool DesktopProgman::parse(std::string_view text, std::vector<Command>& out) {
  out.clear();
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
  if (text.empty()) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '[') return false;
    const std::size_t open = text.find('(', i);
    if (open == std::string_view::npos) return false;
    Command cmd;
    cmd.name = std::string(text.substr(i + 1, open - i - 1));
    if (cmd.name.empty() || cmd.name.find_first_of("[]\"),") != std::string::npos) return false;
    // A quote opens only at the start of an argument and closes only at its end.
    std::string arg;
    bool quoted = false;
    bool closed = false;
    std::size_t j = open + 1;
    for (;; ++j) {
      if (j >= text.size()) return false;
      const char c = text[j];
      if (quoted) {
        if (c == '"') {
          quoted = false;
          closed = true;
        } else {
          arg.push_back(c);
        }
      } else if (c == ',' || c == ')') {
        cmd.args.push_back(arg);
        arg.clear();
        closed = false;
        if (c == ')') break;
      } else if (closed || c == '(' || c == '[' || c == ']') {
        return false;
      } else if (c == '"') {
        if (!arg.empty()) return false;
        quoted = true;
      } else {
        arg.push_back(c);
      }
    }
    if (j + 1 >= text.size() || text[j + 1] != ']') return false;
    i = j + 2;
    out.push_back(std::move(cmd));
  }
  return true;
}

bool DesktopProgman::execute(std::string_view command) {
  std::vector<Command> cmds;
  if (!parse(command, cmds)) return false;
  for (const auto& c : cmds) {
    const bool ok = dosEqual(c.name, "CreateGroup") ? createGroup(c)
                    : dosEqual(c.name, "AddItem")   ? addItem(c)
                                                    : false;
    if (!ok) return false;
  }
  return true;
}

bool DesktopProgman::createGroup(const Command& c) {
  if (c.args.empty() || c.args.size() > 2 || c.args[0].empty()) return false;
  const std::string& name = c.args[0];
  if (!fitsDesktopFile(name)) return false;
  // A group of the same name is the same group (CreateGroup then makes it
  // current); another group whose name makes the same file name gets a
  // file name of its own, and so a category of its own.
  const std::string directoryBody =
      "[Desktop Entry]\nType=Directory\nName=" + entryValue(name) + "\n";
  const auto menuText = [&](const std::string& id) {
    return "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
           "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>" +
           xmlText(name) + "</Name>\n    <Directory>" + id +
           ".directory</Directory>\n    <Include>\n      <Category>" + category(id) +
           "</Category>\n    </Include>\n  </Menu>\n</Menu>\n";
  };
  std::optional<std::string> id;
  const std::string stem = "setup-" + slug(name);
  for (int n = 1; n <= kMaxSameNames && !id; ++n) {
    const std::string candidate = n == 1 ? stem : stem + "-" + std::to_string(n);
    const std::string directory = candidate + ".directory";
    const std::string menu = candidate + ".menu";
    const std::string menuBody = menuText(candidate);
    if (!holds(directories_.get(), directory, directoryBody)) {
      if (!createFile(directories_.get(), directory, directoryBody)) {
        if (errno != EEXIST) return false;
        continue;  // another group's
      }
      made_.push_back(directoriesDir(dirs_) / directory);
    }
    if (holds(menus_.get(), menu, menuBody)) {
      id = candidate;
    } else if (createFile(menus_.get(), menu, menuBody)) {
      made_.push_back(menusDir(dirs_) / menu);
      id = candidate;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  if (!id) return false;
  if (c.args.size() == 2 && !c.args[1].empty()) {
    // The group file lives on a drive: below its root and only as a regular file.
    const auto groupFile = drives_.locate(c.args[1]);
    if (!groupFile) return false;
    const std::string text = "[Group]\r\nName=" + name +
                             "\r\nMenu=" + (menusDir(dirs_) / (*id + ".menu")).string() + "\r\n";
    // A new file replaces the old one whole; a link or anything but a
    // regular file in its place is left alone.
    const Fd folder =
        openBeneath(groupFile->rootFd, groupFile->below.parent_path(), O_PATH | O_DIRECTORY);
    const std::string file = groupFile->below.filename().string();
    struct stat st {};
    if (!folder || file.empty()) return false;
    if (::fstatat(folder.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode))
      return false;
    if (!replaceFile(folder.get(), file, text, 0644)) return false;
  }
  currentGroup_ = *id;
  return true;
}

bool DesktopProgman::addItem(const Command& c) {
  if (c.args.empty() || c.args.size() > 10 || c.args[0].empty()) return false;
  const auto program = drives_.resolve(c.args[0]);
  if (!program) return false;
  const std::string title =
      c.args.size() > 1 && !c.args[1].empty() ? c.args[1] : program->filename().string();
  const std::string exec = program->string();
  const std::string folder = program->parent_path().string();
  if (!fitsDesktopFile(title) || !fitsDesktopFile(exec)) return false;
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + entryValue(title) +
                      "\nExec=" + execArgument(exec) + "\nPath=" + entryValue(folder) + "\n";
  std::string stem = "setup-";
  if (!currentGroup_.empty()) {
    entry += "Categories=" + category(currentGroup_) + ";\n";
    stem = currentGroup_ + "-";
  }
  stem += slug(title);
  bool created = false;
  const auto id = placeFile(applications_.get(), stem, ".desktop", entry, items_, created);
  if (!id) return false;
  if (created) made_.push_back(applicationsDir(dirs_) / (*id + ".desktop"));
  items_.insert(*id);  // a second, equal icon gets a file of its own
  return true;
}

}  // namespace setup
