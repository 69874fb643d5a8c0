// Windows kept above all others (the overlay and the toolbar): windows that no window manager
// manages.
//
// A window manager stacks the windows it manages in layers of its own, and most put a focused
// window that fills the screen (a slide show, a full-screen video) above every always-on-top
// window: openbox, kwin and metacity lift it into a layer above them, and no restack, window type
// or state of ours reaches above it there (docks and notifications stay below it too). What no
// window manager restacks is a window it does not manage (override-redirect): the X server stacks
// it where its program asks, and compositing managers draw it where the X server stacks it. So
// an undecorated always-on-top window is made such a window, and the program keeps it above
// every shown window that a window manager manages, under every window manager alike:
//  - it follows the stacking of the root window's children (keep_unmanaged_above): whenever a
//    managed window comes above one of them, they go back above the topmost managed window (not
//    to the very top: other programs' menus and tooltips stay above them);
//  - a window that is another one's transient (the toolbar, the overlay's) lies above it;
//  - the program's own dialogs (the save dialog) are managed and lie above them: while one is
//    shown, they lie directly below it. A window manager may raise every unmanaged window above
//    the windows it manages again whatever the program restacks (a compositing metacity does):
//    once it has put a dialog back beneath them, those of them that it would cover leave the
//    screen until no dialog is shown any more (DialogGiveWay);
//  - the window manager neither focuses them nor hands them the keyboard on a click: a click on
//    the toolbar leaves the keyboard where it was, and the program gives a window the focus
//    itself where it asks for it (set_focus);
//  - the window manager does not move them either: a drag of the toolbar is the program's own;
//  - a task bar lists only the windows that a window manager manages: one of them that is to
//    have a button there (the toolbar) has a managed stand-in of its title and icon, kept
//    minimised while the window is shown (make_taskbar_entry).

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "shell/desktop.hpp"
#include "shell/gtk/x11/shortcuts.hpp"
#include "shell/gtk/x11/stacking.hpp"
#include "shell/gtk/x11/system.hpp"
#include "shell/gtk/x11/x11.hpp"

namespace vellorin::shell::gtk::x11 {

// Under a Wayland compositor the X server is one of its clients, and the compositor stacks and
// focuses the X server's windows as it does its own: there the windows stay managed. Not under
// GNOME's: it takes the input shape of a window that it does not manage each time the window is
// mapped (of a managed one, only now and then once it was mapped again), and a click-through
// overlay needs that (overlay/session.hpp).
bool X11WindowSystem::kept_above_unmanaged(const WindowDefinition& definition) {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool in_wayland =
      (session != nullptr && std::string_view(session) == "wayland") || (wayland != nullptr && *wayland != '\0');
  if (in_wayland && !gnome_desktop(std::getenv("XDG_CURRENT_DESKTOP"))) return false;
  return definition.always_on_top && !definition.decorations;
}

void X11WindowSystem::restack_soon() {
  if (restack_idle_ != 0) return;
  restack_idle_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* system = static_cast<X11WindowSystem*>(self);
        system->restack_idle_ = 0;
        system->keep_unmanaged_above();
        return G_SOURCE_REMOVE;
      },
      this);
}

namespace {

// How many windows `w` lies above by being a transient (the toolbar: 1, the overlay: 0).
int transient_depth(GtkWindow* w) {
  int depth = 0;
  for (GtkWindow* p = gtk_window_get_transient_for(w); p != nullptr && depth < 8; p = gtk_window_get_transient_for(p))
    ++depth;
  return depth;
}


// A request to minimise a window that the window manager is still activating may be lost in it
// (mutter on a busy machine left the stand-in up): the request goes again until the window is
// minimised, a few times at most.
void minimise_again(GtkWindow* window) {
  struct Tries {
    GtkWindow* window;
    int left;
  };
  gtk_window_iconify(window);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 250,
      [](gpointer data) -> gboolean {
        auto* tries = static_cast<Tries*>(data);
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(tries->window));
        if (!gtk_widget_get_visible(GTK_WIDGET(tries->window)) || gw == nullptr ||
            (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0 || --tries->left <= 0)
          return G_SOURCE_REMOVE;
        gtk_window_iconify(tries->window);
        return G_SOURCE_CONTINUE;
      },
      new Tries{GTK_WINDOW(g_object_ref(window)), 8},
      [](gpointer data) {
        auto* tries = static_cast<Tries*>(data);
        g_object_unref(tries->window);
        delete tries;
      });
}

}  // namespace

