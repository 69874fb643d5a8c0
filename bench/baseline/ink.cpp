// The drawing baseline: the least a GTK 3 + cairo program does to draw pen strokes on a
// transparent full-screen window from the pointer, as the benchmarks drive the program: the
// pen's default colour and width, round ends, each stroke fading out over the last 600 ms of
// its life when a life is set. The benchmark runner compares the program's CPU time and its
// pointer-to-ink latency with it.
//
//   vellorin_bench_baseline_ink
//
// Prints "ready" once its window is on the screen. Reads lines on its standard input:
// "fade MS" (the life of strokes drawn from now on; 0: none fades) and "clear".

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>


// Keeps each pen stroke as a polyline with its bounding box and repaints only the areas that
// change. A button-1 press starts the current stroke and appends it to strokes, and each motion
// adds a point and queues the new segment's box. Release stamps the stroke's birth time and the
// fade life then in force, and starts a frame tick if that life is set. draw_cb clears the queued
// area and paints every stroke that meets it at its current alpha, while tick_cb queues strokes
// whose alpha changes and drops ended ones until none is left to fade. Lines on standard input set
// the life of later strokes or clear every stroke.
typedef struct {
  GArray* points;  // of double pairs
  double x0, y0, x1, y1;
  gint64 born_us;
  double life_ms;  // 0: never fades
  double alpha;    // as last painted
} Stroke;

