// The gtk backend's shortcut service and tray menu on a real X server: a private Xvfb that
// this test starts for itself.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "shell/fake/fake.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/gtk/tray_gtk_menu.hpp"
#include "shell/gtk/x11/shortcuts.hpp"
#include "shortcuts/accelerator.hpp"

// Xlib last: its macros (Status, None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status

namespace vellorin::shell::gtk {
namespace {

// Starts Xvfb on a free display and points DISPLAY at it; stops it at the end.
class PrivateXServer : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24", nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

const auto* const server = ::testing::AddGlobalTestEnvironment(new PrivateXServer);

Shortcut sc(std::string_view accel) { return *parse_accelerator(accel); }

// A second X client, as another program would be.
struct OtherClient {
  Display* dpy = XOpenDisplay(nullptr);
  ~OtherClient() { XCloseDisplay(dpy); }
  // True when the server grants the grab.
  bool grab(unsigned keysym, unsigned mods) {
    static bool refused;
    refused = false;
    auto old = XSetErrorHandler([](Display*, XErrorEvent* e) {
      if (e->error_code == BadAccess) refused = true;
      return 0;
    });
    XGrabKey(dpy, XKeysymToKeycode(dpy, keysym), mods, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    XSetErrorHandler(old);
    return !refused;
  }
};

TEST(X11Shortcuts, EveryAcceptedKeyCanBeGrabbed) {
  X11ShortcutService service([](const Shortcut&, ShortcutState) {});
  for (std::string_view code : known_key_codes()) {
    Shortcut s{{.alt = true, .meta = true}, std::string(code)};
    auto r = service.register_shortcut(s);
    EXPECT_TRUE(r) << code << ": " << (r ? "" : r.error());
  }
  EXPECT_TRUE(service.unregister_all());
}

TEST(X11Shortcuts, ACombinationAnotherProgramHoldsIsRefused) {
  OtherClient other;
  ASSERT_TRUE(other.grab(XK_d, ControlMask | ShiftMask | Mod2Mask));  // with NumLock on
  X11ShortcutService service([](const Shortcut&, ShortcutState) {});
  auto r = service.register_shortcut(sc("ctrl+shift+KeyD"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the shortcut is held by another program");
  EXPECT_TRUE(service.register_shortcut(sc("ctrl+shift+KeyX")));
  // The variants granted before the refusal were given back.
  OtherClient third;
  EXPECT_TRUE(third.grab(XK_d, ControlMask | ShiftMask));
  EXPECT_TRUE(third.grab(XK_d, ControlMask | ShiftMask | LockMask));
}

// The service's own guard, whatever its caller asks: a plain key, or Shift and a key, is left to
// the program that has the keyboard.
TEST(X11Shortcuts, ACombinationWithoutCtrlAltOrTheLogoKeyIsRefusedAndNothingGrabbed) {
  X11ShortcutService service([](const Shortcut&, ShortcutState) {});
  const std::pair<Shortcut, unsigned> cases[] = {
      {Shortcut{{}, "KeyB"}, XK_b},
      {Shortcut{{}, "Space"}, XK_space},
      {Shortcut{{}, "Enter"}, XK_Return},
      {Shortcut{{}, "Escape"}, XK_Escape},
      {Shortcut{{.shift = true}, "KeyA"}, XK_a},
  };
  OtherClient other;
  for (const auto& [shortcut, keysym] : cases) {
    auto r = service.register_shortcut(shortcut);
    ASSERT_FALSE(r) << shortcut.code;
    EXPECT_EQ(r.error(), "a system-wide shortcut must include Ctrl, Alt or the logo key");
    EXPECT_TRUE(other.grab(keysym, shortcut.mods.shift ? ShiftMask : 0)) << shortcut.code << " was grabbed";
  }
  EXPECT_TRUE(service.register_shortcut(sc("alt+KeyB")));
}

TEST(X11Shortcuts, HoldsEveryLockVariantAndGivesThemAllBack) {
  X11ShortcutService service([](const Shortcut&, ShortcutState) {});
  ASSERT_TRUE(service.register_shortcut(sc("ctrl+shift+KeyD")));
  OtherClient other;
  for (unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
    EXPECT_FALSE(other.grab(XK_d, ControlMask | ShiftMask | extra)) << extra;
  EXPECT_TRUE(other.grab(XK_d, ControlMask));  // another combination of the same key
  ASSERT_TRUE(service.unregister_all());
  for (unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
    EXPECT_TRUE(other.grab(XK_d, ControlMask | ShiftMask | extra)) << extra;
}

TEST(X11Shortcuts, TheSameCombinationTwiceIsRefused) {
  X11ShortcutService service([](const Shortcut&, ShortcutState) {});
  ASSERT_TRUE(service.register_shortcut(sc("ctrl+shift+KeyD")));
  EXPECT_FALSE(service.register_shortcut(sc("shift+ctrl+KeyD")));
  EXPECT_TRUE(service.register_shortcut(sc("meta+KeyD")));
  ASSERT_TRUE(service.unregister_all());
  EXPECT_TRUE(service.register_shortcut(sc("ctrl+shift+KeyD")));
}

std::vector<GtkWidget*> children(GtkWidget* w) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* l = list; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

// The program's own menu shows texts and accelerator texts exactly as given.
TEST(TrayGtkMenu, ShowsTextsLiterallyAndReportsTheChosenItem) {
  Menu menu;
  menu.items.push_back({MenuItem::Kind::Item, "toggle", "_Toggle <b>drawing</b> &amp;", "Ctrl+Shift+D"});
  menu.items.push_back({MenuItem::Kind::Item, "toolbar", "Show/hide toolbar", std::nullopt});
  menu.items.push_back({MenuItem::Kind::Separator, "", "", std::nullopt});
  menu.items.push_back({MenuItem::Kind::Item, "quit", "Quit", "Strg+_Q"});
  std::vector<std::string> chosen;
  TrayGtkMenu gtk_menu(menu, [&](const std::string& id) { chosen.push_back(id); });

  auto entries = children(GTK_WIDGET(gtk_menu.widget()));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(entries[2]));
  auto labels_of = [&](GtkWidget* entry) {
    std::vector<std::string> out;
    GtkWidget* row = gtk_bin_get_child(GTK_BIN(entry));
    for (GtkWidget* w : children(row)) {
      EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(w)));
      EXPECT_FALSE(gtk_label_get_use_underline(GTK_LABEL(w)));
      out.push_back(gtk_label_get_text(GTK_LABEL(w)));  // the text as laid out
    }
    return out;
  };
  EXPECT_EQ(labels_of(entries[0]), (std::vector<std::string>{"_Toggle <b>drawing</b> &amp;", "Ctrl+Shift+D"}));
  EXPECT_EQ(labels_of(entries[1]), (std::vector<std::string>{"Show/hide toolbar"}));
  EXPECT_EQ(labels_of(entries[3]), (std::vector<std::string>{"Quit", "Strg+_Q"}));

  gtk_menu_item_activate(GTK_MENU_ITEM(entries[3]));
  gtk_menu_item_activate(GTK_MENU_ITEM(entries[0]));
  EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "toggle"}));
}

// A desktop without any tray host: the icon is made all the same (and not seen).
TEST(TrayIcon, IsMadeWithoutATrayHost) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  fake::FakeApp app;
  TrayIconConfig config;
  config.id = "vellorin";
  config.tooltip = "Vellorin";
  config.icon_rgba = std::vector<std::uint8_t>(16 * 16 * 4, 0x80);
  config.icon_width = config.icon_height = 16;
  config.menu.items.push_back({MenuItem::Kind::Item, "quit", "Quit", std::nullopt});
  auto icon = create_tray_icon(app, config);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ((*icon)->id(), "vellorin");
  EXPECT_EQ(&(*icon)->app(), &app);
  EXPECT_TRUE((*icon)->set_menu(Menu{}));

  config.icon_width = 15;  // pixels that do not fit the size
  auto bad = create_tray_icon(app, config);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "the tray icon's image does not match its size");
}

}  // namespace
}  // namespace vellorin::shell::gtk
