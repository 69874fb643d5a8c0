// Where a window's picture shows something: the region that its input and its shape follow.

#include "shell/gtk/opaque_region.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vellorin::shell::gtk {
namespace {

std::string rectangles(const cairo_region_t* region) {
  std::string out;
  for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    out += (out.empty() ? "" : " ") + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
           "x" + std::to_string(r.height);
  }
  return out;
}

struct Picture {
  explicit Picture(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {
    cr = cairo_create(surface);
  }
  ~Picture() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void box(double x, double y, double w, double h, double alpha) {
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, alpha);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

// A toolbar's picture: the strip, a panel beside it, its faint shadow and a glass-like box; only
// what is at least half opaque counts, and tall boxes stay single rectangles.
TEST(OpaqueRegion, IsWhatIsAtLeastHalfOpaque) {
  Picture p(200, 300);
  p.box(10, 10, 40, 250, 1.0);   // the strip
  p.box(60, 30, 100, 80, 0.95);  // a panel
  p.box(60, 110, 100, 6, 0.3);   // its shadow
  p.box(60, 200, 30, 20, 0.49);  // too faint
  p.box(120, 200, 30, 20, 0.51); // enough
  auto region = opaque_region(p.surface);
  EXPECT_EQ(rectangles(region.get()), "10,10 40x20 10,30 40x80 60,30 100x80 10,110 40x90 10,200 40x20 120,200 30x20 10,220 40x40");
  cairo_rectangle_int_t all;
  cairo_region_get_extents(region.get(), &all);
  EXPECT_EQ(all.x, 10);
  EXPECT_EQ(all.y + all.height, 260);
}

TEST(OpaqueRegion, ClearOrForeignPicturesGiveNothing) {
  Picture clear(50, 40);
  EXPECT_TRUE(cairo_region_is_empty(opaque_region(clear.surface).get()));
  cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 10, 10);
  EXPECT_TRUE(cairo_region_is_empty(opaque_region(rgb).get()));
  cairo_surface_destroy(rgb);
  EXPECT_TRUE(cairo_region_is_empty(opaque_region(nullptr).get()));

  Picture full(7, 3);
  full.box(0, 0, 7, 3, 1.0);
  EXPECT_EQ(rectangles(opaque_region(full.surface).get()), "0,0 7x3");
}

// A round grip leaves its corners out.
TEST(OpaqueRegion, FollowsRoundShapes) {
  Picture p(40, 40);
  cairo_set_source_rgba(p.cr, 0, 0, 0, 1);
  cairo_arc(p.cr, 20, 20, 20, 0, 6.2832);
  cairo_fill(p.cr);
  auto region = opaque_region(p.surface);
  EXPECT_EQ(cairo_region_contains_point(region.get(), 20, 20), 1);
  EXPECT_EQ(cairo_region_contains_point(region.get(), 20, 1), 1);
  EXPECT_EQ(cairo_region_contains_point(region.get(), 1, 1), 0);
  EXPECT_EQ(cairo_region_contains_point(region.get(), 38, 38), 0);
}

TEST(OpaqueRegion, ScalesDownOutwardToWholeLogicalPixels) {
  cairo_region_t* device = cairo_region_create();
  const cairo_rectangle_int_t a{3, 4, 6, 5}, b{-3, 20, 2, 2};
  cairo_region_union_rectangle(device, &a);
  cairo_region_union_rectangle(device, &b);
  EXPECT_EQ(rectangles(scaled_down(device, 2).get()), "1,2 4x3 -2,10 2x1");
  EXPECT_EQ(rectangles(scaled_down(device, 1).get()), "3,4 6x5 -3,20 2x2");
  EXPECT_EQ(rectangles(scaled_down(device, 0).get()), "3,4 6x5 -3,20 2x2");
  cairo_region_destroy(device);
}

}  // namespace
}  // namespace vellorin::shell::gtk
