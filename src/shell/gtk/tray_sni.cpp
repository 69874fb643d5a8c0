/*
 * Serves the tray icon over the session bus as a StatusNotifierItem, with its menu as a
 * com.canonical.dbusmenu object that the host draws. SniTray registers both objects, takes a bus
 * name of its own and registers that name with the watcher. It also watches the watcher so it can
 * register again after a restart. The order in start matters, since the host may call back as soon
 * as it learns the name. The item's methods become TrayIconEvents or open a program-drawn
 * TrayGtkMenu. The menu's methods are answered from config_.menu through the tray_dbusmenu
 * helpers, with DbusmenuIds mapping host ids to item ids across menu changes.
 */
#include "shell/gtk/tray_sni.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/tray_dbusmenu.hpp"
#include "shell/gtk/tray_gtk_menu.hpp"

namespace vellorin::shell::gtk {
namespace {

constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// Every blocking call on the bus waits at most this long.
constexpr int kCallTimeoutMs = 2000;

// The item interface served at kItemPath; item_property answers each property named here.
constexpr const char* kItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// The menu interface served at kMenuPath; menu_property answers its four properties, and menu_call
// its seven methods.
constexpr const char* kMenuXml = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/>
   <arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/>
   <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/>
   <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/>
   <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/>
   <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
 </interface>
</node>)xml";

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* n) const noexcept {
    if (n != nullptr) g_dbus_node_info_unref(n);
  }
};
using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, NodeInfoUnref>;

struct VariantUnref {
  void operator()(GVariant* v) const noexcept {
    if (v != nullptr) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Copies the strings of an "as" value; "&s" only borrows each one from the variant.
std::vector<std::string> strings_of(GVariant* as) {
  std::vector<std::string> out;
  GVariantIter it;
  const gchar* s = nullptr;
  g_variant_iter_init(&it, as);
  while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
  return out;
}

std::string next_bus_name() {
  static std::atomic<int> counter{0};
  // The process id and a per-process count keep each tray's name apart: the second tray of process
  // 4242 is org.kde.StatusNotifierItem-4242-2.
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

class SniTray final : public TrayIcon {
 public:
  // A reference to the bus is held for the object's lifetime; nothing is served until start.
  SniTray(App& app, TrayIconConfig config, GDBusConnection* bus)
      : app_(app), config_(std::move(config)), bus_(retain(bus)), name_(next_bus_name()) {}

  ~SniTray() override {
    // Each step undoes only what start reached, so this also cleans up after a start that failed
    // partway.
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (item_object_ != 0) g_dbus_connection_unregister_object(bus_.get(), item_object_);
    if (menu_object_ != 0) g_dbus_connection_unregister_object(bus_.get(), menu_object_);
    if (owns_name_) {
      // The reply to ReleaseName is not read.
      VariantPtr r(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name_.c_str()),
                                               nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
    }
  }

  // Serves the two objects, takes the bus name and registers with the watcher.
  Status start() {
    ErrorSlot e1, e2;
    // Both descriptions must parse; each holds one interface, used as interfaces[0] below.
    item_info_.reset(g_dbus_node_info_new_for_xml(kItemXml, e1.out()));
    menu_info_.reset(g_dbus_node_info_new_for_xml(kMenuXml, e2.out()));
    if (!item_info_ || !menu_info_) return fail("the tray's D-Bus interfaces cannot be described");

    // The tables are static, so they live as long as any registration that points to them.
    static const GDBusInterfaceVTable item_vtable = {&SniTray::item_call, &SniTray::item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable = {&SniTray::menu_call, &SniTray::menu_property, nullptr, {}};
    ErrorSlot e3, e4;
    // this is the user data of both objects, which is how the static handlers below reach the
    // tray.
    item_object_ = g_dbus_connection_register_object(bus_.get(), kItemPath, item_info_->interfaces[0], &item_vtable,
                                                     this, nullptr, e3.out());
    menu_object_ = g_dbus_connection_register_object(bus_.get(), kMenuPath, menu_info_->interfaces[0], &menu_vtable,
                                                     this, nullptr, e4.out());
    if (item_object_ == 0 || menu_object_ == 0) return fail(std::string("the tray item cannot be served: ") + e3.message() + e4.message());

    ErrorSlot e5;
    VariantPtr owned(g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name_.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, e5.out()));
    guint32 reply = 0;
    if (owned) g_variant_get(owned.get(), "(u)", &reply);
    // A reply of 1 means this connection became the primary owner; any other reply, or none,
    // fails.
    if (reply != 1) return fail(std::string("the tray item's bus name cannot be had: ") + e5.message());
    owns_name_ = true;

    // The objects and the name exist before the watcher hears of them, since the host may query
    // the item right away.
    if (auto r = register_with_watcher(); !r) return r;
    // registered_ is set before the watch starts; when the watch reports the present watcher,
    // watcher_appeared sees the flag and does not register twice.
    registered_ = true;
    // A restarted watcher forgets its items: register again when one appears.
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &SniTray::watcher_appeared, &SniTray::watcher_vanished, this, nullptr);
    return {};
  }

  const std::string& id() const override { return config_.id; }
  App& app() override { return app_; }

  // The new menu comes under new ids (DbusmenuIds says why), and the host is told to fetch it.
  Status set_menu(Menu menu) override {
    // The old menu's ids are kept before config_.menu is replaced, so clicks from the layout the
    // host still shows can be matched.
    ids_.renumber(config_.menu);
    config_.menu = std::move(menu);
    gtk_menu_.reset();  // made again when next asked for
    // The revision goes with every layout reply; raising it and signalling the root tells the host
    // that its layout is stale.
    ++revision_;
    // A nullptr destination broadcasts the signal.
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, kDbusmenuRoot), nullptr);
    return {};
  }

