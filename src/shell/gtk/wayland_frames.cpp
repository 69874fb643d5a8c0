// A transparent window's frames on GDK's Wayland backend.

#include "shell/gtk/app.hpp"
#include "shell/wayland/layer.hpp"

namespace vellorin::shell::gtk {

// GDK hands a window's frame to the compositor (attaches, damages and commits the surface) only
// for a frame begun on the window: what the program draws onto it itself, without GTK's double
// buffer, stays in the surface's buffer unseen until something else makes GTK commit. So `box`
// (the window's logical pixels) goes as a frame of its own, and only it is damaged. An empty box
// still sends one pixel: the commit carries the window's other state (margins, input region).
void ShellWindow::send_frame(const cairo_rectangle_int_t& box, cairo_surface_t* picture, int dx, int dy) {
  GdkWindow* gw = gtk_widget_get_window(window_.get());
  if (gw == nullptr || !gdk_window_is_visible(gw)) return;
  cairo_rectangle_int_t area = box;
  if (area.width <= 0 || area.height <= 0) area = {0, 0, 1, 1};
  cairo_region_t* region = cairo_region_create_rectangle(&area);
  GdkDrawingContext* context = gdk_window_begin_draw_frame(gw, region);
  cairo_region_destroy(region);
  if (context == nullptr) return;
  cairo_t* cr = gdk_drawing_context_get_cairo_context(context);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (picture != nullptr) {
    cairo_set_source_surface(cr, picture, dx, dy);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  }
  cairo_paint(cr);
  cairo_restore(cr);
  gdk_window_end_draw_frame(gw, context);
  wayland::frame_sent(gtk_window());
}

}  // namespace vellorin::shell::gtk
