/*
 * Resolves a name against one directory in two stages: a direct stat for the exact spelling, then
 * a binary search in a sorted list of upper-cased names. The list can be passed in and shared by
 * many lookups, or is read for the one call. A folder that cannot be opened or listed gives the
 * same empty result as a name without a match.
 */
#include "setup/host_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "setup/beneath.hpp"
#include "setup/dos_text.hpp"

namespace setup {

bool FolderNames::read(int folderFd) {
  // Cleared before anything can fail, so a failed read leaves an empty list and not the names of
  // an earlier folder.
  byUpper_.clear();
  // A descriptor of its own for the listing: fdopendir takes it over.
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    byUpper_.emplace_back(dosUpper(n), std::string(n));
  }
  ::closedir(dir);
  // Pairs sort by upper-cased name, then by host name: equal keys become neighbours, as find
  // needs, and a clash comes out sorted.
  std::sort(byUpper_.begin(), byUpper_.end());
  return true;
}

std::vector<std::string> FolderNames::find(std::string_view name) const {
  const std::string upper = dosUpper(name);
  auto it =
      std::lower_bound(byUpper_.begin(), byUpper_.end(), upper,
                       [](const auto& entry, const std::string& u) { return entry.first < u; });
  std::vector<std::string> out;
  for (; it != byUpper_.end() && it->first == upper; ++it) out.push_back(it->second);
  return out;
}

NameMatch matchName(int folderFd, std::string_view name, const FolderNames* names) {
  NameMatch m;
  if (name.empty() || name.find('\0') != std::string_view::npos) return m;
  const std::string n(name);
  struct stat st {};
  // A link counts as a name even when its target is missing, because the stat does not follow it.
  if (::fstatat(folderFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    m.name = n;
    return m;
  }
  FolderNames own;
  if (names == nullptr) {
    if (!own.read(folderFd)) return m;
    names = &own;
  }
  auto found = names->find(name);
  if (found.size() == 1)
    m.name = found.front();
  else if (found.size() > 1)
    m.clash = std::move(found);
  return m;
}

NameMatch matchName(const std::filesystem::path& folder, std::string_view name) {
  const Fd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return {};
  return matchName(fd.get(), name);
}

std::optional<std::string> findCaseless(const std::filesystem::path& folder,
                                        std::string_view name) {
  return matchName(folder, name).name;
}

std::string clashText(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Three names give "A, B and C": i = 1 adds a comma, i = 2 is the last and adds "and".
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace setup