 private:
  Status register_with_watcher() {
    ErrorSlot error;
    VariantPtr r(g_dbus_connection_call_sync(bus_.get(), kWatcherName, kWatcherPath, kWatcherInterface,
                                             "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()), nullptr,
                                             G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error.out()));
    // Only whether a reply came matters; its contents are not read.
    if (!r) return fail(std::string("the tray host refused the icon: ") + error.message());
    return {};
  }

  static void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    // A watcher that was already told, for instance by start, is not told again.
    if (self->registered_) return;
    // A failed registration leaves registered_ false, so the next appearance of a watcher tries
    // again.
    self->registered_ = static_cast<bool>(self->register_with_watcher());
  }
  static void watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    // The flag is cleared so that whichever watcher appears next gets the item registered.
    static_cast<SniTray*>(data)->registered_ = false;
  }

  void fire(TrayIconEvent::Kind kind, MouseButton button) {
    if (!config_.on_icon_event) return;
    // The host makes one call per click, so each click is reported as a press followed by a
    // release.
    config_.on_icon_event(*this, TrayIconEvent{kind, button, MouseButtonState::Pressed});
    config_.on_icon_event(*this, TrayIconEvent{kind, button, MouseButtonState::Released});
  }

  // A choice by a host's id, also one from a menu the host drew before the last change: it
  // acts when the menu still has that item.
  void choose(gint32 id) {
    // ids_ maps the host's id, whether current or from a kept menu, to an item id.
    const std::string* chosen = ids_.item_id(config_.menu, id);
    if (chosen == nullptr || !config_.on_menu_event) return;
    const auto& items = config_.menu.items;
    // An item id from an older menu acts only if the current menu still has an item with that id;
    // otherwise the click is dropped.
    if (std::none_of(items.begin(), items.end(), [&](const MenuItem& item) {
          return item.kind == MenuItem::Kind::Item && item.id == *chosen;
        }))
      return;
    std::string item_id = *chosen;  // the handler may replace the menu
    config_.on_menu_event(app_, item_id);
  }

  // The root counts as known; separators and ids of forgotten menus do not.
  bool known_id(gint32 id) const { return id == kDbusmenuRoot || ids_.item_id(config_.menu, id) != nullptr; }

  // A host that does not draw D-Bus menus asks the item to open its menu.
  void open_own_menu(int x, int y) {
    // The GtkMenu is built on first use from the current menu and kept until set_menu drops it.
    if (!gtk_menu_)
      gtk_menu_ = std::make_unique<TrayGtkMenu>(config_.menu, [this](const std::string& item_id) {
        if (config_.on_menu_event) config_.on_menu_event(app_, item_id);
      });
    gtk_menu_->popup_at(x, y);
  }

  GVariant* pixmaps() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    // Without an image of nonzero size the array is empty, and IconName carries the icon instead.
    if (config_.icon_rgba && config_.icon_width > 0 && config_.icon_height > 0) {
      // ARGB32 in network byte order.
      std::vector<guint8> argb(config_.icon_rgba->size());
      // Each RGBA pixel becomes ARGB: the bytes 10, 20, 30, 255 are sent as 255, 10, 20, 30.
      for (std::size_t i = 0; i + 3 < argb.size(); i += 4) {
        argb[i] = (*config_.icon_rgba)[i + 3];
        argb[i + 1] = (*config_.icon_rgba)[i];
        argb[i + 2] = (*config_.icon_rgba)[i + 1];
        argb[i + 3] = (*config_.icon_rgba)[i + 2];
      }
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      // Width, height and then the bytes, as one (iiay) pixmap.
      g_variant_builder_add(&b, "(ii@ay)", static_cast<gint32>(config_.icon_width),
                            static_cast<gint32>(config_.icon_height), bytes);
    }
    return g_variant_builder_end(&b);
  }

  static GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError** error, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    std::string_view p = name;
    const auto& c = self->config_;
    // Each property of kItemXml is answered from config_ or a constant; unknown names get an
    // error.
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(c.id.c_str());
    if (p == "Title") return g_variant_new_string(c.tooltip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    // The icon name is empty whenever the program gave an image, leaving IconPixmap to carry it.
    if (p == "IconName") return g_variant_new_string(c.icon_rgba ? "" : "application-x-executable");
    if (p == "IconPixmap") return self->pixmaps();
    if (p == "IconThemePath" || p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
      return g_variant_new_string("");
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    // The tool tip has no icon name, no pixmaps, the config's tooltip as its title and an empty
    // body.
    if (p == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           c.tooltip.c_str(), "");
    // ItemIsMenu follows menu_on_left_click, which is also what decides Activate below.
    if (p == "ItemIsMenu") return g_variant_new_boolean(c.menu_on_left_click ? TRUE : FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  static void item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    std::string_view m = method;
    gint32 x = 0, y = 0;
    // Scroll carries (is) rather than two ints, so only the other three methods are read as (ii);
    // Scroll is answered and otherwise ignored.
    if (m != "Scroll") g_variant_get(params, "(ii)", &x, &y);
    // Answered first: the handlers may end the process.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Activate") {
      // Activate opens the program-drawn menu when menu_on_left_click is set, and otherwise is
      // reported as a left click.
      if (self->config_.menu_on_left_click)
        self->open_own_menu(x, y);
      else
        self->fire(TrayIconEvent::Kind::Click, MouseButton::Left);
    } else if (m == "SecondaryActivate") {
      // The secondary action is reported as a middle click.
      self->fire(TrayIconEvent::Kind::Click, MouseButton::Middle);
    } else if (m == "ContextMenu") {
      // ContextMenu always opens the program-drawn menu at the host's coordinates, or at the
      // pointer when both are 0.
      self->open_own_menu(x, y);
    }
  }

  static GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError** error, gpointer) {
    std::string_view p = name;
    // Reports version 3 of the dbusmenu protocol; the other answers are constants.
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  static void menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    const Menu& menu = self->config_.menu;
    // Layouts and properties use the current menu's ids only; the kept ids matter only for events.
    const gint32 first = self->ids_.first();
    std::string_view m = method;
    auto unknown_id = [&](gint32 id) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item %d", id);
    };
    if (m == "GetLayout") {
      gint32 parent = 0, depth = -1;
      GVariant* names_v = nullptr;
      // The @as form gives a reference to the names, which names_owned releases.
      g_variant_get(params, "(ii@as)", &parent, &depth, &names_v);
      VariantPtr names_owned(names_v);
      GVariant* layout = dbusmenu_layout(menu, first, parent, depth, strings_of(names_v));
      // An unknown parent id gets an InvalidArgs error instead of a layout.
      if (layout == nullptr) return unknown_id(parent);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, layout));
    } else if (m == "GetGroupProperties") {
      GVariant* ids_v = nullptr;
      GVariant* names_v = nullptr;
      g_variant_get(params, "(@ai@as)", &ids_v, &names_v);
      VariantPtr ids_owned(ids_v), names_owned(names_v);
      auto names = strings_of(names_v);
      std::vector<gint32> ids;
      gsize n = 0;
      // The ids are read straight out of the ai array as gint32 values.
      const auto* raw = static_cast<const gint32*>(g_variant_get_fixed_array(ids_v, &n, sizeof(gint32)));
      ids.assign(raw, raw + n);
      // An empty id list means every entry: the root and each item of the current menu.
      if (ids.empty()) {
        ids.push_back(kDbusmenuRoot);
        for (std::size_t i = 0; i < menu.items.size(); ++i) ids.push_back(first + static_cast<gint32>(i));
      }
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
      for (gint32 id : ids)
        if (GVariant* props = dbusmenu_properties(menu, first, id, names)) g_variant_builder_add(&b, "(i@a{sv})", id, props);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      // The filter holds the one asked-for name, so only that property is built.
      VariantPtr props(dbusmenu_properties(menu, first, id, {name}));
      // The floating result is sunk so that props owns it and frees it on return.
      if (props) g_variant_ref_sink(props.get());
      // The lookup returns a new reference, dropped after the reply is built; an unknown id or a
      // missing property leads to the error below.
      GVariant* value = props ? g_variant_lookup_value(props.get(), name, nullptr) : nullptr;
      if (value == nullptr) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "menu item %d has no property %s", id, name);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      // The event id is copied before replying, since the borrowed string lives in the call's
      // parameters, which the reply's invocation holds.
      std::string event_id = event;
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // Only "clicked" acts; any other event id is answered and ignored, and choose checks the id
      // after the reply.
      if (event_id == "clicked") self->choose(id);
    } else if (m == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(params, "(a(isvu))", &events);
      std::vector<gint32> clicked, errors;
      gint32 id = 0;
      const gchar* event = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        // Ids that name no current or kept item are returned in idErrors; the other events are
        // still handled.
        if (!self->known_id(id)) {
          errors.push_back(id);
          continue;
        }
        if (std::string_view(event) == "clicked") clicked.push_back(id);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, errors.data(),
                                                                        errors.size(), sizeof(gint32))));
      // Choices are made only after the reply, one at a time, in the order the host sent them.
      for (gint32 c : clicked) self->choose(c);
    } else if (m == "AboutToShow") {
      // The menu never changes on opening, so no update is needed.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      // Every call gets empty lists: no updates and no errors, whatever ids are asked for.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
    }
  }

  // The tray's own copy of the config, whose menu set_menu replaces.
  App& app_;
  TrayIconConfig config_;
  GObjectPtr<GDBusConnection> bus_;
  std::string name_;
  NodeInfoPtr item_info_, menu_info_;
  // GDBus ids; 0 means not registered or not watching, which the destructor checks.
  guint item_object_ = 0, menu_object_ = 0, watch_ = 0;
  bool owns_name_ = false;
  bool registered_ = false;
  // Starts at 1 and grows by one with each set_menu.
  guint32 revision_ = 1;
  DbusmenuIds ids_;
  // Made only for hosts that ask the item to open its own menu; nullptr until then and after each
  // set_menu.
  std::unique_ptr<TrayGtkMenu> gtk_menu_;
};

}  // namespace

bool watcher_present(GDBusConnection* bus) {
  // Asks the bus whether any connection owns the watcher name; a failed call counts as no watcher.
  VariantPtr r(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  gboolean has = FALSE;
  if (r) g_variant_get(r.get(), "(b)", &has);
  return has != FALSE;
}

Result<std::unique_ptr<TrayIcon>> create_sni_tray(App& app, TrayIconConfig& config, GDBusConnection* bus) {
  // The tray gets a copy of config; after a failed start it is destroyed, which undoes what start
  // had done.
  auto tray = std::make_unique<SniTray>(app, config, bus);
  if (auto started = tray->start(); !started) return fail(std::move(started.error()));
  // The caller's config is cleared only here, on success; a failure above leaves it as it was.
  config = TrayIconConfig{};  // taken over
  return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace vellorin::shell::gtk
