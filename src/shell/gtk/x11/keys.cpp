/*
 * Maps a KeyboardEvent.code string to the XKB name of that key's position, using a fixed constexpr
 * table of (code, name) pairs that the lookup scans from the start. The table is the whole set of
 * keys that X11ShortcutService::register_shortcut accepts. The name it returns is then looked up
 * in the keyboard's own XKB names to find the key code to grab. Any code missing from the table
 * gets no name, so such a key can't be the key of a system-wide shortcut.
 */
#include "shell/gtk/x11/keys.hpp"

#include <array>
#include <utility>

namespace vellorin::shell::gtk {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// KeyboardEvent.code -> XKB key name, as the evdev key codes name the positions.
constexpr std::array kKeys = {
    Entry{"Backquote", "TLDE"},      Entry{"Digit1", "AE01"},        Entry{"Digit2", "AE02"},
    Entry{"Digit3", "AE03"},         Entry{"Digit4", "AE04"},        Entry{"Digit5", "AE05"},
    Entry{"Digit6", "AE06"},         Entry{"Digit7", "AE07"},        Entry{"Digit8", "AE08"},
    Entry{"Digit9", "AE09"},         Entry{"Digit0", "AE10"},        Entry{"Minus", "AE11"},
    Entry{"Equal", "AE12"},          Entry{"Backspace", "BKSP"},     Entry{"Tab", "TAB"},
    Entry{"KeyQ", "AD01"},           Entry{"KeyW", "AD02"},          Entry{"KeyE", "AD03"},
    Entry{"KeyR", "AD04"},           Entry{"KeyT", "AD05"},          Entry{"KeyY", "AD06"},
    Entry{"KeyU", "AD07"},           Entry{"KeyI", "AD08"},          Entry{"KeyO", "AD09"},
    Entry{"KeyP", "AD10"},           Entry{"BracketLeft", "AD11"},   Entry{"BracketRight", "AD12"},
    Entry{"Enter", "RTRN"},          Entry{"KeyA", "AC01"},          Entry{"KeyS", "AC02"},
    Entry{"KeyD", "AC03"},           Entry{"KeyF", "AC04"},          Entry{"KeyG", "AC05"},
    Entry{"KeyH", "AC06"},           Entry{"KeyJ", "AC07"},          Entry{"KeyK", "AC08"},
    Entry{"KeyL", "AC09"},           Entry{"Semicolon", "AC10"},     Entry{"Quote", "AC11"},
    Entry{"Backslash", "BKSL"},      Entry{"IntlBackslash", "LSGT"}, Entry{"KeyZ", "AB01"},
    Entry{"KeyX", "AB02"},           Entry{"KeyC", "AB03"},          Entry{"KeyV", "AB04"},
    Entry{"KeyB", "AB05"},           Entry{"KeyN", "AB06"},          Entry{"KeyM", "AB07"},
    Entry{"Comma", "AB08"},          Entry{"Period", "AB09"},        Entry{"Slash", "AB10"},
    Entry{"Space", "SPCE"},          Entry{"Escape", "ESC"},         Entry{"F1", "FK01"},
    Entry{"F2", "FK02"},             Entry{"F3", "FK03"},            Entry{"F4", "FK04"},
    Entry{"F5", "FK05"},             Entry{"F6", "FK06"},            Entry{"F7", "FK07"},
    Entry{"F8", "FK08"},             Entry{"F9", "FK09"},            Entry{"F10", "FK10"},
    Entry{"F11", "FK11"},            Entry{"F12", "FK12"},           Entry{"F13", "FK13"},
    Entry{"F14", "FK14"},            Entry{"F15", "FK15"},           Entry{"F16", "FK16"},
    Entry{"F17", "FK17"},            Entry{"F18", "FK18"},           Entry{"F19", "FK19"},
    Entry{"F20", "FK20"},            Entry{"F21", "FK21"},           Entry{"F22", "FK22"},
    Entry{"F23", "FK23"},            Entry{"F24", "FK24"},           Entry{"Insert", "INS"},
    Entry{"Delete", "DELE"},         Entry{"Home", "HOME"},          Entry{"End", "END"},
    Entry{"PageUp", "PGUP"},         Entry{"PageDown", "PGDN"},      Entry{"ArrowUp", "UP"},
    Entry{"ArrowDown", "DOWN"},      Entry{"ArrowLeft", "LEFT"},     Entry{"ArrowRight", "RGHT"},
    Entry{"NumpadDivide", "KPDV"},   Entry{"NumpadMultiply", "KPMU"}, Entry{"NumpadSubtract", "KPSU"},
    Entry{"NumpadAdd", "KPAD"},      Entry{"NumpadEnter", "KPEN"},   Entry{"NumpadDecimal", "KPDL"},
    Entry{"NumpadEqual", "KPEQ"},    Entry{"Numpad0", "KP0"},        Entry{"Numpad1", "KP1"},
    Entry{"Numpad2", "KP2"},         Entry{"Numpad3", "KP3"},        Entry{"Numpad4", "KP4"},
    Entry{"Numpad5", "KP5"},         Entry{"Numpad6", "KP6"},        Entry{"Numpad7", "KP7"},
    Entry{"Numpad8", "KP8"},         Entry{"Numpad9", "KP9"},        Entry{"AudioVolumeMute", "MUTE"},
    Entry{"AudioVolumeDown", "VOL-"}, Entry{"AudioVolumeUp", "VOL+"}, Entry{"MediaTrackNext", "I171"},
    Entry{"MediaPlayPause", "I172"}, Entry{"MediaTrackPrevious", "I173"}, Entry{"MediaStop", "I174"},
};

}  // namespace

// The comparison is exact and case-sensitive: "KeyD" gives "AC03", while "keyd" or "KeyD " gives
// nothing. The returned view points into string literals in the table, so it stays valid for the
// whole program and needs no copy.
std::optional<std::string_view> xkb_key_name(std::string_view code) {
  // A linear scan is enough here, because the lookup runs once per shortcut registration and not
  // once per key event. If a code appeared twice, the first pair would win, so a new entry must
  // not repeat an existing code.
  for (const auto& [c, name] : kKeys)
    if (c == code) return name;
  // Codes with no entry, such as "ShiftLeft", "ControlLeft", "CapsLock" or an empty string, end up
  // here, and register_shortcut reports the key as unusable.
  return std::nullopt;
}

}  // namespace vellorin::shell::gtk
