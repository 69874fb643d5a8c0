// The desktop notice of the gtk backend: one notification of the program's at a time on the
// desktop's notification service, over the session bus. The calls go out without waiting; the
// service answers a shown notification with its id, which a later notice replaces and a
// withdrawal closes. No bus, no service, a refused call: nothing shows, nothing is said.

#include <gio/gio.h>

#include <cstdint>
#include <string>

#include "shell/gtk/app.hpp"
#include "shell/gtk/gobject.hpp"

namespace vellorin::shell::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// For the process's life: an answer may come at any time.
struct NoticeState {
  GObjectPtr<GDBusConnection> bus;
  bool bus_tried = false;
  std::uint32_t id = 0;      // the notification the service shows, 0: none known
  bool pending = false;      // a Notify call waits for its answer
  bool withdrawn = false;    // taken back while the call waited
};

NoticeState& notice_state() {
  static NoticeState s;
  return s;
}

GDBusConnection* session_bus() {
  NoticeState& s = notice_state();
  if (!s.bus_tried) {
    s.bus_tried = true;
    ErrorSlot error;
    s.bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  }
  return s.bus.get();
}

void close_notification(std::uint32_t id) {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr || id == 0) return;
  g_dbus_connection_call(bus, kService, kPath, kService, "CloseNotification", g_variant_new("(u)", id), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

void on_notified(GObject* source, GAsyncResult* result, gpointer) {
  NoticeState& s = notice_state();
  s.pending = false;
  ErrorSlot error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  if (reply == nullptr) return;
  std::uint32_t id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  s.id = id;
  if (s.withdrawn) {
    s.withdrawn = false;
    close_notification(s.id);
    s.id = 0;
  }
}

// The body may carry markup where the service reads it: the text goes as text.
std::string escaped(const std::string& text) {
  GCharPtr out(g_markup_escape_text(text.c_str(), -1));
  return out ? std::string(out.get()) : std::string();
}

}  // namespace

void ShellApp::show_notice(const std::string& summary, const std::string& body) {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return;
  NoticeState& s = notice_state();
  s.withdrawn = false;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("vellorin"));
  const std::string text = escaped(body);
  s.pending = true;
  g_dbus_connection_call(bus, kService, kPath, kService, "Notify",
                         g_variant_new("(susssasa{sv}i)", "Vellorin", s.id, "vellorin", summary.c_str(), text.c_str(),
                                       &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified, nullptr);
}

void ShellApp::withdraw_notice() {
  NoticeState& s = notice_state();
  if (s.pending) {
    s.withdrawn = true;
    return;
  }
  close_notification(s.id);
  s.id = 0;
}

}  // namespace vellorin::shell::gtk
