// The windows of the gtk backend: a GtkWindow holding one WebKitWebView.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>

#include "shell/gtk/app.hpp"
#include "shell/gtk/frame_damage.hpp"
#include "shell/gtk/opaque_region.hpp"
#include "shell/gtk/held_bytes.hpp"
#include "shell/gtk/monitor.hpp"
#include "shell/gtk/text.hpp"

namespace vellorin::shell::gtk {
namespace {

constexpr const char* kGone = "the window is gone";

GdkDisplay* display() { return gdk_display_get_default(); }

// The page's view asks GTK for no size of its own. The engine's view asks for its page's
// contents size as its natural size, which it reports once the page's zoom changes (a new text
// scale) and which is never less than the window it fills; a window that the user cannot
// resize takes its child's natural size, and so could grow but never shrink again (the toolbar
// kept its size at the largest text scale it had had). The program sizes its windows itself.
struct PageView {
  WebKitWebView parent;
};
struct PageViewClass {
  WebKitWebViewClass parent_class;
};
G_DEFINE_TYPE(PageView, page_view, WEBKIT_TYPE_WEB_VIEW)

void page_view_no_size(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 0;
  *natural = 0;
}

void page_view_class_init(PageViewClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_preferred_width = page_view_no_size;
  widget->get_preferred_height = page_view_no_size;
}

void page_view_init(PageView*) {}

// Click-through: no input anywhere on the window, as one pixel just outside it. A window
// manager that frames the window copies the input shape to the frame only when the shape
// is not empty (openbox takes an empty one for "not shaped"), and only when it changes
// while the window is managed; so the shape is set again each time the window is mapped.
constexpr const char* kClickThroughKey = "vellorin-click-through";
// The part of the window that takes the mouse when not click-through (logical pixels); none:
// all of it.
constexpr const char* kInputRegionKey = "vellorin-input-region";
// The part of the window left to the panels below it while it takes the mouse (logical
// pixels); none: nothing.
constexpr const char* kSparedKey = "vellorin-spared-region";

void apply_input_shape(GtkWidget* win) {
  if (g_object_get_data(G_OBJECT(win), kClickThroughKey) == nullptr) {
    auto* part = static_cast<cairo_region_t*>(g_object_get_data(G_OBJECT(win), kInputRegionKey));
    auto* spared = static_cast<cairo_region_t*>(g_object_get_data(G_OBJECT(win), kSparedKey));
    GdkWindow* gw = gtk_widget_get_window(win);
    if (spared == nullptr || gw == nullptr) {
      gtk_widget_input_shape_combine_region(win, part);
      return;
    }
    const cairo_rectangle_int_t all{0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw)};
    cairo_region_t* input = part != nullptr ? cairo_region_copy(part) : cairo_region_create_rectangle(&all);
    cairo_region_subtract(input, spared);
    // Never an empty shape (openbox takes one for none): a panel as large as the window leaves
    // the window its input.
    gtk_widget_input_shape_combine_region(win, cairo_region_is_empty(input) ? part : input);
    cairo_region_destroy(input);
    return;
  }
  const cairo_rectangle_int_t outside{-1, -1, 1, 1};
  cairo_region_t* none = cairo_region_create_rectangle(&outside);
  gtk_widget_input_shape_combine_region(win, none);
  cairo_region_destroy(none);
}

gboolean on_map_cb(GtkWidget* win, GdkEvent*, gpointer) {
  if (g_object_get_data(G_OBJECT(win), kClickThroughKey) != nullptr ||
      g_object_get_data(G_OBJECT(win), kInputRegionKey) != nullptr ||
      g_object_get_data(G_OBJECT(win), kSparedKey) != nullptr)
    apply_input_shape(win);
  return FALSE;
}

// How much the web engine zooms a page with the desktop's text scale: the screen's font
// resolution (Xft.dpi, GDK_DPI_SCALE, the desktop's text scale through XSETTINGS) against 96.
double text_zoom() {
  GdkScreen* screen = gdk_screen_get_default();
  const double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1;
  return std::isfinite(dpi) && dpi > 0 ? dpi / 96.0 : 1.0;
}

// Holds a size in GDK's logical pixels to what the monitor of a window at `at` (physical, with
// its size `now`) can show: its whole monitor at most. A larger window shows nothing more, and
// every pixel of it costs memory three times over (the X server's, the engine's and the
// window's own picture); one of 32767 x 32767 held the X server for half a minute and more.
// Logical pixels are the monitor's own too, so the physical size stays within it at any scale.
void fit_to_monitor(PhysicalPosition at, PhysicalSize now, std::int32_t scale, std::int32_t& width,
                    std::int32_t& height) {
  GdkDisplay* d = display();
  if (d == nullptr) return;
  const std::int64_t cx = (std::int64_t(at.x) + std::int64_t(now.width) / 2) / scale;
  const std::int64_t cy = (std::int64_t(at.y) + std::int64_t(now.height) / 2) / scale;
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, clamp_position(cx), clamp_position(cy));
  if (m == nullptr) m = gdk_display_get_primary_monitor(d);
  if (m == nullptr) return;
  GdkRectangle r{};
  gdk_monitor_get_geometry(m, &r);
  if (r.width > 0) width = std::min(width, r.width);
  if (r.height > 0) height = std::min(height, r.height);
}

}  // namespace

bool is_local_uri(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return false;
  std::string_view rest = uri.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// ---- monitors, shared with the application ----

std::vector<Monitor> all_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* d = display();
  if (d == nullptr) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(d);
  int n = gdk_display_get_n_monitors(d);
  for (int i = 0; i < n; ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(d, i)) out.push_back(to_monitor(m, primary));
  }
  return out;
}

