#pragma once
// Where a window's picture shows something: the parts of an ARGB32 picture that are at least
// half opaque. A transparent window takes the mouse only there when asked to, and without a
// compositing manager (where its transparent pixels would show black) it is shaped to them.

#include <cairo.h>

#include <memory>

namespace vellorin::shell::gtk {

struct RegionDestroy {
  void operator()(cairo_region_t* r) const noexcept {
    if (r != nullptr) cairo_region_destroy(r);
  }
};
using RegionPtr = std::unique_ptr<cairo_region_t, RegionDestroy>;

// The pixels of `picture` (an ARGB32 image surface) whose alpha is at least 128, in the
// surface's own pixels. Empty for a surface of another format.
RegionPtr opaque_region(cairo_surface_t* picture);

// `region` in pixels `scale` times larger (device pixels to logical ones): each rectangle grows
// outward to whole larger pixels. A scale below 1 counts as 1.
RegionPtr scaled_down(const cairo_region_t* region, int scale);

}  // namespace vellorin::shell::gtk
