/*
 * Turns the text of the settings file into a DeviceIndices and back. readSettings() collects the
 * bytes and hands them to parseSettings(), which takes the lines by position; a missing line keeps
 * its default. writeSettings() builds the same layout, writes it to a temporary file and renames
 * that over the old one, reporting any failed step as false.
 */
#include "shell/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quavette::shell {

namespace {

constexpr std::size_t kLineRoom = 99;

// The decimal value at the start of a line, as the program reads it.
std::int16_t lineValue(std::string_view line) {
  line = line.substr(0, kLineRoom);
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\v' ||
                             line[i] == '\f' || line[i] == '\r'))
    ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    // Tested after each digit, so value never exceeds 327679 and cannot overflow however many
    // digits follow.
    if (value > 32767) return -1;  // no device has such an index
  }
  // "-0" reads as 0, "-5" as -1.
  if (negative) return value == 0 ? 0 : -1;
  return static_cast<std::int16_t>(value);
}

bool isRegularOrAbsent(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  // stat() refills st from the link's target, so a link is judged by what it points to; a dangling
  // one counts as absent.
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode);
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a.set" gives "/", "conf/a.set" gives "conf".
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

DeviceIndices parseSettings(std::string_view content) {
  DeviceIndices indices;
  std::int16_t* targets[] = {&indices.input, &indices.output};
  for (std::int16_t* target : targets) {
    if (content.empty()) break;  // no line: the index stays -1
    const std::size_t eol = content.find('\n');
    *target = lineValue(content.substr(0, eol));
    // The last line needs no line end: "2\n5" still gives input 2 and output 5.
    content = eol == std::string_view::npos ? std::string_view() : content.substr(eol + 1);
  }
  std::string_view lines[3];
  for (std::string_view& line : lines) {
    if (content.empty()) break;
    const std::size_t eol = content.find('\n');
    line = content.substr(0, eol);
    content = eol == std::string_view::npos ? std::string_view() : content.substr(eol + 1);
  }
  indices.exactTiming = !lines[0].empty() && lineValue(lines[0]) > 0;
  const auto name = [](std::string_view line) {
    // Files with CR LF line ends give the same names as those with LF alone.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A carriage return inside a name reads as the blank that writing makes
    // of it, so that what is read is what is written back.
    std::string kept(line.substr(0, kMaxDeviceName));
    for (char& c : kept)
      if (c == '\r') c = ' ';
    return kept;
  };
  indices.inputName = name(lines[1]);
  indices.outputName = name(lines[2]);
  return indices;
}

DeviceIndices readSettings(const std::string& path) {
  // O_NONBLOCK: a FIFO under the name must not hang the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  // Checked on the open descriptor, so the answer holds for the very file that is read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  std::string content(kMaxSettingsBytes, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    // read() may deliver less than asked, hence the loop. An error ends it like the end of the
    // file, and what has arrived is parsed.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.resize(got);
  return parseSettings(content);
}

bool writeSettings(const DeviceIndices& indices, const std::string& path) {
  if (!isRegularOrAbsent(path)) return false;
  std::string temporary = directoryOf(path) + "/.quavette.set.XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  char numbers[32];
  const bool named = !indices.inputName.empty() || !indices.outputName.empty();
  std::snprintf(numbers, sizeof numbers, "%d\n%d\n", indices.input, indices.output);
  std::string text = numbers;
  // Names are found by line number, so a "0" must hold the third line when they follow:
  // "1\n2\n0\nPads\n\n".
  if (indices.exactTiming || named) text += indices.exactTiming ? "1\n" : "0\n";
  // A name is one line: a line end in it would shift the lines after it.
  const auto line = [](std::string name) {
    for (char& c : name)
      if (c == '\n' || c == '\r') c = ' ';
    return name.substr(0, kMaxDeviceName) + "\n";
  };
  if (named) text += line(indices.inputName) + line(indices.outputName);
  const auto length = static_cast<ssize_t>(text.size());
  // The mask can only be read by setting it, so it is put back at once. mkstemp() makes the file
  // private to its owner; with a mask of 022 it becomes 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && ::write(fd, text.data(), text.size()) == length;
  // close() stands first so that it runs even after a failed write; its own error counts as well.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  // A failure at any step removes the temporary file and leaves the old settings in place.
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace quavette::shell
