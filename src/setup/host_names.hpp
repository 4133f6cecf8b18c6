// Looking up DOS names among host file names, where case differs.
//
// A DOS name matches a host name that equals it without regard to the case
// of a to z. The exact name wins; otherwise the one caseless match. Two or
// more caseless matches and no exact one cannot be told apart (the original
// file system could not hold both): the lookup says so, naming them, and
// never picks one by directory order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace setup {

struct NameMatch {
  std::optional<std::string> name;  // the host name, when exactly one fits
  std::vector<std::string> clash;   // the names that fit alike, sorted (2 or more)
};

// The names of one folder, read once and kept by their upper-cased form.
class FolderNames {
 public:
  // Reads the open folder (any descriptor of it, O_PATH included); false
  // when it cannot be read.
  bool read(int folderFd);
  // The caseless matches of `name` (without the exact test), sorted.
  std::vector<std::string> find(std::string_view name) const;

 private:
  // (upper-cased name, name), sorted: one allocation for a large folder.
  std::vector<std::pair<std::string, std::string>> byUpper_;
};

// Looks `name` up in the open folder: the exact name first (one stat), then
// `names` (read from the folder when null). A NUL in the name never matches.
NameMatch matchName(int folderFd, std::string_view name, const FolderNames* names = nullptr);

// The same for a folder named by its path (PATH's folders, outside the drives).
NameMatch matchName(const std::filesystem::path& folder, std::string_view name);

// The host name of the entry of `folder` matching `name`; nullopt when there
// is none or when several match alike.
std::optional<std::string> findCaseless(const std::filesystem::path& folder, std::string_view name);

// "README.TXT and readme.txt": the names of a clash for a message.
std::string clashText(const std::vector<std::string>& names);

}  // namespace setup