std::optional<Monitor> the_primary_monitor() {
  GdkDisplay* d = display();
  if (d == nullptr) return std::nullopt;
  GdkMonitor* primary = gdk_display_get_primary_monitor(d);
  if (primary == nullptr) return std::nullopt;
  return to_monitor(primary, primary);
}

// ---- construction ----

ShellWindow::ShellWindow(ShellApp& app, const WindowDefinition& definition, WebKitWebContext* context,
                         WebKitSettings* settings, WebKitWebView* related, const std::optional<ImageView>& icon,
                         bool show_view)
    : app_(app), definition_(definition), bridge_key_(new_answer_token()) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = retain(win);
  GtkWindow* w = GTK_WINDOW(win);

  gtk_window_set_title(w, definition_.title.c_str());
  gtk_window_set_decorated(w, definition_.decorations);
  gtk_window_set_keep_above(w, definition_.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, definition_.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, definition_.skip_taskbar);
  gtk_window_set_accept_focus(w, TRUE);
  gtk_window_set_focus_on_map(w, definition_.focus);
  gtk_window_set_resizable(w, definition_.resizable);

  // The size in GDK's logical pixels. A window that the user cannot resize takes the size
  // of its request, so that is where the size goes.
  int lw = clamp_size(definition_.width), lh = clamp_size(definition_.height);
  if (!definition_.resizable) gtk_widget_set_size_request(win, lw, lh);
  gtk_window_resize(w, lw, lh);
  if (definition_.x && definition_.y) {
    gtk_window_move(w, clamp_position(*definition_.x), clamp_position(*definition_.y));
  }

  if (definition_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, visual);
    gtk_widget_set_app_paintable(win, TRUE);
    g_signal_connect(win, "draw", G_CALLBACK(on_draw_cb), this);
    // The window's own drawing goes straight onto it too: double-buffered, each frame of the view
    // went through a buffer of the window's size, cleared and copied whole (draw_view).
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(win, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  if (icon && icon->width > 0 && icon->height > 0 &&
      icon->rgba.size() >= std::size_t(icon->width) * icon->height * 4 && icon->width <= 4096 &&
      icon->height <= 4096) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(icon->width), int(icon->height));
    if (pixbuf != nullptr) {
      int stride = gdk_pixbuf_get_rowstride(pixbuf);
      guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
      for (std::uint32_t row = 0; row < icon->height; ++row) {
        std::memcpy(pixels + std::size_t(row) * stride, icon->rgba.data() + std::size_t(row) * icon->width * 4,
                    std::size_t(icon->width) * 4);
      }
      gtk_window_set_icon(w, pixbuf);
      g_object_unref(pixbuf);
    }
  }

  // The page and its bridge.
  content_ = adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kBridgeChannel, nullptr);
  g_signal_connect(content_.get(), (std::string("script-message-with-reply-received::") + kBridgeChannel).c_str(),
                   G_CALLBACK(on_script_message_cb), this);
  std::string script = bridge_script(definition_.label, bridge_key_);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), user_script);
  webkit_user_script_unref(user_script);

  gpointer view = related != nullptr
                      ? g_object_new(page_view_get_type(), "related-view", related, "settings", settings,
                                     "user-content-manager", content_.get(), nullptr)
                      : g_object_new(page_view_get_type(), "web-context", context, "settings", settings,
                                     "user-content-manager", content_.get(), nullptr);
  view_ = GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  if (definition_.transparent) {
    // Not quite transparent: what the engine paints of a frame is told from what it left out by
    // this background's alpha (draw_view).
    GdkRGBA clear{0, 0, 0, kViewBackgroundAlpha};
    webkit_web_view_set_background_color(view_.get(), &clear);
    // The view draws onto the window without GTK's double buffer; draw_view says why.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(GTK_WIDGET(view_.get()), FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(view_.get(), "draw", G_CALLBACK(on_view_draw_cb), this);
  }
  follow_text_scale();
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy_cb), this);
  g_signal_connect(view_.get(), "create", G_CALLBACK(on_create_cb), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed_cb), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(on_load_failed_cb), this);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_process_gone_cb), this);
  g_signal_connect(view_.get(), "context-menu", G_CALLBACK(on_context_menu_cb), nullptr);
  g_signal_connect(view_.get(), "button-press-event", G_CALLBACK(on_extra_button_cb), nullptr);
  g_signal_connect(view_.get(), "button-release-event", G_CALLBACK(on_extra_button_cb), nullptr);
  g_signal_connect(view_.get(), "leave-notify-event", G_CALLBACK(on_view_leave_cb), nullptr);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view_.get()));
  if (show_view) gtk_widget_show(GTK_WIDGET(view_.get()));

  if (definition_.drag_drop_enabled) {
    // Files dropped on the window become window events, never a page navigation: the page
    // is no drop target, the window is.
    gtk_drag_dest_unset(GTK_WIDGET(view_.get()));
    static GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(win, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(win, "drag-data-received", G_CALLBACK(on_drag_data_cb), this);
  }

  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete_cb), this);
  g_signal_connect(win, "configure-event", G_CALLBACK(on_configure_cb), this);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus_in_cb), this);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(on_focus_out_cb), this);
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state_cb), this);
  g_signal_connect(win, "notify::scale-factor", G_CALLBACK(on_scale_cb), this);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy_cb), this);
  g_signal_connect(win, "map-event", G_CALLBACK(on_map_cb), nullptr);
  g_signal_connect(win, "map-event", G_CALLBACK(on_shown_cb), this);
  g_signal_connect(win, "map", G_CALLBACK(on_mapped_cb), this);

  app_.window_system().prepare(GTK_WINDOW(win), definition_);
  gtk_widget_realize(win);
  native_ = app_.window_system().adopt(*this);

  if (definition_.visible) gtk_widget_show(win);
}