void X11WindowSystem::keep_unmanaged_above() {
  GdkDisplay* display = display_;
  std::vector<X11Window*> shown;
  for (X11Window* w : windows_) {
    if (w->unmanaged() && w->shown()) shown.push_back(w);
  }
  if (shown.empty()) return;
  std::stable_sort(shown.begin(), shown.end(), [](X11Window* a, X11Window* b) {
    return transient_depth(a->host().gtk_window()) < transient_depth(b->host().gtk_window());
  });

  // The program's own shown dialogs (a window manager manages them), by their frames.
  std::vector<std::uint64_t> dialogs;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    auto* t = static_cast<GtkWindow*>(l->data);
    // (Not the tray's own window, which a tray that embeds it holds, or none.)
    if (!GTK_IS_DIALOG(t) || !gtk_widget_get_mapped(GTK_WIDGET(t))) continue;
    if (std::uint64_t frame = top_level_of(display, window_id(gtk_widget_get_window(GTK_WIDGET(t)))))
      dialogs.push_back(frame);
  }
  g_list_free(toplevels);

  // Give way to the dialogs where the window manager keeps them beneath the program's windows.
  give_way_.dialogs_shown(!dialogs.empty());
  std::vector<cairo_rectangle_int_t> dialog_rooms;
  if (give_way_.giving_way()) {
    for (std::uint64_t d : dialogs) {
      if (auto room = rectangle(display, d, true)) dialog_rooms.push_back(*room);
    }
  }
  std::vector<X11Window*> ours;
  for (X11Window* w : shown) {
    bool covers = false;
    const auto own = rectangle(display, w->handle().value_or(0), false);
    for (const auto& room : dialog_rooms) {
      if (own && own->x < room.x + room.width && room.x < own->x + own->width && own->y < room.y + room.height &&
          room.y < own->y + own->height)
        covers = true;
    }
    w->give_way(covers);
    if (!covers) ours.push_back(w);
  }
  if (ours.empty()) return;
  std::vector<std::uint64_t> ids;
  for (X11Window* w : ours) ids.push_back(w->handle().value_or(0));

  std::vector<Unmanaged> order;
  for (std::size_t k = 0; k < ours.size(); ++k) order.push_back({ids[k], ours[k]->kept_above()});
  const std::vector<Restack> plan = unmanaged_restacks(top_levels(display, ids), order, dialogs);
  if (plan.empty()) return;

  const gint64 now = g_get_monotonic_time();
  if (!restack_budget_.take(now)) {
    if (restack_later_ == 0) {
      restack_later_ = g_timeout_add(
          static_cast<guint>(restack_budget_.wait_ms(now)),
          [](gpointer self) -> gboolean {
            auto* system = static_cast<X11WindowSystem*>(self);
            system->restack_later_ = 0;
            system->keep_unmanaged_above();
            return G_SOURCE_REMOVE;
          },
          this);
    }
    return;
  }
  // Below a dialog: unless the window manager keeps them above it whatever is restacked.
  const Restack& first = plan.front();
  if (!first.above && std::find(dialogs.begin(), dialogs.end(), first.sibling) != dialogs.end() &&
      !give_way_.restack_below(first.sibling)) {
    restack_soon();
    return;
  }
  for (const Restack& r : plan) stack_next_to(display, r.window, r.sibling, r.above);
}

// ---- the window's own part ----

