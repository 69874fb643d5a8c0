#pragma once
// The tray menu drawn by the program itself (a GtkMenu), and the tray icon's image.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/gtk/gobject.hpp"
#include "shell/shell.hpp"

namespace vellorin::shell::gtk {

// A GtkMenu of the items, each text and accelerator text shown as it is (no mnemonics, no
// markup). Destroyed with the handle. `on_choose` gets the chosen item's id.
class TrayGtkMenu {
 public:
  using ChooseFn = std::function<void(const std::string& item_id)>;
  TrayGtkMenu(const Menu& menu, ChooseFn on_choose);
  ~TrayGtkMenu();
  TrayGtkMenu(const TrayGtkMenu&) = delete;
  TrayGtkMenu& operator=(const TrayGtkMenu&) = delete;

  GtkMenu* widget() const { return GTK_MENU(menu_); }
  // Opens the menu at (x, y) on the screen, at the pointer when both are 0.
  void popup_at(int x, int y);

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);
  GtkWidget* menu_;
  ChooseFn on_choose_;
};

// The icon's image checked: nothing, or RGBA rows of width x height pixels.
Status check_icon_image(const TrayIconConfig& config);

// The image as a pixbuf (nullptr without one).
GObjectPtr<GdkPixbuf> icon_pixbuf(const TrayIconConfig& config);

}  // namespace vellorin::shell::gtk
