#pragma once
// The program's shortcuts on the Wayland window system. A Wayland client cannot take keys from
// the other programs' windows, so a "system-wide" shortcut fires while one of the program's own
// windows has the keyboard: the shell hands each key event of its windows here first, and the
// keys of a registered combination go to the handler instead of the page (as a key grab takes
// them on X11). Main thread.

#include <gdk/gdk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/shell.hpp"

namespace vellorin::shell::wayland {

class KeyShortcuts final : public GlobalShortcutService {
 public:
  using EventFn = std::function<void(const Shortcut&, ShortcutState)>;
  // The XKB name of the key that a KeyboardEvent.code names ("AC03" for KeyD), if any.
  using KeyNameFn = std::optional<std::string_view> (*)(std::string_view code);
  KeyShortcuts(EventFn on_event, KeyNameFn key_name);
  ~KeyShortcuts() override;
  KeyShortcuts(const KeyShortcuts&) = delete;
  KeyShortcuts& operator=(const KeyShortcuts&) = delete;

  Status register_shortcut(const Shortcut& shortcut) override;
  Status unregister_all() override;

  // A key press or release in one of the program's windows: true when it is a registered
  // combination's key (the handler has it; an auto-repeated press is dropped).
  bool key_event(const GdkEventKey& event);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellorin::shell::wayland
