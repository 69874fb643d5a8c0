#include "shell/gtk/x11/shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; from here on Status is the shell's

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>
#include <vector>

#include "shell/gtk/x11/keys.hpp"

namespace vellorin::shell::gtk {
namespace {

struct XkbDescFree {
  void operator()(XkbDescPtr desc) const noexcept {
    if (desc != nullptr) XkbFreeKeyboard(desc, 0, True);
  }
};
using XkbDescHandle = std::unique_ptr<XkbDescRec, XkbDescFree>;

// XKB key names are at most four characters, padded with NULs.
std::string_view key_name_of(const char (&name)[XkbKeyNameLength]) {
  return std::string_view(name, strnlen(name, XkbKeyNameLength));
}

// The key code at the position that XKB names `name` on the keyboard now in use.
std::optional<KeyCode> keycode_of(Display* dpy, std::string_view name) {
  XkbDescHandle desc(XkbGetMap(dpy, 0, XkbUseCoreKbd));
  if (!desc || XkbGetNames(dpy, XkbKeyNamesMask | XkbKeyAliasesMask, desc.get()) != Success ||
      desc->names == nullptr || desc->names->keys == nullptr)
    return std::nullopt;
  const XkbNamesRec& names = *desc->names;
  std::string_view wanted = name;
  for (int i = 0; names.key_aliases != nullptr && i < names.num_key_aliases; ++i) {
    if (key_name_of(names.key_aliases[i].alias) == name) {
      wanted = key_name_of(names.key_aliases[i].real);
      break;
    }
  }
  for (int kc = desc->min_key_code; kc <= desc->max_key_code; ++kc)
    if (key_name_of(names.keys[kc].name) == wanted) return static_cast<KeyCode>(kc);
  return std::nullopt;
}

unsigned modifier_of(Display* dpy, std::initializer_list<KeySym> keysyms, unsigned fallback) {
  for (KeySym ks : keysyms)
    if (unsigned mask = XkbKeysymToModifiers(dpy, ks); mask != 0) return mask;
  return fallback;
}

}  // namespace

struct X11ShortcutService::Impl {
  struct Grab {
    Shortcut shortcut;
    KeyCode keycode;
    unsigned mods;
  };

  EventFn on_event;
  GdkDisplay* display = nullptr;
  Display* xdisplay = nullptr;
  ::Window root = 0;
  GdkWindow* root_window = nullptr;
  std::vector<Grab> grabs;
  // Keys whose press was reported and whose release has not come yet: a repeated press of
  // a held key (auto-repeat) is not reported again.
  std::map<KeyCode, Shortcut> pressed;
  // What is to run once no key is held (when_keys_released).
  std::vector<std::function<void()>> after_release;

  void run_after_release() {
    if (!pressed.empty()) return;
    auto waiting = std::exchange(after_release, {});
    for (auto& fn : waiting) fn();
  }

  unsigned alt_mask() const { return modifier_of(xdisplay, {XK_Alt_L, XK_Alt_R, XK_Meta_L}, Mod1Mask); }
  unsigned logo_mask() const { return modifier_of(xdisplay, {XK_Super_L, XK_Super_R}, Mod4Mask); }
  unsigned num_lock_mask() const { return modifier_of(xdisplay, {XK_Num_Lock}, Mod2Mask); }