ShellWindow::~ShellWindow() {
  if (paint_over_ != 0) g_source_remove(paint_over_);
  if (frame_release_ != 0) g_source_remove(frame_release_);
  if (reshape_timer_ != 0) g_source_remove(reshape_timer_);
  native_.reset();
  stop_holding_events();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    if (alive_) gtk_widget_destroy(window_.get());
  }
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), kBridgeChannel);
  }
}

void ShellWindow::load_page() {
  if (!alive()) return;
  page_wanted_ = false;
  std::string uri = std::string(kOrigin) + "/";
  std::string_view url = definition_.url;
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  uri += url;
  GtkWidget* view = GTK_WIDGET(view_.get());
  if (!gtk_widget_get_visible(view)) {
    gtk_widget_show(view);
    // GTK gives a window's focus to its view when the window shows; one shown before its view
    // has none, so the view takes it here and has the keys whenever the window has the focus.
    if (gtk_window_get_focus(gtk_window()) == nullptr) gtk_widget_grab_focus(view);
  }
  webkit_web_view_load_uri(view_.get(), uri.c_str());
}

bool ShellWindow::page_is_local() const {
  if (!alive()) return false;
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri != nullptr && is_local_uri(uri);
}

Status ShellWindow::check_alive() const {
  if (!alive()) return fail(kGone);
  return {};
}

std::int32_t ShellWindow::scale() const {
  if (!alive()) return 1;
  return std::max(1, gtk_widget_get_scale_factor(window_.get()));
}

// ---- window operations ----

Status ShellWindow::show() {
  return call_on_main([this]() -> Status {
    if (auto s = check_alive(); !s) return s;
    if (!gtk_widget_get_visible(window_.get())) native_->showing();
    gtk_widget_show(window_.get());
    return {};
  });
}

// Once on the screen, the window shows nothing of what it showed; its window system hears of it.
gboolean ShellWindow::on_shown_cb(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  w->send_all_ = true;  // a window mapped again shows nothing of what it showed
  w->native_->mapped();
  return FALSE;
}

Status ShellWindow::hide() {
  return call_on_main([this]() -> Status {
    if (auto s = check_alive(); !s) return s;
    native_->hidden();
    gtk_widget_hide(window_.get());
    return {};
  });
}

Status ShellWindow::set_focus() {
  return call_on_main([this]() -> Status {
    if (auto s = check_alive(); !s) return s;
    // A hidden window is not shown by a focus request.
    if (!gtk_widget_get_visible(window_.get())) return {};
    native_->focus();
    return {};
  });
}

Status ShellWindow::note_focus_owner() {
  return call_on_main([this]() -> Status {
    if (auto s = check_alive(); !s) return s;
    native_->note_focus_owner();
    return {};
  });
}

Status ShellWindow::give_focus_back() {
  return call_on_main([this]() -> Status {
    if (auto s = check_alive(); !s) return s;
    native_->give_focus_back();
    return {};
  });
}

Result<bool> ShellWindow::is_visible() const {
  return call_on_main([this]() -> Result<bool> {
    if (auto s = check_alive(); !s) return fail(s.error());
    return static_cast<bool>(gtk_widget_get_visible(window_.get()));
  });
}

Result<bool> ShellWindow::is_focused() const {
  if (auto s = check_alive(); !s) return fail(s.error());
  return static_cast<bool>(gtk_window_is_active(gtk_window()));
}

Result<bool> ShellWindow::is_maximized() const {
  if (auto s = check_alive(); !s) return fail(s.error());
  return maximized_;
}

Result<bool> ShellWindow::is_minimized() const {
  if (auto s = check_alive(); !s) return fail(s.error());
  return minimized_;
}

Result<bool> ShellWindow::is_fullscreen() const {
  if (auto s = check_alive(); !s) return fail(s.error());
  return fullscreen_;
}

Result<bool> ShellWindow::is_always_on_top() const {
  if (auto s = check_alive(); !s) return fail(s.error());
  return native_->kept_above();
}

// A CSS pixel of the page in physical pixels: the window's scale times the page's zoom.
Result<double> ShellWindow::scale_factor() const {
  return call_on_main([this]() -> Result<double> {
    if (auto s = check_alive(); !s) return fail(s.error());
    return scale() * page_zoom();
  });
}

// The engine zooms the page by its zoom level times the text scale.
double ShellWindow::page_zoom() const {
  if (!alive()) return 1.0;
  const double z = webkit_web_view_get_zoom_level(view_.get()) * text_zoom();
  return std::isfinite(z) && z > 0 ? z : 1.0;
}

// A page that is not to grow with the text undoes the engine's text zoom. A window that grows
// with it and was sized in its page's pixels takes that size at the page's new zoom at once, so
// that it is placed on the screen with the size it is to have.
void ShellWindow::follow_text_scale() {
  if (!alive()) return;
  if (!definition_.zoom_with_text) {
    webkit_web_view_set_zoom_level(view_.get(), 1.0 / text_zoom());
    return;
  }
  if (page_size_ && page_zoom() != page_size_zoom_) (void)set_size_logical(page_size_->first, page_size_->second);
}

