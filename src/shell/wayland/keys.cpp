/*
 * Turns key events of the program's own windows into shortcut events. The constructor compiles a
 * fixed evdev keymap so each shortcut's key name maps to a keycode; register_shortcut stores that
 * keycode with the modifiers; key_event compares each GDK event's hardware keycode and modifier
 * state with the stored entries. One entry is held from its press to its release, so auto-repeat
 * is swallowed and the release is reported once.
 */
#include "shell/wayland/keys.hpp"

#include <xkbcommon/xkbcommon.h>

#include <string>
#include <utility>
#include <vector>

namespace vellorin::shell::wayland {

struct KeyShortcuts::Impl {
  EventFn on_event;
  KeyNameFn key_name;
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;  // the evdev key codes, which every Wayland compositor sends
  struct Entry {
    Shortcut shortcut;
    // Compared directly with GdkEventKey::hardware_keycode, so both must use the same numbering.
    std::uint32_t keycode;
  };
  std::vector<Entry> entries;
  std::optional<std::size_t> held;  // the entry whose key is down

  ~Impl() {
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    if (context != nullptr) xkb_context_unref(context);
  }
};

KeyShortcuts::KeyShortcuts(EventFn on_event, KeyNameFn key_name) : impl_(std::make_unique<Impl>()) {
  impl_->on_event = std::move(on_event);
  impl_->key_name = key_name;
  // If the context fails, keymap stays null and every registration fails with "no key".
  impl_->context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (impl_->context != nullptr) {
    // Fixed rule names make the name-to-keycode lookup independent of the user's settings.
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    impl_->keymap = xkb_keymap_new_from_names(impl_->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
}

KeyShortcuts::~KeyShortcuts() = default;

Status KeyShortcuts::register_shortcut(const Shortcut& shortcut) {
  Impl& d = *impl_;
  // A plain key, or Shift and a key, would be taken from the pages' own typing.
  if (!shortcut.mods.ctrl && !shortcut.mods.alt && !shortcut.mods.meta)
    return fail("a system-wide shortcut must include Ctrl, Alt or the logo key");
  // The string_view is copied into a std::string below because xkb needs a null-terminated name.
  auto name = d.key_name(shortcut.code);
  if (!name) return fail("the key " + shortcut.code + " cannot be used for a system-wide shortcut");
  const xkb_keycode_t keycode =
      d.keymap != nullptr ? xkb_keymap_key_by_name(d.keymap, std::string(*name).c_str()) : XKB_KEYCODE_INVALID;
  if (keycode == XKB_KEYCODE_INVALID) return fail("the keyboard has no key " + shortcut.code);
  // Shift counts in the comparison, so Ctrl+D and Ctrl+Shift+D are two distinct entries.
  for (const auto& e : d.entries)
    if (e.keycode == keycode && e.shortcut.mods == shortcut.mods) return fail("the shortcut is already registered");
  d.entries.push_back({shortcut, keycode});
  return {};
}

// With held cleared, a later release of that key returns false and goes to the page.
Status KeyShortcuts::unregister_all() {
  impl_->entries.clear();
  impl_->held.reset();
  return {};
}

bool KeyShortcuts::key_event(const GdkEventKey& event) {
  Impl& d = *impl_;
  if (event.type == GDK_KEY_RELEASE) {
    // A release matches by keycode alone, so letting Ctrl go before the key still reports
    // Released.
    if (!d.held || d.entries[*d.held].keycode != event.hardware_keycode) return false;
    const Shortcut shortcut = d.entries[*d.held].shortcut;
    d.held.reset();
    if (d.on_event) d.on_event(shortcut, ShortcutState::Released);
    return true;
  }
  if (event.type != GDK_KEY_PRESS) return false;
  // Alt comes from MOD1; the logo key is accepted from either SUPER or MOD4.
  const Modifiers mods{(event.state & GDK_CONTROL_MASK) != 0, (event.state & GDK_MOD1_MASK) != 0,
                       (event.state & GDK_SHIFT_MASK) != 0, (event.state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0};
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    if (d.entries[i].keycode != event.hardware_keycode || !(d.entries[i].shortcut.mods == mods)) continue;
    if (d.held == i) return true;  // the key repeats while held
    // Another combination pressed while one is held takes over held; the first one's release is
    // then not reported.
    d.held = i;
    if (d.on_event) d.on_event(d.entries[i].shortcut, ShortcutState::Pressed);
    return true;
  }
  return false;
}

}  // namespace vellorin::shell::wayland
