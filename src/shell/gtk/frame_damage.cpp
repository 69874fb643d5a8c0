/*
 * Finds and moves the painted pixels of ARGB32 images, reading each pixel as one 32-bit word whose
 * top byte is alpha and reaching each row through a byte stride. painted_box first narrows the
 * image to the rows with any nonzero alpha, then to columns. take_painted copies a frame's painted
 * pixels inside such a box into the kept picture, turning the view background pixel into
 * transparency. The remaining functions shift boxes, unite them or copy whole images.
 */
#include "shell/gtk/frame_damage.hpp"

#include <algorithm>
#include <cstring>

namespace vellorin::shell::gtk {
namespace {

const std::uint32_t* row_of(const std::uint8_t* pixels, int stride, int y) {
  // The offset is computed in size_t so that stride × y cannot overflow int on a tall image.
  return reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(stride) * std::size_t(y));
}

std::uint32_t* row_of(std::uint8_t* pixels, int stride, int y) {
  return reinterpret_cast<std::uint32_t*>(pixels + std::size_t(stride) * std::size_t(y));
}

constexpr std::uint32_t kAlpha = 0xff000000u;

// Whether any pixel of the row has an alpha: the whole row at once, two pixels a word, so that
// the compiler makes it a vector loop.
bool row_painted(const std::uint32_t* row, int width) {
  std::uint64_t any = 0;
  const int pairs = width / 2;
  for (int i = 0; i < pairs; ++i) {
    std::uint64_t w;
    // memcpy reads two adjacent pixels as one 64-bit word. Whatever the byte order, the mask below
    // covers the alpha byte of each half.
    std::memcpy(&w, row + 2 * i, sizeof w);
    any |= w;
  }
  // With an odd width the last pixel is ORed into the low half, whose alpha byte is part of the
  // mask.
  if (width % 2 != 0) any |= row[width - 1];
  return (any & 0xff000000ff000000ull) != 0;
}

}  // namespace

PixelBox painted_box(const std::uint8_t* pixels, int stride, int width, int height) {
  PixelBox box;
  if (pixels == nullptr || width <= 0 || height <= 0) return box;
  int top = 0;
  while (top < height && !row_painted(row_of(pixels, stride, top), width)) ++top;
  if (top == height) return box;
  int bottom = height;
  while (bottom > top && !row_painted(row_of(pixels, stride, bottom - 1), width)) --bottom;
  // left starts past every column and right before every column, so the first row scanned sets
  // both. For example, painted pixels at x = 3 and 6 give left 3 and right 7.
  int left = width, right = 0;
  for (int y = top; y < bottom; ++y) {
    const std::uint32_t* row = row_of(pixels, stride, y);
    // Only the columns outside what is found already need a look.
    int x = 0;
    while (x < left && (row[x] & kAlpha) == 0) ++x;
    if (x < left) left = x;
    int r = width;
    while (r > right && (row[r - 1] & kAlpha) == 0) --r;
    if (r > right) right = r;
  }
  if (left >= right) return box;
  return {left, top, right, bottom};
}

void take_painted(std::uint8_t* picture, const std::uint8_t* frame, int stride, int height, PixelBox box,
                  bool upside_down) {
  if (box.empty()) return;
  for (int y = box.y0; y < box.y1; ++y) {
    std::uint32_t* out = row_of(picture, stride, y);
    // The box is in the picture's rows. With height 100, picture row 10 comes from frame row 89.
    const std::uint32_t* in = row_of(frame, stride, upside_down ? height - 1 - y : y);
    for (int x = box.x0; x < box.x1; ++x) {
      const std::uint32_t p = in[x];
      if ((p & kAlpha) == 0) continue;
      // A pixel with alpha 0 keeps the picture's old value. The exact background pixel becomes 0.
      out[x] = p == kViewBackgroundPixel ? 0u : p;
    }
  }
}

void clear_box(std::uint8_t* pixels, int stride, PixelBox box) {
  if (box.empty()) return;
  for (int y = box.y0; y < box.y1; ++y) {
    // Each pixel is 4 bytes wide.
    std::memset(row_of(pixels, stride, y) + box.x0, 0, std::size_t(box.width()) * 4);
  }
}

PixelBox upside_down(PixelBox box, int height) {
  if (box.empty()) return {};
  // With height 100, rows 10 to 20 become rows 80 to 90.
  return {box.x0, height - box.y1, box.x1, height - box.y0};
}

PixelBox united(PixelBox a, PixelBox b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  // The union is a bounding box, so it may also cover pixels that lie in neither box.
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

void copy_shifted(std::uint8_t* to, int to_stride, int to_width, int to_height, const std::uint8_t* from,
                  int from_stride, int from_width, int from_height, int dx, int dy) {
  if (to == nullptr || from == nullptr) return;
  // Only the overlap is copied. With dx = -5, a 100-wide source and an 80-wide target, target x
  // runs 0 to 80 and source x runs 5 to 85.
  const int x0 = std::max(0, dx), x1 = std::min(to_width, from_width + dx);
  const int y0 = std::max(0, dy), y1 = std::min(to_height, from_height + dy);
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y) {
    std::memcpy(row_of(to, to_stride, y) + x0, row_of(from, from_stride, y - dy) + (x0 - dx),
                std::size_t(x1 - x0) * 4);
  }
}

}  // namespace vellorin::shell::gtk