Result<PhysicalPosition> ShellWindow::outer_position() const {
  return call_on_main([this]() -> Result<PhysicalPosition> {
    if (auto s = check_alive(); !s) return fail(s.error());
    return native_->position();
  });
}

Result<PhysicalPosition> ShellWindow::inner_position() const {
  return call_on_main([this]() -> Result<PhysicalPosition> {
    if (auto s = check_alive(); !s) return fail(s.error());
    return native_->inner_position();
  });
}

Result<PhysicalSize> ShellWindow::outer_size() const {
  return call_on_main([this]() -> Result<PhysicalSize> {
    if (auto s = check_alive(); !s) return fail(s.error());
    return native_->outer_size();
  });
}

Result<PhysicalSize> ShellWindow::inner_size() const {
  return call_on_main([this]() -> Result<PhysicalSize> {
    if (auto s = check_alive(); !s) return fail(s.error());
    return native_->size();
  });
}

Result<std::optional<Monitor>> ShellWindow::current_monitor() const {
  return call_on_main([this]() -> Result<std::optional<Monitor>> {
    if (auto s = check_alive(); !s) return fail(s.error());
    GdkDisplay* d = display();
    if (d == nullptr) return std::optional<Monitor>();
    PhysicalPosition p = native_->position();
    PhysicalSize z = native_->size();
    std::int32_t s = scale();
    // The monitor nearest to the window's centre, in GDK's logical pixels.
    std::int64_t cx = (std::int64_t(p.x) + std::int64_t(z.width) / 2) / s;
    std::int64_t cy = (std::int64_t(p.y) + std::int64_t(z.height) / 2) / s;
    GdkMonitor* m = gdk_display_get_monitor_at_point(d, clamp_position(cx), clamp_position(cy));
    if (m == nullptr) return std::optional<Monitor>();
    return std::optional<Monitor>(to_monitor(m, gdk_display_get_primary_monitor(d)));
  });
}

Status ShellWindow::set_position(PhysicalPosition position) {
  return call_on_main([this, position]() -> Status {
    if (auto s = check_alive(); !s) return s;
    native_->move(position);
    return {};
  });
}

void ShellWindow::resize_logical(std::int32_t width, std::int32_t height) {
  fit_to_monitor(native_->position(), native_->size(), scale(), width, height);
  native_->resize(width, height);
}

Status ShellWindow::set_size(PhysicalSize size) {
  return call_on_main([this, size]() -> Status {
    if (auto s = check_alive(); !s) return s;
    std::int32_t s = scale();
    // Round up, so that a size that the scale does not divide still covers what was asked.
    resize_logical(clamp_size((std::uint64_t(size.width) + s - 1) / s),
                   clamp_size((std::uint64_t(size.height) + s - 1) / s));
    return {};
  });
}

Status ShellWindow::set_size_logical(double width, double height) {
  return call_on_main([this, width, height]() -> Status {
    if (auto s = check_alive(); !s) return s;
    // The page's pixels, zoomed as the page is, in GDK's logical pixels.
    const double z = page_zoom();
    page_size_ = {width, height};
    page_size_zoom_ = z;
    resize_logical(clamp_size(std::ceil(std::isnan(width) ? 1.0 : width * z)),
                   clamp_size(std::ceil(std::isnan(height) ? 1.0 : height * z)));
    return {};
  });
}

void ShellWindow::monitors_changed() {
  follow_text_scale();
  if (alive()) native_->monitors_changed();
}

// The panels' room changed: the input shape spares it as it is now.
void ShellWindow::panels_changed() {
  if (!alive() || !spares_panels_) return;
  refresh_spared();
  apply_input_shape(window_.get());
}

Status ShellWindow::set_always_on_top(bool on_top) {
  return call_on_main([this, on_top]() -> Status {
    if (auto s = check_alive(); !s) return s;
    native_->set_kept_above(on_top);
    return {};
  });
}

Status ShellWindow::set_ignore_cursor_events(bool ignore) {
  return call_on_main([this, ignore]() -> Status {
    if (auto s = check_alive(); !s) return s;
    g_object_set_data(G_OBJECT(window_.get()), kClickThroughKey, ignore ? GINT_TO_POINTER(1) : nullptr);
    apply_input_shape(window_.get());
    native_->input_changed(ignore, input_where_opaque_);
    return {};
  });
}

Status ShellWindow::set_input_spares_panels(bool on) {
  return call_on_main([this, on]() -> Status {
    if (auto s = check_alive(); !s) return s;
    spares_panels_ = on;
    refresh_spared();
    apply_input_shape(window_.get());
    return {};
  });
}

// The panels' room where it lies over the window, in the window's logical pixels (a pixel
// partly in it counts as in it).
void ShellWindow::refresh_spared() {
  GtkWidget* win = window_.get();
  GdkWindow* gw = gtk_widget_get_window(win);
  RegionPtr spared;
  if (spares_panels_ && gw != nullptr) {
    const std::int32_t s = scale();
    const cairo_rectangle_int_t own{0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw)};
    spared.reset(cairo_region_create());
    for (const auto& r : native_->panels_room()) {
      const int x0 = r.x, y0 = r.y;
      const int x1 = x0 + r.width, y1 = y0 + r.height;
      const auto down = [s](int v) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
      const auto up = [s](int v) { return v >= 0 ? (v + s - 1) / s : -(-v / s); };
      const cairo_rectangle_int_t logical{down(x0), down(y0), up(x1) - down(x0), up(y1) - down(y0)};
      cairo_region_union_rectangle(spared.get(), &logical);
    }
    cairo_region_intersect_rectangle(spared.get(), &own);
    if (cairo_region_is_empty(spared.get())) spared.reset();
  }
  if (!spared) {
    g_object_set_data(G_OBJECT(win), kSparedKey, nullptr);
    return;
  }
  g_object_set_data_full(G_OBJECT(win), kSparedKey, spared.release(),
                         [](gpointer r) { cairo_region_destroy(static_cast<cairo_region_t*>(r)); });
}