// The stand-in (one pixel, without a frame, taking no clicks) is mapped minimised with the window
// and withdrawn with it, so the task bar shows its button while the window is shown. Chosen there (or by Alt+Tab), it is minimised again at
// once: the window is on the screen already, above the others, and the keyboard stays where the
// window manager puts it back. Closed there, it passes the close request on to the window.
void X11Window::make_taskbar_entry() {
  GtkWidget* entry = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  taskbar_entry_ = entry;  // GTK holds its top-level windows until they are destroyed
  GtkWindow* e = GTK_WINDOW(entry);
  gtk_window_set_title(e, definition_.title.c_str());
  if (GdkPixbuf* icon = gtk_window_get_icon(host_.gtk_window())) gtk_window_set_icon(e, icon);
  // Never seen, and never in the way of a click: mutter keeps a minimised window mapped where it
  // was placed, beneath the windows above it but above the desktop.
  gtk_window_set_decorated(e, FALSE);
  gtk_window_set_default_size(e, 1, 1);
  gtk_window_set_resizable(e, FALSE);
  gtk_widget_realize(entry);
  cairo_region_t* nothing = cairo_region_create();
  gdk_window_input_shape_combine_region(gtk_widget_get_window(entry), nothing, 0, 0);
  cairo_region_destroy(nothing);
  gtk_window_set_focus_on_map(e, FALSE);
  gtk_window_set_accept_focus(e, FALSE);
  gtk_window_set_skip_pager_hint(e, TRUE);
  g_signal_connect(entry, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* w = static_cast<X11Window*>(self);
                     if (w->host().alive()) gtk_window_close(w->host().gtk_window());
                     return TRUE;
                   }),
                   this);
  g_signal_connect(entry, "window-state-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEventWindowState* event, gpointer) -> gboolean {
                     if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0 &&
                         (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) == 0 && gtk_widget_get_visible(widget))
                       minimise_again(GTK_WINDOW(widget));
                     return FALSE;
                   }),
                   this);
  g_signal_connect(widget(), "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* w = static_cast<X11Window*>(self);
                     GtkWidget* entry = w->taskbar_entry_;
                     if (gtk_widget_get_visible(entry)) return;
                     gtk_window_iconify(GTK_WINDOW(entry));
                     gtk_widget_show(entry);
                   }),
                   this);
  g_signal_connect(widget(), "unmap", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     gtk_widget_hide(static_cast<X11Window*>(self)->taskbar_entry_);
                   }),
                   this);
}

void X11Window::give_way(bool off) {
  if (off == giving_way_) return;
  giving_way_ = off;
  set_mapped(gdk_window(), !off);
}

void X11WindowSystem::when_shortcut_keys_released(std::function<void()> fn) {
  if (shortcuts_) {
    shortcuts_->when_keys_released(std::move(fn));
  } else {
    fn();
  }
}

// The focus goes once the keys of a shortcut are released: a window manager takes no note of a
// focus change made while one is held (the shortcut that switched drawing on), and xfwm4 then
// keeps the window that had the keyboard active, where its keys (Alt+F4) act.
void X11Window::focus_unmanaged() {
  const std::uint64_t request = ++focus_requests_;
  X11WindowSystem& system = system_;
  const std::uint64_t serial = serial_;
  system_.when_shortcut_keys_released([&system, serial, request] {
    X11Window* w = system.find(serial);
    if (w == nullptr || !w->host_.alive() || w->focus_requests_ != request) return;
    if (w->shown()) focus_directly(w->gdk_window());
  });
}

// A drag of the window by the pointer, as a window manager does it for the windows it manages:
// the pointer is the program's until the button goes up, and the window follows it.
void X11Window::drag_unmanaged(PhysicalPosition pointer) {
  GdkWindow* gw = gdk_window();
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
  if (seat == nullptr) return;
  if (gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr) !=
      GDK_GRAB_SUCCESS)
    return;
  drag_ = Drag{pointer, query_position()};
}

void X11Window::end_drag() {
  if (!drag_) return;
  drag_.reset();
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default())) gdk_seat_ungrab(seat);
}

gboolean X11Window::on_drag_motion_cb(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto* w = static_cast<X11Window*>(self);
  if (!w->drag_) return FALSE;
  // The release may have come before the grab did: the drag ends with the first move without it.
  if ((event->state & GDK_BUTTON1_MASK) == 0) {
    w->end_drag();
    return TRUE;
  }
  auto pointer = pointer_position(gdk_display_get_default());
  if (!pointer) return TRUE;
  const PhysicalPosition to{w->drag_->window.x + (pointer->x - w->drag_->pointer.x),
                            w->drag_->window.y + (pointer->y - w->drag_->pointer.y)};
  w->move(to);
  return TRUE;
}

gboolean X11Window::on_drag_release_cb(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<X11Window*>(self);
  if (!w->drag_ || event->button != 1) return FALSE;
  w->end_drag();
  return TRUE;
}

}  // namespace vellorin::shell::gtk::x11
