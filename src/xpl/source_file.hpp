#pragma once
// Reading an extended source and writing the effect file compiled from it,
// as xpc and quavette's own commands do.
//
//   readSource    only a regular file is read (a FIFO or a device is not a
//                 source); the whole file, at most kMaxSourceBytes.
//   writeTarget   the text goes to a temporary file beside the target, which
//                 is renamed over it only when everything was written: a failed
//                 write leaves an existing target as it was. An existing target
//                 that is not a regular file is left alone.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quavette::xpl {

inline constexpr std::size_t kMaxSourceBytes = 16u << 20;

// The file's text, or nullopt with the reason in `why` ("no such file", ...).
std::optional<std::string> readSource(const std::string& path, std::string& why);

// True when written; otherwise the reason is in `why`.
bool writeTarget(const std::string& path, std::string_view text, std::string& why);

}  // namespace quavette::xpl