  // The combination with every state of CapsLock and NumLock, which must not matter.
  std::vector<unsigned> variants(unsigned mods) const {
    unsigned num = num_lock_mask();
    std::vector<unsigned> out{mods, mods | LockMask, mods | num, mods | LockMask | num};
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // Gives the grabs back; when this returns the server has done so, and another program
  // can take the combinations.
  void ungrab(const std::vector<Grab>& gs) {
    gdk_x11_display_error_trap_push(display);
    for (const auto& g : gs)
      for (unsigned m : variants(g.mods)) XUngrabKey(xdisplay, g.keycode, m, root);
    XSync(xdisplay, False);
    gdk_x11_display_error_trap_pop_ignored(display);
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto* ev = static_cast<XEvent*>(native);
    if (ev->type == KeyPress) {
      unsigned state = ev->xkey.state & ~(LockMask | self->num_lock_mask());
      auto g = std::find_if(self->grabs.begin(), self->grabs.end(),
                            [&](const Grab& x) { return x.keycode == ev->xkey.keycode && x.mods == state; });
      if (g == self->grabs.end()) return GDK_FILTER_CONTINUE;
      auto key = static_cast<KeyCode>(ev->xkey.keycode);
      if (self->pressed.contains(key)) return GDK_FILTER_REMOVE;  // auto-repeat
      Shortcut shortcut = g->shortcut;
      self->pressed.emplace(key, shortcut);
      if (self->on_event) self->on_event(shortcut, ShortcutState::Pressed);
      return GDK_FILTER_REMOVE;
    }
    if (ev->type == KeyRelease) {
      auto it = self->pressed.find(static_cast<KeyCode>(ev->xkey.keycode));
      if (it == self->pressed.end()) return GDK_FILTER_CONTINUE;
      Shortcut shortcut = std::move(it->second);
      self->pressed.erase(it);
      if (self->on_event) self->on_event(shortcut, ShortcutState::Released);
      self->run_after_release();
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }
};

X11ShortcutService::X11ShortcutService(EventFn on_event) : impl_(std::make_unique<Impl>()) {
  impl_->on_event = std::move(on_event);
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  impl_->display = display;
  impl_->xdisplay = gdk_x11_display_get_xdisplay(display);
  impl_->root = gdk_x11_get_default_root_xwindow();
  impl_->root_window = gdk_get_default_root_window();
  // Held keys then repeat as presses only, without a release in between.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(impl_->xdisplay, True, &supported);
  gdk_window_add_filter(impl_->root_window, &Impl::filter, impl_.get());
}

X11ShortcutService::~X11ShortcutService() {
  if (impl_->xdisplay == nullptr) return;
  gdk_window_remove_filter(impl_->root_window, &Impl::filter, impl_.get());
  (void)unregister_all();
}

Status X11ShortcutService::register_shortcut(const Shortcut& shortcut) {
  auto& d = *impl_;
  if (d.xdisplay == nullptr) return fail("system-wide shortcuts need an X11 display");
  // A plain key, or Shift and a key, would be taken from every program on the desktop.
  if (!shortcut.mods.ctrl && !shortcut.mods.alt && !shortcut.mods.meta)
    return fail("a system-wide shortcut must include Ctrl, Alt or the logo key");
  auto name = xkb_key_name(shortcut.code);
  if (!name) return fail("the key " + shortcut.code + " cannot be used for a system-wide shortcut");
  auto keycode = keycode_of(d.xdisplay, *name);
  if (!keycode) return fail("the keyboard has no key " + shortcut.code);

  unsigned mods = 0;
  if (shortcut.mods.ctrl) mods |= ControlMask;
  if (shortcut.mods.shift) mods |= ShiftMask;
  if (shortcut.mods.alt) mods |= d.alt_mask();
  if (shortcut.mods.meta) mods |= d.logo_mask();

  // X grants a client its own combination again without complaint.
  for (const auto& g : d.grabs)
    if (g.keycode == *keycode && g.mods == mods) return fail("the shortcut is already registered");

  Impl::Grab grab{shortcut, *keycode, mods};
  gdk_x11_display_error_trap_push(d.display);
  for (unsigned m : d.variants(mods)) XGrabKey(d.xdisplay, *keycode, m, d.root, False, GrabModeAsync, GrabModeAsync);
  int error = gdk_x11_display_error_trap_pop(d.display);  // waits for the server's verdict
  if (error != 0) {
    d.ungrab({grab});  // the variants that were granted
    if (error == BadAccess) return fail("the shortcut is held by another program");
    return fail("the shortcut could not be registered");
  }
  d.grabs.push_back(std::move(grab));
  return {};
}

Status X11ShortcutService::unregister_all() {
  auto& d = *impl_;
  if (d.xdisplay == nullptr) return {};
  d.ungrab(d.grabs);
  d.grabs.clear();
  d.pressed.clear();
  d.run_after_release();
  return {};
}

void X11ShortcutService::when_keys_released(std::function<void()> fn) {
  impl_->after_release.push_back(std::move(fn));
  impl_->run_after_release();
}

}  // namespace vellorin::shell::gtk