Status ShellWindow::set_input_where_opaque(bool on) {
  return call_on_main([this, on]() -> Status {
    if (auto s = check_alive(); !s) return s;
    input_where_opaque_ = on;
    native_->input_changed(g_object_get_data(G_OBJECT(window_.get()), kClickThroughKey) != nullptr, on);
    opaque_.reset();
    if (!on) {
      g_object_set_data(G_OBJECT(window_.get()), kInputRegionKey, nullptr);
      apply_input_shape(window_.get());
    }
    // The next frame tells where the page shows something.
    gtk_widget_queue_draw(GTK_WIDGET(view_.get()));
    return {};
  });
}

std::optional<std::uint64_t> ShellWindow::native_handle() const {
  // Read without the main thread: the captures ask for it from their tasks on every lens frame.
  if (!alive()) return std::nullopt;
  return native_->handle();
}

Status ShellWindow::raise_topmost_no_activate() {
  return call_on_main([this]() -> Status {
    if (auto s = check_alive(); !s) return s;
    native_->raise_without_activating();
    return {};
  });
}

Status ShellWindow::start_dragging() {
  if (auto s = check_alive(); !s) return s;
  native_->start_drag();
  return {};
}

Status ShellWindow::toggle_maximize() {
  if (auto s = check_alive(); !s) return s;
  if (!definition_.resizable) return {};
  if (gtk_window_is_maximized(gtk_window())) {
    gtk_window_unmaximize(gtk_window());
  } else {
    gtk_window_maximize(gtk_window());
  }
  return {};
}

void ShellWindow::on_window_event(WindowEventHandler handler) {
  call_on_main([this, &handler] { handler_ = std::move(handler); });
}

// ---- listeners ----

std::uint64_t ShellWindow::add_listener(std::string event) {
  std::uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(event));
  return id;
}

void ShellWindow::remove_listener(std::uint64_t id) { listeners_.erase(id); }

// ---- events to the page ----

namespace {
void delivered_cb(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);  // a page that is not ready simply misses the event
}
}  // namespace

void ShellWindow::deliver_event(const std::string& event, const std::string& payload) {
  if (!alive()) return;
  static constexpr const char* kBody =
      "const s = window.__VELLORIN_SHELL__; if (s) s.deliver(event, payloadText);";
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payloadText", g_variant_new_string(payload.c_str()));
  // The engine reads the arguments without taking them: the floating reference is ours to drop.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  webkit_web_view_call_async_javascript_function(view_.get(), kBody, -1, arguments, nullptr, nullptr, nullptr,
                                                 delivered_cb, nullptr);
  g_variant_unref(arguments);
}

// ---- window system events ----

void ShellWindow::fire(WindowEvent& event) {
  if (!handler_) return;
  WindowEventHandler handler = handler_;  // the handler may replace itself
  try {
    handler(*this, event);
  } catch (...) {
    // A failing handler must not take the event loop with it.
  }
}

gboolean ShellWindow::on_delete_cb(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  WindowEvent event(WindowEventKind::CloseRequested);
  w->fire(event);
  return event.close_prevented() ? TRUE : FALSE;  // not prevented: GTK closes the window
}

void ShellWindow::moved(PhysicalPosition position) {
  WindowEvent moved(WindowEventKind::Moved);
  moved.position = position;
  fire(moved);
  app_.queue_event("shell://window-moved",
                   "{\"x\":" + std::to_string(position.x) + ",\"y\":" + std::to_string(position.y) + "}", label());
}

void ShellWindow::resized(PhysicalSize size) {
  WindowEvent resized(WindowEventKind::Resized);
  resized.size = size;
  fire(resized);
}

gboolean ShellWindow::on_configure_cb(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  static_cast<ShellWindow*>(self)->native_->configured(*event);
  return FALSE;
}

gboolean ShellWindow::on_focus_in_cb(GtkWidget*, GdkEvent*, gpointer self) {
  WindowEvent event(WindowEventKind::Focused);
  static_cast<ShellWindow*>(self)->fire(event);
  return FALSE;
}

gboolean ShellWindow::on_focus_out_cb(GtkWidget*, GdkEvent*, gpointer self) {
  WindowEvent event(WindowEventKind::Unfocused);
  static_cast<ShellWindow*>(self)->fire(event);
  return FALSE;
}

gboolean ShellWindow::on_window_state_cb(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  GdkWindowState st = event->new_window_state;
  w->maximized_ = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  w->minimized_ = (st & GDK_WINDOW_STATE_ICONIFIED) != 0;
  w->fullscreen_ = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  w->native_->state_changed(*event);
  return FALSE;
}

void ShellWindow::on_scale_cb(GObject*, GParamSpec*, gpointer self) {
  WindowEvent event(WindowEventKind::ScaleFactorChanged);
  static_cast<ShellWindow*>(self)->fire(event);
}

void ShellWindow::on_destroy() {
  if (!alive_.exchange(false)) return;
  WindowEvent event(WindowEventKind::Destroyed);
  fire(event);
}

