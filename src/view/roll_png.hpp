#pragma once
// The piano roll as a picture: paints a RollPicture into an RGB image (boxes
// in order, then the texts in the 5x7 font) and writes it as a PNG file.
//
// A save keeps the rules of a MIDI file save: the picture goes to a temporary
// file beside the target, which replaces the target only when complete; only
// a regular file (or no file) is replaced; a symbolic link is written through.
#include <cstdint>
#include <string>
#include <vector>

#include "kit/smf.hpp"
#include "view/roll_layout.hpp"

namespace quavette::view {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // rows top first, 3 bytes a pixel

  Colour at(int x, int y) const;
};

Image paintRoll(const RollPicture& picture);

// None when the file was written; else why not (WriteFailed for a failure of
// the encoder or the disk).
kit::SmfProblem writePng(const Image& image, const std::string& path);

}  // namespace quavette::view
