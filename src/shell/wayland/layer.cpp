#include "shell/wayland/layer.hpp"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <wayland-client.h>

#include <memory>
#include <utility>
#include <vector>

namespace vellorin::shell::wayland {
namespace {

// The margins' round trip: the callbacks of the changes asked for and of those sent in the
// frame under way, and the marker that the round trip puts among the window's input events.
struct Applied {
  std::vector<std::function<void()>> asked;
  std::vector<std::function<void()>> sent;
  std::vector<std::vector<std::function<void()>>> on_their_way;  // one entry per round trip
  bool watching = false;
};

constexpr const char* kAppliedKey = "vellorin-layer-applied";
constexpr const char* kMarkerAtom = "VELLORIN_LAYER_APPLIED";

Applied& applied_of(GtkWindow* window) {
  auto* a = static_cast<Applied*>(g_object_get_data(G_OBJECT(window), kAppliedKey));
  if (a == nullptr) {
    a = new Applied;
    g_object_set_data_full(G_OBJECT(window), kAppliedKey, a, [](gpointer p) { delete static_cast<Applied*>(p); });
  }
  return *a;
}

// One round trip after the commit: the compositor answers it once it has read the commit, and
// a compositor that applies a surface's new state as it reads it (sway) sends every input event
// after that relative to it. KWin 5.27 places the surface some time later (see the Wayland
// desktop test of the grip's drag).
constexpr int kRoundTrips = 1;

struct RoundTrip {
  GtkWindow* window;  // a reference of its own
  int left;
};

const wl_callback_listener& round_trip_listener();

void send_round_trip(GtkWindow* window, int left) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  wl_display* wl = gdk_wayland_display_get_wl_display(display);
  wl_callback* callback = wl_display_sync(wl);
  wl_callback_add_listener(callback, &round_trip_listener(), new RoundTrip{GTK_WINDOW(g_object_ref(window)), left});
  wl_display_flush(wl);
}

void round_trip_done(void* data, wl_callback* callback, std::uint32_t) {
  wl_callback_destroy(callback);
  std::unique_ptr<RoundTrip> trip(static_cast<RoundTrip*>(data));
  if (trip->left > 1) {
    send_round_trip(trip->window, trip->left - 1);
    g_object_unref(trip->window);
    return;
  }
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(trip->window));
  if (gw != nullptr) {
    // Behind every input event that came before the answer, ahead of every one after it.
    GdkEvent* marker = gdk_event_new(GDK_PROPERTY_NOTIFY);
    marker->property.window = GDK_WINDOW(g_object_ref(gw));
    marker->property.send_event = TRUE;
    marker->property.atom = gdk_atom_intern_static_string(kMarkerAtom);
    marker->property.time = GDK_CURRENT_TIME;
    marker->property.state = GDK_PROPERTY_NEW_VALUE;
    gdk_display_put_event(gdk_window_get_display(gw), marker);
    gdk_event_free(marker);
  }
  g_object_unref(trip->window);
}
const wl_callback_listener kRoundTrip{round_trip_done};
const wl_callback_listener& round_trip_listener() { return kRoundTrip; }

gboolean on_marker(GtkWidget* widget, GdkEventProperty* event, gpointer) {
  if (event->atom != gdk_atom_intern_static_string(kMarkerAtom)) return FALSE;
  Applied& a = applied_of(GTK_WINDOW(widget));
  if (a.on_their_way.empty()) return TRUE;
  auto done = std::move(a.on_their_way.front());
  a.on_their_way.erase(a.on_their_way.begin());
  for (auto& fn : done) fn();
  return TRUE;
}

// After GDK's own handler, which commits the frame: the round trip follows the commit.
void on_after_paint(GdkFrameClock*, gpointer window) {
  auto* w = static_cast<GtkWindow*>(window);
  Applied& a = applied_of(w);
  if (a.sent.empty()) return;
  if (!is_wayland(gtk_widget_get_display(GTK_WIDGET(w)))) return;
  send_round_trip(w, kRoundTrips);
  a.on_their_way.push_back(std::move(a.sent));
  a.sent.clear();
}

}  // namespace

bool is_wayland(GdkDisplay* display) { return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display); }

void make_layer_surface(GtkWindow* window, const char* name_space) {
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, name_space);
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, FALSE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_BOTTOM, FALSE);
  gtk_layer_set_exclusive_zone(window, -1);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  g_signal_connect(window, "property-notify-event", G_CALLBACK(on_marker), nullptr);
}

int layer_protocol() {
  if (!gtk_layer_is_supported()) return 0;
  return int(gtk_layer_get_protocol_version());
}

void place(GtkWindow* window, GdkMonitor* monitor, Point margins) {
  if (gtk_layer_get_monitor(window) != monitor) gtk_layer_set_monitor(window, monitor);
  if (gtk_layer_get_margin(window, GTK_LAYER_SHELL_EDGE_LEFT) != margins.x)
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, margins.x);
  if (gtk_layer_get_margin(window, GTK_LAYER_SHELL_EDGE_TOP) != margins.y)
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, margins.y);
}

bool is_layer_surface(GtkWindow* window) { return gtk_layer_is_layer_window(window) != FALSE; }

void keep_above(GtkWindow* window, bool above) {
  const GtkLayerShellLayer layer = above ? GTK_LAYER_SHELL_LAYER_OVERLAY : GTK_LAYER_SHELL_LAYER_BOTTOM;
  if (gtk_layer_get_layer(window) != layer) gtk_layer_set_layer(window, layer);
}

void take_keyboard(GtkWindow* window, bool take, bool exclusive) {
  GtkLayerShellKeyboardMode mode = GTK_LAYER_SHELL_KEYBOARD_MODE_NONE;
  if (take && layer_protocol() >= 4) {
    mode = GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND;
  } else if (take && exclusive) {
    mode = GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE;
  }
  if (gtk_layer_get_keyboard_mode(window) != mode) gtk_layer_set_keyboard_mode(window, mode);
}

void when_applied(GtkWindow* window, std::function<void()> applied) {
  Applied& a = applied_of(window);
  a.asked.push_back(std::move(applied));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  if (!a.watching && gw != nullptr) {
    a.watching = true;
    g_signal_connect_object(gdk_window_get_frame_clock(gw), "after-paint", G_CALLBACK(on_after_paint), window,
                            G_CONNECT_AFTER);
  }
}

void frame_sent(GtkWindow* window) {
  Applied& a = applied_of(window);
  for (auto& fn : a.asked) a.sent.push_back(std::move(fn));
  a.asked.clear();
}

}  // namespace vellorin::shell::wayland