void ShellWindow::on_destroy_cb(GtkWidget*, gpointer self) { static_cast<ShellWindow*>(self)->on_destroy(); }

gboolean ShellWindow::on_draw_cb(GtkWidget*, cairo_t* cr, gpointer self) {
  // Transparent windows start from nothing; the page paints what is seen. Once the view shows,
  // it covers the window and keeps what the window shows itself (draw_view).
  auto* w = static_cast<ShellWindow*>(self);
  if (w->view_ && gtk_widget_get_visible(GTK_WIDGET(w->view_.get()))) return FALSE;
  if (w->app_.on_wayland()) {
    GdkRectangle clip;
    if (gdk_cairo_get_clip_rectangle(cr, &clip)) w->send_frame(clip, nullptr, 0, 0);
    return FALSE;
  }
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

gboolean ShellWindow::on_view_draw_cb(GtkWidget* view, cairo_t* cr, gpointer self) {
  static_cast<ShellWindow*>(self)->draw_view(view, cr);
  return TRUE;  // the page is drawn
}

namespace {

const cairo_user_data_key_t kMappedPixels{};

// An ARGB32 picture of width x height, all transparent, whose pixels are a mapping of their own:
// given back to the system when the picture goes, and fresh zero pages that cost nothing until
// written. (From the C heap, a freed picture of this size stays in the heap once the allocator
// has raised its threshold for mapped blocks after the first one was freed.) Null on failure.
cairo_surface_t* window_sized_surface(int width, int height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  if (stride <= 0 || height <= 0) return nullptr;
  struct Mapping {
    void* at;
    size_t bytes;
  };
  const size_t bytes = size_t(stride) * size_t(height);
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  auto* mapping = new Mapping{at, bytes};
  cairo_surface_t* made =
      cairo_image_surface_create_for_data(static_cast<unsigned char*>(at), CAIRO_FORMAT_ARGB32, width, height, stride);
  auto unmap = [](void* data) {
    auto* m = static_cast<Mapping*>(data);
    munmap(m->at, m->bytes);
    delete m;
  };
  if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(made, &kMappedPixels, mapping, unmap) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(made);
    unmap(mapping);
    return nullptr;
  }
  return made;
}

}  // namespace

