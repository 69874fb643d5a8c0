#include "shell/gtk/x11_shortcuts.hpp"

namespace vellorin::shell::gtk {

// Placeholder until the key grabs are built: every registration is refused.
struct X11ShortcutService::Impl {
  EventFn on_event;
};

X11ShortcutService::X11ShortcutService(EventFn on_event) : impl_(std::make_unique<Impl>(Impl{std::move(on_event)})) {}
X11ShortcutService::~X11ShortcutService() = default;
Status X11ShortcutService::register_shortcut(const Shortcut&) { return fail("system-wide shortcuts are not available"); }
Status X11ShortcutService::unregister_all() { return {}; }

}  // namespace vellorin::shell::gtk
