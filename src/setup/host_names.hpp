// Looking up DOS names among host file names, where case differs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

// The host name of the entry of `folder` whose name equals `name` without
// regard to the case of a to z: the exact name when it exists, else the
// first caseless match in directory order; nullopt when there is none.
std::optional<std::string> findCaseless(const std::filesystem::path& folder, std::string_view name);

}  // namespace setup
