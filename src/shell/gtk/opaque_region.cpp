/*
 * Finds the pixels of an ARGB32 image whose alpha is at least 128 and gathers them into bands of
 * rectangles. It also converts such a region to coarser pixels, rounding each rectangle outward so
 * that no opaque pixel is lost.
 */
#include "shell/gtk/opaque_region.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vellorin::shell::gtk {

// Row by row, the runs of opaque pixels; rows with the same runs as the row above make one band
// of rectangles, so that a picture of a few boxes becomes a few rectangles, however tall.
RegionPtr opaque_region(cairo_surface_t* picture) {
  RegionPtr region(cairo_region_create());
  if (picture == nullptr || cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32)
    return region;
  // Drawing still pending on the surface must reach its memory before the pixels are read.
  cairo_surface_flush(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  if (data == nullptr || width <= 0 || height <= 0) return region;

  // Each vector holds [start, end) pairs: runs for the current row, band for the rows from
  // band_top that share them.
  std::vector<int> runs, band;  // start and end of each run
  int band_top = 0;
  auto close_band = [&](int bottom) {
    for (std::size_t i = 0; i + 1 < band.size(); i += 2) {
      const cairo_rectangle_int_t r{band[i], band_top, band[i + 1] - band[i], bottom - band_top};
      cairo_region_union_rectangle(region.get(), &r);
    }
  };
  std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    // Each pixel is copied as a native 32-bit word, so that >> 24 gives its alpha however the
    // bytes lie in memory.
    std::memcpy(row.data(), data + static_cast<std::ptrdiff_t>(y) * stride, row.size() * sizeof(std::uint32_t));
    runs.clear();
    for (int x = 0; x < width;) {
      while (x < width && (row[static_cast<std::size_t>(x)] >> 24) < 128) ++x;
      if (x == width) break;
      const int start = x;
      while (x < width && (row[static_cast<std::size_t>(x)] >> 24) >= 128) ++x;
      runs.push_back(start);
      runs.push_back(x);
    }
    // Say rows 0 to 9 have the run [2, 5) and row 10 has none: at y = 10 the band closes as x 2, y
    // 0, width 3, height 10. At y = 0 the band is still empty, so closing it adds nothing.
    if (y == 0 || runs != band) {
      close_band(y);
      band.swap(runs);
      band_top = y;
    }
  }
  close_band(height);
  return region;
}

RegionPtr scaled_down(const cairo_region_t* region, int scale) {
  if (scale < 1) scale = 1;
  RegionPtr out(cairo_region_create());
  const int n = cairo_region_num_rectangles(region);
  // down floors and up ceils, negative values included. At scale 2, down(-3) is -2 and up(5) is 3,
  // so the span 1..5 becomes 0..3.
  auto down = [scale](int v) { return v >= 0 ? v / scale : -((-v + scale - 1) / scale); };
  auto up = [scale](int v) { return v >= 0 ? (v + scale - 1) / scale : -(-v / scale); };
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    const int x0 = down(r.x), y0 = down(r.y), x1 = up(r.x + r.width), y1 = up(r.y + r.height);
    const cairo_rectangle_int_t s{x0, y0, x1 - x0, y1 - y0};
    cairo_region_union_rectangle(out.get(), &s);
  }
  return out;
}

}  // namespace vellorin::shell::gtk
