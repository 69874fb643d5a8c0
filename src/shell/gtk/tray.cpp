/*
 * Chooses and builds the tray icon. It is a StatusNotifierItem when the session bus has a watcher,
 * and otherwise a GtkStatusIcon in an XEmbed tray. The GtkStatusIcon kind owns its icon, a
 * TrayGtkMenu built from the config's menu, and three signal connections whose handlers get the
 * object itself as data. Button events become TrayIconEvents for on_icon_event. The menu opens
 * through "popup-menu" on a right click, or on a left press when menu_on_left_click is set. Menu
 * choices reach on_menu_event with the app and the chosen item's id.
 */
#include "shell/gtk/tray.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/tray_gtk_menu.hpp"
#include "shell/gtk/tray_sni.hpp"

namespace vellorin::shell::gtk {
namespace {

// The icon in an XEmbed system tray (GtkStatusIcon), with the menu drawn by the program.
// Without a tray the icon exists but is not seen.
class StatusIconTray final : public TrayIcon {
 public:
  StatusIconTray(App& app, TrayIconConfig config) : app_(app), config_(std::move(config)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    icon_ = adopt(gtk_status_icon_new());
    // The given RGBA image is used when icon_pixbuf can make it; otherwise a stock theme icon name
    // is set.
    if (auto pixbuf = icon_pixbuf(config_))
      gtk_status_icon_set_from_pixbuf(icon_.get(), pixbuf.get());
    else
      gtk_status_icon_set_from_icon_name(icon_.get(), "application-x-executable");
    gtk_status_icon_set_tooltip_text(icon_.get(), config_.tooltip.c_str());
    gtk_status_icon_set_title(icon_.get(), config_.tooltip.c_str());
    gtk_status_icon_set_visible(icon_.get(), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    press_ = SignalConnection(icon_.get(), g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_button), this));
    release_ =
        SignalConnection(icon_.get(), g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(on_button), this));
    popup_ = SignalConnection(icon_.get(), g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(on_popup), this));
    menu_ = make_menu(config_.menu);
  }
  ~StatusIconTray() override {
    // The connections go first, since their handlers take this as data.
    press_.reset();
    release_.reset();
    popup_.reset();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon_.get(), FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  const std::string& id() const override { return config_.id; }
  App& app() override { return app_; }
  Status set_menu(Menu menu) override {
    // The new menu is built from the argument before the argument is moved into config_; the
    // assignment destroys the old TrayGtkMenu.
    menu_ = make_menu(menu);
    config_.menu = std::move(menu);
    return {};
  }

 private:
  std::unique_ptr<TrayGtkMenu> make_menu(const Menu& menu) {
    return std::make_unique<TrayGtkMenu>(menu, [this](const std::string& item_id) {
      // on_menu_event is read when an item is chosen, not when the menu is built.
      if (config_.on_menu_event) config_.on_menu_event(app_, item_id);
    });
  }

  void popup(guint button, guint32 time) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(menu_->widget(), nullptr, nullptr, gtk_status_icon_position_menu, icon_.get(), button, time);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  static gboolean on_button(GtkStatusIcon*, GdkEventButton* e, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    TrayIconEvent event;
    // Only buttons 1 to 3 are reported; for any other button, FALSE lets GTK go on with the event.
    switch (e->button) {
      case 1: event.button = MouseButton::Left; break;
      case 2: event.button = MouseButton::Middle; break;
      case 3: event.button = MouseButton::Right; break;
      default: return FALSE;
    }
    // A double click is reported as pressed; triple clicks and other event types are passed on
    // unhandled.
    if (e->type == GDK_2BUTTON_PRESS) {
      event.kind = TrayIconEvent::Kind::DoubleClick;
      event.state = MouseButtonState::Pressed;
    } else if (e->type == GDK_BUTTON_PRESS || e->type == GDK_BUTTON_RELEASE) {
      event.kind = TrayIconEvent::Kind::Click;
      event.state = e->type == GDK_BUTTON_PRESS ? MouseButtonState::Pressed : MouseButtonState::Released;
    } else {
      return FALSE;
    }
    // on_icon_event is told first, and only then may a left press open the menu.
    if (self->config_.on_icon_event) self->config_.on_icon_event(*self, event);
    if (e->type == GDK_BUTTON_PRESS && e->button == 1 && self->config_.menu_on_left_click) {
      self->popup(e->button, e->time);
      return TRUE;
    }
    // The right button goes on to "popup-menu"; the left one opens nothing.
    return e->button == 1 ? TRUE : FALSE;
  }

  static void on_popup(GtkStatusIcon*, guint button, guint time, gpointer data) {
    static_cast<StatusIconTray*>(data)->popup(button, time);
  }

  App& app_;
  TrayIconConfig config_;
  GObjectPtr<GtkStatusIcon> icon_;
  std::unique_ptr<TrayGtkMenu> menu_;
  SignalConnection press_, release_, popup_;
};

}  // namespace

// The image is checked before either kind is tried, so a bad image fails for both.
Result<std::unique_ptr<TrayIcon>> create_tray_icon(App& app, TrayIconConfig config) {
  if (auto checked = check_icon_image(config); !checked) return fail(std::move(checked.error()));

  // A StatusNotifierItem where the desktop has a watcher for it; otherwise the XEmbed tray.
  ErrorSlot error;
  // A missing session bus is no failure: bus stays empty, and the XEmbed icon is used.
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (bus && watcher_present(bus.get())) {
    // create_sni_tray clears config only when it succeeds, so a failed SNI start leaves config
    // whole for the fallback below.
    if (auto sni = create_sni_tray(app, config, bus.get())) return std::move(*sni);
  }
  return std::unique_ptr<TrayIcon>(std::make_unique<StatusIconTray>(app, std::move(config)));
}

}  // namespace vellorin::shell::gtk