// A transparent window's view draws without GTK's double buffer. With it, every frame of the
// page made the X server create a pixmap of the view's size, clear it, composite the page's
// frame onto it (a bottom-up picture, so through a transform) and copy it to the window.
//
// The engine redraws only what changed in its frame (see make_web_context), onto a frame that
// is transparent elsewhere, and asks for the whole view to be drawn. So the program keeps the
// window's picture itself (`picture_`): the engine draws its frame into `frame_` (transparent
// but for the box it painted the time before, which is cleared first), turned upside down, so
// that its own bottom-up picture arrives there as a plain copy rather than through a
// transform; the pixels it painted (an alpha of at least the view background's 1/255,
// frame_damage.hpp) replace the picture's there, the right way up, and only the box round them
// goes to the window, in one copy that replaces what was there (SOURCE: where the page became
// transparent the window does too, so erased ink leaves it). A pointer move so costs the X
// server and the compositing manager the box of its ink, not the screen. Where the window lost
// what it showed (mapped again, resized: all of it; exposed, without a compositing manager: the
// rectangles the X server names), the picture goes again there.
void ShellWindow::draw_view(GtkWidget* view, cairo_t* cr) {
  GdkRectangle clip;
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return;
  int s = gtk_widget_get_scale_factor(view);
  int width = gtk_widget_get_allocated_width(view), height = gtk_widget_get_allocated_height(view);
  if (width <= 0 || height <= 0) return;
  // GTK draws the view twice in one paint now and then: the engine's frame cannot change in
  // between (nothing else runs), and the window has it already.
  if (drawn_in_this_paint_ && clip.x == drawn_clip_.x && clip.y == drawn_clip_.y &&
      clip.width == drawn_clip_.width && clip.height == drawn_clip_.height && !send_all_ && exposed_.empty()) {
    return;
  }
  auto fresh = [&](SurfacePtr& surface) {
    surface.reset();
    cairo_surface_t* made = window_sized_surface(width * s, height * s);
    if (made == nullptr) return false;
    cairo_surface_set_device_scale(made, s, s);
    surface.reset(made);
    return true;
  };
  // Where the window is on the screen, as the window system last said.
  const PhysicalPosition at = native_->heard_position();
  cairo_surface_t* picture = picture_.get();
  if (picture == nullptr || cairo_image_surface_get_width(picture) != width * s ||
      cairo_image_surface_get_height(picture) != height * s) {
    SurfacePtr shown = std::move(picture_);
    if (!fresh(picture_) || !fresh(frame_)) {
      picture_.reset();
      frame_.reset();
      return;
    }
    picture = picture_.get();
    // A window given a new size (the toolbar taking a new layout) gets the engine's frame of
    // that size only after a round trip to the page's process, a while later on a busy machine;
    // meanwhile the engine paints only what changed. So the new picture starts with what the
    // window showed, where it was on the screen (the toolbar's page keeps its strip still while
    // the window grows to the left or upwards), until the engine paints over it: started empty,
    // the window showed nothing there for a moment and, its input shape following the picture,
    // a click on the toolbar in that moment fell through to whatever lay below.
    if (shown) {
      cairo_surface_flush(shown.get());
      copy_shifted(cairo_image_surface_get_data(picture), cairo_image_surface_get_stride(picture), width * s,
                   height * s, cairo_image_surface_get_data(shown.get()), cairo_image_surface_get_stride(shown.get()),
                   cairo_image_surface_get_width(shown.get()), cairo_image_surface_get_height(shown.get()),
                   clamp_position(std::int64_t(picture_at_.x) - at.x),
                   clamp_position(std::int64_t(picture_at_.y) - at.y));
      cairo_surface_mark_dirty(picture);
    }
    frame_box_ = {};
    send_all_ = true;
  } else if (frame_ == nullptr) {
    // Let go of while the engine drew nothing (below); the picture is the window's still.
    if (!fresh(frame_)) return;
    frame_box_ = {};
  }
  keep_frame_while_drawing();
  cairo_surface_t* frame = frame_.get();
  const int stride = cairo_image_surface_get_stride(frame);
  const int pw = width * s, ph = height * s;

  // The frame, upside down: `frame_box_` is in its rows.
  cairo_surface_flush(frame);
  clear_box(cairo_image_surface_get_data(frame), stride, frame_box_);
  cairo_surface_mark_dirty(frame);
  cairo_t* fc = cairo_create(frame);
  gdk_cairo_rectangle(fc, &clip);
  cairo_clip(fc);
  cairo_translate(fc, 0, height);
  cairo_scale(fc, 1, -1);
  GTK_WIDGET_GET_CLASS(view)->draw(view, fc);  // the engine's own drawing of its frame
  cairo_destroy(fc);
  cairo_surface_flush(frame);
  frame_box_ = painted_box(cairo_image_surface_get_data(frame), stride, pw, ph);
  const PixelBox painted = upside_down(frame_box_, ph);

  cairo_surface_flush(picture);
  take_painted(cairo_image_surface_get_data(picture), cairo_image_surface_get_data(frame), stride, ph, painted,
               true);
  cairo_surface_mark_dirty(picture);
  picture_at_ = at;
  follow_picture();

  if (!drawn_in_this_paint_) {
    drawn_in_this_paint_ = true;
    // Runs once this paint is over (the paint is one dispatch of the frame clock).
    paint_over_ = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
          auto* w = static_cast<ShellWindow*>(self);
          w->drawn_in_this_paint_ = false;
          w->paint_over_ = 0;
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  drawn_clip_ = clip;

  // In the view's pixels (the picture's device scale applies to it).
  PixelBox send = united(painted, exposed_);
  if (send_all_) send = united(send, {0, 0, pw, ph});
  send_all_ = false;
  exposed_ = {};
  if (app_.on_wayland()) {
    // Drawn onto the window, the box would not reach the compositor (send_frame says why).
    int ox = 0, oy = 0;
    gtk_widget_translate_coordinates(view, window_.get(), 0, 0, &ox, &oy);
    cairo_rectangle_int_t box{0, 0, 0, 0};
    if (!send.empty()) {
      const int x0 = send.x0 / s, y0 = send.y0 / s;
      box = {ox + x0, oy + y0, (send.x1 + s - 1) / s - x0, (send.y1 + s - 1) / s - y0};
    }
    send_frame(box, picture, ox, oy);
    return;
  }
  if (send.empty()) return;
  cairo_save(cr);
  gdk_cairo_rectangle(cr, &clip);
  cairo_clip(cr);
  cairo_rectangle(cr, double(send.x0) / s, double(send.y0) / s, double(send.width()) / s, double(send.height()) / s);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// The frame picture is as large as the window and only of use while the engine draws: once it
// has drawn nothing for kFrameKeptUs, the picture goes (a new one, all transparent, is made at
// the next frame). The timer is made once and looks again when it fires, not at every frame.
void ShellWindow::keep_frame_while_drawing() {
  constexpr gint64 kFrameKeptUs = 2 * G_USEC_PER_SEC;
  frame_drawn_us_ = g_get_monotonic_time();
  if (frame_release_ != 0) return;
  frame_release_ = g_timeout_add(
      kFrameKeptUs / 1000,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<ShellWindow*>(self);
        if (g_get_monotonic_time() - w->frame_drawn_us_ < kFrameKeptUs) return G_SOURCE_CONTINUE;
        w->frame_release_ = 0;
        w->frame_.reset();
        w->frame_box_ = {};
        return G_SOURCE_REMOVE;
      },
      this);
}

// The window's shapes follow what its page shows, once a frame is in the picture: the mouse
// reaches the window only there (when asked for), and without a compositing manager the window
// is seen only there, since its transparent pixels would show black. The picture is the
// window's size in device pixels, so a frame costs one pass over it; the shapes are set again
// only when the region changed.
void ShellWindow::follow_picture() {
  const bool composited = app_.compositing();
  if (!input_where_opaque_ && composited && !bounded_) return;
  GtkWidget* win = window_.get();
  if (composited && bounded_) {
    native_->set_bounding_shape(nullptr);
    bounded_ = false;
    if (!input_where_opaque_) {
      opaque_.reset();
      return;
    }
  }
  RegionPtr region = opaque_region(picture_.get());
  if (cairo_region_is_empty(region.get())) {
    // Nothing drawn yet: one pixel, never an empty shape (openbox takes an empty input shape
    // for none, and a window shaped to nothing has nowhere to be drawn on the screen).
    const cairo_rectangle_int_t corner{0, 0, 1, 1};
    cairo_region_union_rectangle(region.get(), &corner);
  }
  const bool same = opaque_ && cairo_region_equal(opaque_.get(), region.get());
  if (same && bounded_ == !composited) return;
  if (!same && input_where_opaque_) {
    g_object_set_data_full(G_OBJECT(win), kInputRegionKey, scaled_down(region.get(), scale()).release(),
                           [](gpointer r) { cairo_region_destroy(static_cast<cairo_region_t*>(r)); });
    apply_input_shape(win);
  }
  if (!composited) {
    native_->set_bounding_shape(region.get());
    bounded_ = true;
    redraw_after_shaping();
  }
  opaque_ = std::move(region);
}

// What the window drew where its shape did not reach is not on the screen; the X server asks
// for it again when the shape grows, but not where the window manager's frame around the
// window had the old shape (xfwm4 shapes its frame after the window): so the window is drawn
// again now, and once more a moment later, when the frame has its new shape.
void ShellWindow::redraw_after_shaping() {
  send_all_ = true;
  gtk_widget_queue_draw(window_.get());
  if (reshape_timer_ != 0) return;
  reshape_timer_ = g_timeout_add(
      150,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<ShellWindow*>(self);
        w->reshape_timer_ = 0;
        if (!w->alive()) return G_SOURCE_REMOVE;
        w->send_all_ = true;
        gtk_widget_queue_draw(w->window_.get());
        return G_SOURCE_REMOVE;
      },
      this);
}