namespace {

// A fading stroke stays fully opaque until this much of its life is left, then falls linearly to
// zero.
constexpr double kFadeOutMs = 600;
// Pen width in pixels; the margins of queued and drawn boxes are derived from it.
constexpr double kWidth = 4;

GtkWidget* window;
GPtrArray* strokes;
// The stroke being drawn, or null between strokes; it is also in strokes and never fades while it
// is current.
Stroke* current;
// Life in ms given to strokes released from now on, set by "fade MS"; 0 or less means they never
// fade.
double life_ms;
// Non-zero while tick_cb is attached; tick_cb resets it when it removes itself, so a later release
// can attach it again.
guint tick_id;

// With a life of 2000 ms, 1700 ms after release 300 ms are left, less than 600, so alpha is 300 /
// 600 = 0.5; up to 1400 ms it is 1, and from 2000 ms on it is 0.
double alpha_at(const Stroke* s, gint64 now_us) {
  if (s->life_ms <= 0 || s == current) return 1;
  double left = s->life_ms - (now_us - s->born_us) / 1e3;
  if (left >= kFadeOutMs) return 1;
  return left > 0 ? left / kFadeOutMs : 0;
}

// Pads by half the width plus 2 px on each side: for a segment from (10, 10) to (20, 10), r = 4,
// giving x 6, y 6, width ceil(18) + 1 = 19 and height ceil(8) + 1 = 9.
void invalidate_box(double x0, double y0, double x1, double y1) {
  double r = kWidth / 2 + 2;
  GdkRectangle box = {int(std::floor(x0 - r)), int(std::floor(y0 - r)), int(std::ceil(x1 - x0 + 2 * r)) + 1,
                      int(std::ceil(y1 - y0 + 2 * r)) + 1};
  gtk_widget_queue_draw_area(window, box.x, box.y, box.width, box.height);
}

// The strokes array's free function, so removing or truncating entries frees each stroke and its
// points.
void stroke_free(gpointer p) {
  Stroke* s = static_cast<Stroke*>(p);
  g_array_free(s->points, TRUE);
  g_free(s);
}

// Paints only within the queued area: strokes whose box, widened by half the width plus 1, misses
// the clip extents are skipped and keep the alpha they had. Returning TRUE stops any other handler
// from painting.
gboolean draw_cb(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_line_width(cr, kWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  gint64 now = g_get_monotonic_time();
  for (guint i = 0; i < strokes->len; ++i) {
    Stroke* s = static_cast<Stroke*>(g_ptr_array_index(strokes, i));
    double r = kWidth / 2 + 1;
    if (s->x1 + r < cx0 || s->x0 - r > cx1 || s->y1 + r < cy0 || s->y0 - r > cy1) continue;
    // Stored here as the alpha last painted, which tick_cb compares with the new one.
    s->alpha = alpha_at(s, now);
    if (s->alpha <= 0) continue;
    const double* p = reinterpret_cast<const double*>(s->points->data);
    cairo_move_to(cr, p[0], p[1]);
    // A stroke of one point becomes a zero-length line, which the round caps draw as a dot.
    if (s->points->len == 1) cairo_line_to(cr, p[0], p[1]);
    for (guint k = 1; k < s->points->len; ++k) cairo_line_to(cr, p[2 * k], p[2 * k + 1]);
    cairo_set_source_rgba(cr, 1.0, 0x3b / 255.0, 0x30 / 255.0, s->alpha);
    cairo_stroke(cr);
  }
  return TRUE;
}

// While strokes fade: each frame repaints the strokes whose alpha changes and drops the ended.
gboolean tick_cb(GtkWidget*, GdkFrameClock*, gpointer) {
  gint64 now = g_get_monotonic_time();
  gboolean fading = FALSE;
  for (guint i = strokes->len; i-- > 0;) {
    Stroke* s = static_cast<Stroke*>(g_ptr_array_index(strokes, i));
    if (s->life_ms <= 0 || s == current) continue;
    double a = alpha_at(s, now);
    if (a != s->alpha) invalidate_box(s->x0, s->y0, s->x1, s->y1);
    if (a <= 0) {
      g_ptr_array_remove_index(strokes, i);
      continue;
    }
    fading = TRUE;
  }
  if (!fading) tick_id = 0;
  return fading ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// The last point is copied out before the append, which may move the array's data. The first point
// sets the stroke's box to itself; each later one widens that box and queues only the new
// segment's box, so a segment from (10, 10) to (4, 15) queues (4, 10)-(10, 15).
void add_point(double x, double y) {
  double prev[2];
  gboolean first = current->points->len == 0;
  if (!first) memcpy(prev, reinterpret_cast<double*>(current->points->data) + 2 * (current->points->len - 1), sizeof prev);
  double p[2] = {x, y};
  g_array_append_vals(current->points, p, 1);
  if (first) {
    current->x0 = current->x1 = x;
    current->y0 = current->y1 = y;
    invalidate_box(x, y, x, y);
    return;
  }
  current->x0 = std::fmin(current->x0, x);
  current->y0 = std::fmin(current->y0, y);
  current->x1 = std::fmax(current->x1, x);
  current->y1 = std::fmax(current->y1, y);
  invalidate_box(std::fmin(prev[0], x), std::fmin(prev[1], y), std::fmax(prev[0], x), std::fmax(prev[1], y));
}

// A press of another button, or one while a stroke is in progress, is ignored. g_new0 leaves
// life_ms at 0, so the stroke cannot fade while it is drawn.
gboolean press_cb(GtkWidget*, GdkEventButton* e, gpointer) {
  if (e->button != 1 || current != nullptr) return TRUE;
  current = g_new0(Stroke, 1);
  current->points = g_array_new(FALSE, FALSE, 2 * sizeof(double));
  current->alpha = 1;
  g_ptr_array_add(strokes, current);
  add_point(e->x, e->y);
  return TRUE;
}

gboolean motion_cb(GtkWidget*, GdkEventMotion* e, gpointer) {
  if (current != nullptr) add_point(e->x, e->y);
  return TRUE;
}

// The life starts at release and uses the life_ms of that moment; a later "fade" line changes only
// strokes released after it.
gboolean release_cb(GtkWidget*, GdkEventButton* e, gpointer) {
  if (e->button != 1 || current == nullptr) return TRUE;
  current->born_us = g_get_monotonic_time();
  current->life_ms = life_ms;
  current = nullptr;
  if (life_ms > 0 && tick_id == 0) tick_id = gtk_widget_add_tick_callback(window, tick_cb, nullptr, nullptr);
  return TRUE;
}

// End of file or an error on standard input quits the main loop. Every line read gets "ok",
// whether it is known or not; "fade " takes the number after it through atof. "clear" drops every
// stroke, including one being drawn, so current is set to null before the free function frees it,
// and the whole window is queued for redraw.
gboolean input_cb(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (line != nullptr) {
    if (strncmp(line, "fade ", 5) == 0) life_ms = atof(line + 5);
    if (strncmp(line, "clear", 5) == 0) {
      current = nullptr;
      g_ptr_array_set_size(strokes, 0);
      gtk_widget_queue_draw(window);
    }
    printf("ok\n");
    fflush(stdout);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

// Returning FALSE lets other map-event handlers run.
gboolean mapped_cb(GtkWidget*, GdkEvent*, gpointer) {
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  strokes = g_ptr_array_new_with_free_func(stroke_free);

  GdkRectangle screen = {0, 0, 1280, 1024};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &screen);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  // The window covers the chosen monitor and stays above other windows.
  gtk_window_move(GTK_WINDOW(window), screen.x, screen.y);
  gtk_window_set_default_size(GTK_WINDOW(window), screen.width, screen.height);
  GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  if (visual != nullptr) gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  // The window reports button and motion events only once they are in its event mask.
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(window, "draw", G_CALLBACK(draw_cb), nullptr);
  g_signal_connect(window, "button-press-event", G_CALLBACK(press_cb), nullptr);
  g_signal_connect(window, "motion-notify-event", G_CALLBACK(motion_cb), nullptr);
  g_signal_connect(window, "button-release-event", G_CALLBACK(release_cb), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(mapped_cb), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Realizing the window creates its GdkWindow, which the next call needs.
  gtk_widget_realize(window);
  // Every motion is a point of the stroke, as the page gets every pointer move.
  gdk_window_set_event_compression(gtk_widget_get_window(window), FALSE);

  // File descriptor 0 is standard input, read line by line by input_cb.
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), input_cb, nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
