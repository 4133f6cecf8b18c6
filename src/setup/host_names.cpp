#include "setup/host_names.hpp"

#include <system_error>

#include "setup/dos_text.hpp"

namespace setup {

std::optional<std::string> findCaseless(const std::filesystem::path& folder,
                                        std::string_view name) {
  std::error_code ec;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (std::filesystem::symlink_status(folder / std::string(name), ec).type() !=
          std::filesystem::file_type::not_found &&
      !ec)
    return std::string(name);
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string candidate = it->path().filename().string();
    if (dosEqual(candidate, name)) return candidate;
  }
  return std::nullopt;
}

}  // namespace setup
