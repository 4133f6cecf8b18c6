#include "setup/progman_desktop.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "setup/dos_text.hpp"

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

// A value of a desktop entry: backslash escapes for the string type.
std::string entryValue(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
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
  return entryValue(quoted);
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

bool writeFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return !out.fail();
}

bool writableDir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) return false;
  const fs::path probe = dir / ".setup-probe";
  const bool ok = writeFile(probe, "");
  fs::remove(probe, ec);
  return ok;
}

std::string category(std::string_view group) {
  return "X-Setup-" + slug(group);
}

}  // namespace

std::optional<DesktopDirs> desktopDirsFromEnvironment() {
  auto absolute = [](const char* name) -> std::optional<fs::path> {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
  };
  // The folder the defaults hang from, looked for only when one is needed.
  auto fallback = [&]() -> std::optional<fs::path> {
    if (auto home = absolute("HOME")) return home;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path t = tmp != nullptr && tmp[0] != '\0' ? fs::path(tmp) : fs::path("/tmp");
    std::error_code ec;
    if (!t.is_absolute() || !fs::is_directory(t, ec)) return std::nullopt;
    return t;
  };
  DesktopDirs d;
  if (auto data = absolute("XDG_DATA_HOME")) {
    d.dataHome = *data;
  } else if (auto base = fallback()) {
    d.dataHome = *base / ".local" / "share";
  } else {
    return std::nullopt;
  }
  if (auto config = absolute("XDG_CONFIG_HOME")) {
    d.configHome = *config;
  } else if (auto base = fallback()) {
    d.configHome = *base / ".config";
  } else {
    return std::nullopt;
  }
  return d;
}

bool DesktopProgman::connect(std::string_view service, std::string_view topic) {
  if (!dosEqual(service, "Progman") || !dosEqual(topic, "Progman")) return false;
  return writableDir(applicationsDir(dirs_)) && writableDir(directoriesDir(dirs_)) &&
         writableDir(menusDir(dirs_));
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
    std::string arg;
    bool quoted = false;
    std::size_t j = open + 1;
    for (;; ++j) {
      if (j >= text.size()) return false;
      const char c = text[j];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted) {
        arg.push_back(c);
      } else if (c == ',' || c == ')') {
        cmd.args.push_back(arg);
        arg.clear();
        if (c == ')') break;
      } else if (c == '(' || c == '[' || c == ']') {
        return false;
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
  const std::string id = "setup-" + slug(name);
  if (!writeFile(directoriesDir(dirs_) / (id + ".directory"),
                 "[Desktop Entry]\nType=Directory\nName=" + entryValue(name) + "\n"))
    return false;
  const std::string menu =
      "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
      "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>" +
      xmlText(name) + "</Name>\n    <Directory>" + id +
      ".directory</Directory>\n    <Include>\n      <Category>" + category(name) +
      "</Category>\n    </Include>\n  </Menu>\n</Menu>\n";
  if (!writeFile(menusDir(dirs_) / (id + ".menu"), menu)) return false;
  if (c.args.size() == 2 && !c.args[1].empty()) {
    const auto groupFile = drives_.resolve(c.args[1]);
    if (!groupFile) return false;
    const std::string text = "[Group]\r\nName=" + name +
                             "\r\nMenu=" + (menusDir(dirs_) / (id + ".menu")).string() + "\r\n";
    if (!writeFile(*groupFile, text)) return false;
  }
  currentGroup_ = name;
  return true;
}

bool DesktopProgman::addItem(const Command& c) {
  if (c.args.empty() || c.args.size() > 10 || c.args[0].empty()) return false;
  const auto program = drives_.resolve(c.args[0]);
  if (!program) return false;
  std::string title =
      c.args.size() > 1 && !c.args[1].empty() ? c.args[1] : program->filename().string();
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + entryValue(title) +
                      "\nExec=" + execArgument(program->string()) +
                      "\nPath=" + entryValue(program->parent_path().string()) + "\n";
  std::string id = "setup-";
  if (!currentGroup_.empty()) {
    entry += "Categories=" + category(currentGroup_) + ";\n";
    id += slug(currentGroup_) + "-";
  }
  id += slug(title);
  return writeFile(applicationsDir(dirs_) / (id + ".desktop"), entry);
}

}  // namespace setup
