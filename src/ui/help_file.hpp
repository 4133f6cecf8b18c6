#pragma once
// The help file's contract, shared by both help viewers: "quavette.hlp" is
// HTML with one anchor per context number (<a name="96">), and the index is
// the anchor "index". A viewer checks the file before it shows anything.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quavette::ui {

// The anchor of a context number; 0 and the index are "index".
std::string helpAnchor(std::uint32_t context);

// Nothing when `path` names a readable regular file, else the text of the box
// that reports it.
std::optional<std::string> helpFileProblem(std::string_view path);

}  // namespace quavette::ui