void ShellWindow::compositing_changed(bool) {
  if (!alive() || !definition_.transparent) return;
  // The next frame sets the shapes for the new state.
  gtk_widget_queue_draw(GTK_WIDGET(view_.get()));
}

void ShellWindow::exposed(int x, int y, int width, int height) {
  exposed_ = united(exposed_, {x, y, x + width, y + height});
}

void ShellWindow::on_drag_data_cb(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint,
                                  guint, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  WindowEvent event(WindowEventKind::DragDrop);
  std::int32_t s = w->scale();
  event.position = {x * s, y * s};
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u != nullptr; ++u) {
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        event.paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  if (!event.paths.empty()) w->fire(event);
}

gboolean ShellWindow::on_decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      if (uri != nullptr && is_local_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Nothing is downloaded.
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// The engine's own menu (a secondary click, the Menu key, Shift+F10) is never shown: it offers
// to go back, forward or reload the page, and a reload of the overlay's page drops every
// drawing. Its pointer grab would also take the release of the secondary button from the page.
gboolean ShellWindow::on_context_menu_cb(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                         gpointer) {
  return TRUE;
}

// The mouse's extra buttons (back and forward, 8 and 9) mean nothing to the pages. The engine
// hands their presses to a page as presses of the primary button, which would draw.
gboolean ShellWindow::on_extra_button_cb(GtkWidget*, GdkEventButton* event, gpointer) {
  return event->button > 3 ? TRUE : FALSE;
}

// The engine hands a leave to the page as a move to the point where the pointer left, which the
// page looks up as it is when the move gets there. A window that moves under a still pointer
// and grows right after (the toolbar opening a panel on its left side) loses the pointer at the
// move, at a point beyond its old size: the engine, behind on a busy machine, gets there after
// the new size, finds a button of the page at that point and keeps it hovered; and the page
// hears of no leave again, since the pointer never came back into the window before it went
// away. So a leave out of the window, with no button held (a drag keeps its moves), reaches the
// engine at a point outside the page at any size; the point, in the page's coordinates, is in
// no other use.
gboolean ShellWindow::on_view_leave_cb(GtkWidget*, GdkEventCrossing* event, gpointer) {
  constexpr guint kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK |
                             GDK_BUTTON5_MASK;
  if (event->mode == GDK_CROSSING_NORMAL && event->detail != GDK_NOTIFY_INFERIOR && (event->state & kButtons) == 0) {
    event->x = -1;
    event->y = -1;
  }
  return FALSE;
}

GtkWidget* ShellWindow::on_create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no page opens windows
}

void ShellWindow::on_load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  if (event == WEBKIT_LOAD_STARTED) w->hold_events_for_page();
  if (event == WEBKIT_LOAD_COMMITTED) {
    w->listeners_.clear();
    held_answers().release(w->view());  // the document they answered is gone
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    w->page_listening_soon();
    w->show_frame_mark();
    w->app_.page_loaded(*w, false);
  }
}

void ShellWindow::on_mapped_cb(GtkWidget*, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  w->send_all_ = true;
  w->app_.window_shown(*w);
}

gboolean ShellWindow::on_load_failed_cb(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
  // The other pages must not wait for a lead page that will not load.
  auto* w = static_cast<ShellWindow*>(self);
  w->page_listening_soon();
  w->app_.page_loaded(*w, true);
  return FALSE;
}

void ShellWindow::on_process_gone_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  w->listeners_.clear();
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ours, on purpose
  w->hold_events_for_page();
  // The page comes back rather than leaving an empty window; one that keeps crashing ends the
  // program, so that whoever starts it can start it again.
  if (!w->crash_budget_) w->crash_budget_.emplace(w->app_.crash_renewal());
  if (!w->crash_budget_->crashed(CrashBudget::Clock::now())) {
    const auto seconds = std::chrono::duration<double>(w->crash_budget_->renewal()).count();
    char within[32];
    std::snprintf(within, sizeof within, "%g", seconds);
    w->app_.end_with_error("the " + w->label() + " page cannot be brought back: its web process ended " +
                           std::to_string(w->crash_budget_->crashes()) + " times within " + within + " s");
  }
  w->page_wanted_ = true;
  w->app_.reload_pages_soon();
}

gboolean ShellWindow::on_script_message_cb(WebKitUserContentManager*, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  w->app_.on_bridge_message(*w, value, reply);
  return TRUE;
}

}  // namespace vellorin::shell::gtk
