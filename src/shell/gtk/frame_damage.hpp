// What changed in a transparent view's frame, from the frame's own pixels.
//
// The engine redraws only the part of its frame that changed (its damage), onto a frame that
// starts out transparent, and hands the view the whole frame; the window's picture is kept by
// the program (ShellWindow::draw_view). So that a pixel the engine painted can be told from one
// it left alone, a transparent view's background is not quite transparent (`kViewBackground`):
// whatever the engine paints has an alpha of at least 1/255, and what it left out is 0. The
// painted pixels go into the picture, the background ones as fully transparent, and only their
// box goes to the window. Pixels are cairo's ARGB32: premultiplied, one 32-bit word each.
#pragma once

#include <cstdint>

namespace vellorin::shell::gtk {

// The background of a transparent view: black at an alpha of 1/255 (premultiplied, as a pixel).
inline constexpr std::uint32_t kViewBackgroundPixel = 0x01000000u;
inline constexpr double kViewBackgroundAlpha = 1.0 / 255.0;

// A box of pixels, [x0, x1) x [y0, y1); empty when x0 >= x1 or y0 >= y1.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
};

// The smallest box holding every pixel of the image with an alpha other than 0 (empty: none).
// `stride` in bytes, a multiple of 4.
PixelBox painted_box(const std::uint8_t* pixels, int stride, int width, int height);

// Within `box` of `picture`: each pixel of `frame` that was painted (alpha other than 0) replaces
// the one of `picture`, a background pixel as a fully transparent one; the others of `picture`
// stay. Both images have the same size and stride; with `upside_down`, the frame's rows are in
// the opposite order (its row `height - 1 - y` is the picture's row y).
void take_painted(std::uint8_t* picture, const std::uint8_t* frame, int stride, int height, PixelBox box,
                  bool upside_down = false);

// The box turned upside down within an image of `height` rows.
PixelBox upside_down(PixelBox box, int height);

// Makes `box` of the image fully transparent.
void clear_box(std::uint8_t* pixels, int stride, PixelBox box);

// The union of two boxes (an empty one adds nothing).
PixelBox united(PixelBox a, PixelBox b);

// Copies the image `from` into the image `to`, each pixel (x, y) of it to (x + dx, y + dy); what
// lands outside `to` is left out and the rest of `to` stays as it is. Strides in bytes.
void copy_shifted(std::uint8_t* to, int to_stride, int to_width, int to_height, const std::uint8_t* from,
                  int from_stride, int from_width, int from_height, int dx, int dy);

}  // namespace vellorin::shell::gtk
