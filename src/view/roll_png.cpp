/*
 * Turns a laid-out roll into pixels and the pixels into a PNG on disk. paintRoll starts from a
 * white image and draws boxes, then texts, with every pixel set through fill, which clips to the
 * image. writePng resolves the target, encodes into a new temporary file in the same folder and
 * renames it over the target as the last step, so a failed encode leaves the old picture in place.
 */
#include "view/roll_png.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <random>

#include "view/pixel_font.hpp"

namespace quavette::view {

namespace {

// Paints the part of r that lies inside the image; x2 and y2 are exclusive. With x = -3 and w =
// 10, columns 0 to 6 are painted.
void fill(Image& image, const Rect& r, Colour c) {
  const int x1 = std::max(r.x, 0), x2 = std::min(r.x + r.w, image.width);
  const int y1 = std::max(r.y, 0), y2 = std::min(r.y + r.h, image.height);
  for (int y = y1; y < y2; ++y) {
    std::uint8_t* p =
        &image.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                    static_cast<std::size_t>(x1)) *
                   3];
    for (int x = x1; x < x2; ++x) {
      *p++ = c.r;
      *p++ = c.g;
      *p++ = c.b;
    }
  }
}

void write(Image& image, const Text& t) {
  int x = t.x;
  for (const char ch : t.text) {
    const Glyph& g = glyphOf(ch);
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int col = 0; col < 5; ++col) {
        // Bit 4 of a glyph row is its leftmost column, so 0b10000 lights only col 0.
        if ((g[static_cast<std::size_t>(row)] >> (4 - col) & 1) != 0) {
          fill(image, {x + col, t.y + row, 1, 1}, t.colour);
        }
      }
    }
    x += kGlyphWidth;
  }
}

// libpng reports errors by longjmp; nothing with a destructor lives between
// the setjmp and the calls that may jump.
bool encode(const Image& image, std::FILE* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // png and info are set before setjmp and left unchanged by the calls that may jump, so both
  // still hold their values here and this one branch can free them whichever call failed.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.rgb.data() + static_cast<std::size_t>(y) * stride);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// The index is not checked: x must be in 0..width-1 and y in 0..height-1.
Colour Image::at(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)) *
                        3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Image paintRoll(const RollPicture& picture) {
  Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.rgb.assign(
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3, 255);
  for (const Box& b : picture.boxes) fill(image, b.rect, b.colour);
  for (const Text& t : picture.texts) write(image, t);
  return image;
}

kit::SmfProblem writePng(const Image& image, const std::string& path) {
  std::string target;
  if (const kit::SmfProblem p = kit::resolveSaveTarget(path, target); p != kit::SmfProblem::None)
    return p;
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return kit::SmfProblem::NotRegularTarget;
  // The folder part keeps its slash, so "out/a.png" gives "out/" and "a.png". The temporary file
  // must share the target's folder because rename cannot move a file across file systems.
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", entropy());
    const std::string temp = folder + "." + name + suffix;
    // O_EXCL makes the open fail if the name is taken, so no existing file is overwritten; a taken
    // name leads to another random suffix, 16 tries at most.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (errno == EACCES || errno == EROFS) return kit::SmfProblem::FolderNotWritable;
      return kit::SmfProblem::WriteFailed;
    }
    // The rename puts a new file in the old one's place, so the old permission bits are copied
    // over first.
    if (exists) ::fchmod(fd, existing.st_mode & 07777);
    std::FILE* out = ::fdopen(fd, "wb");
    if (out == nullptr) {
      ::close(fd);
      ::unlink(temp.c_str());
      return kit::SmfProblem::WriteFailed;
    }
    bool ok = encode(image, out);
    // Each call stands left of `&& ok` so that it runs even after an earlier failure; fclose must
    // run to release the descriptor. Flush comes before fsync, which sees only what has left the
    // stdio buffer, and both come before the rename.
    ok = std::fflush(out) == 0 && ok;
    ok = ::fsync(::fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return kit::SmfProblem::None;
    ::unlink(temp.c_str());
    return kit::SmfProblem::WriteFailed;
  }
  return kit::SmfProblem::WriteFailed;
}

}  // namespace quavette::view
