#pragma once
// System-wide shortcuts on X11: key grabs on the root window.

#include <functional>
#include <memory>

#include "shell/shell.hpp"

namespace vellorin::shell::gtk {

class X11ShortcutService final : public GlobalShortcutService {
 public:
  using EventFn = std::function<void(const Shortcut&, ShortcutState)>;
  // Main thread, after GTK is initialised. `on_event` runs on the main thread.
  explicit X11ShortcutService(EventFn on_event);
  ~X11ShortcutService() override;
  X11ShortcutService(const X11ShortcutService&) = delete;
  X11ShortcutService& operator=(const X11ShortcutService&) = delete;

  Status register_shortcut(const Shortcut& shortcut) override;
  Status unregister_all() override;

  // While a key of a shortcut is held, the keyboard is the program's (the key's grab), and a
  // window manager takes no note of a focus change made meanwhile. Runs `fn` once no such key
  // is held: at once when none is.
  void when_keys_released(std::function<void()> fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellorin::shell::gtk
