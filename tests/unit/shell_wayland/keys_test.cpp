/*
 * Tests KeyShortcuts, which is built from an event callback and a function that maps a key code to
 * a keyboard name. register_shortcut validates each shortcut and returns an error text when it
 * refuses one. key_event takes a GDK key event and returns whether the shortcut handler consumed
 * it; if not, the event goes to the page. The callback fires once per press and once per release
 * of a held shortcut, and unregister_all stops every match.
 */
#include "shell/wayland/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellorin::shell::wayland {
namespace {

// The XKB names of the few keys the tests use.
std::optional<std::string_view> key_name(std::string_view code) {
  if (code == "KeyD") return "AC03";
  if (code == "KeyX") return "AB02";
  // F24 gets a name that is absent from the keyboard, to reach the "no key" refusal.
  if (code == "F24") return "NOSUCHKEY";  // a name this keyboard does not have
  return std::nullopt;
}

// The evdev key codes as a Wayland compositor sends them (XKB's, 8 above the kernel's).
constexpr guint16 kKeyD = 40;
constexpr guint16 kKeyX = 53;

// Only type, keycode and modifier state are set; every other field stays zeroed.
GdkEventKey key(GdkEventType type, guint16 keycode, guint state) {
  GdkEventKey e{};
  e.type = type;
  e.hardware_keycode = keycode;
  e.state = state;
  return e;
}

// Turns each callback into a "code down" or "code up" string so the whole sequence can be compared
// at once.
struct Heard {
  std::vector<std::string> events;
  KeyShortcuts::EventFn fn() {
    // Captures this, so the Heard object must outlive the KeyShortcuts that holds the callback.
    return [this](const Shortcut& s, ShortcutState state) {
      events.push_back(s.code + (state == ShortcutState::Pressed ? " down" : " up"));
    };
  }
};

TEST(KeyShortcuts, TheCombinationsKeysGoToTheHandlerOthersToThePage) {
  Heard heard;
  KeyShortcuts keys(heard.fn(), key_name);
  ASSERT_TRUE(keys.register_shortcut({{.ctrl = true, .shift = true}, "KeyD"}));
  ASSERT_TRUE(keys.register_shortcut({{.ctrl = true, .shift = true}, "KeyX"}));
  const guint ctrl_shift = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
  struct Step {
    GdkEventKey event;
    bool taken;
  };
  // Modifiers must match exactly, except Caps Lock and Num Lock, which are ignored. A repeated
  // press while the key is held is still taken but makes no second callback. A release is taken
  // only while the key is held, even if the modifiers were released first.
  const Step steps[] = {
      {key(GDK_KEY_PRESS, kKeyD, GDK_CONTROL_MASK), false},                 // Shift missing
      {key(GDK_KEY_PRESS, kKeyD, ctrl_shift | GDK_MOD1_MASK), false},       // Alt too many
      {key(GDK_KEY_PRESS, kKeyD, ctrl_shift | GDK_LOCK_MASK | GDK_MOD2_MASK), true},  // Caps, Num Lock
      {key(GDK_KEY_PRESS, kKeyD, ctrl_shift), true},                        // repeated: dropped
      {key(GDK_KEY_RELEASE, kKeyD, ctrl_shift), true},
      {key(GDK_KEY_RELEASE, kKeyD, ctrl_shift), false},                     // not held any more
      {key(GDK_KEY_PRESS, kKeyX, ctrl_shift), true},
      {key(GDK_KEY_RELEASE, kKeyX, 0), true},                               // modifiers let go first
      {key(GDK_KEY_PRESS, 38, ctrl_shift), false},                          // another key (KeyA)
  };
  // The step index goes into the message to show which row failed.
  for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(keys.key_event(steps[i].event), steps[i].taken) << i;
  // Nine events yield four callbacks: the repeat and the unheld release add none.
  EXPECT_EQ(heard.events, (std::vector<std::string>{"KeyD down", "KeyD up", "KeyX down", "KeyX up"}));

  // After unregistering, a matching press goes to the page and the callback is not called.
  ASSERT_TRUE(keys.unregister_all());
  EXPECT_FALSE(keys.key_event(key(GDK_KEY_PRESS, kKeyD, ctrl_shift)));
  EXPECT_EQ(heard.events.size(), 4u);
}

TEST(KeyShortcuts, RefusesWhatCannotBeHad) {
  Heard heard;
  KeyShortcuts keys(heard.fn(), key_name);
  // Alt+KeyD is registered first so the last case hits the duplicate refusal.
  ASSERT_TRUE(keys.register_shortcut({{.alt = true}, "KeyD"}));
  struct Case {
    Shortcut shortcut;
    const char* error;
  };
  const Case cases[] = {
      {{{.shift = true}, "KeyD"}, "a system-wide shortcut must include Ctrl, Alt or the logo key"},
      {{{.ctrl = true}, "Pause"}, "the key Pause cannot be used for a system-wide shortcut"},
      {{{.ctrl = true}, "F24"}, "the keyboard has no key F24"},
      {{{.alt = true}, "KeyD"}, "the shortcut is already registered"},
  };
  for (const auto& c : cases) {
    auto done = keys.register_shortcut(c.shortcut);
    ASSERT_FALSE(done.has_value()) << c.error;
    EXPECT_EQ(done.error(), c.error);
  }
  // The logo key counts as GDK names it on Wayland.
  ASSERT_TRUE(keys.register_shortcut({{.meta = true}, "KeyX"}));
  // GDK reports the logo key with both the Super and Mod4 bits, and that combination must still
  // match meta.
  EXPECT_TRUE(keys.key_event(key(GDK_KEY_PRESS, kKeyX, GDK_SUPER_MASK | GDK_MOD4_MASK)));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"KeyX down"}));
}

}  // namespace
}  // namespace vellorin::shell::wayland
