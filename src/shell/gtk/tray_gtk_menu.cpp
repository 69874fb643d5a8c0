/*
 * Builds the program-drawn GtkMenu for the tray and turns the config's RGBA buffer into a pixbuf.
 * Each item's id is stored on its GtkMenuItem and handed to the ChooseFn from the activate
 * handler. The TrayGtkMenu owns the menu through a sunk reference and destroys it in its
 * destructor, after disconnecting every handler that points to it. check_icon_image is the size
 * check that icon_pixbuf also relies on before building the pixbuf.
 */
#include "shell/gtk/tray_gtk_menu.hpp"

#include <cstring>
#include <limits>

namespace vellorin::shell::gtk {
namespace {

constexpr const char* kItemIdKey = "vellorin-tray-item";

GtkWidget* plain_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(nullptr);
  // Text is set literally, so characters such as "_" or "<" show as written.
  gtk_label_set_text(GTK_LABEL(label), text.c_str());  // neither markup nor mnemonics
  gtk_label_set_use_markup(GTK_LABEL(label), FALSE);
  gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
  return label;
}

}  // namespace

TrayGtkMenu::TrayGtkMenu(const Menu& menu, ChooseFn on_choose) : on_choose_(std::move(on_choose)) {
  menu_ = gtk_menu_new();
  // The sink makes this object the owner of the new menu; the destructor drops that reference.
  g_object_ref_sink(menu_);
  for (const auto& item : menu.items) {
    GtkWidget* entry = nullptr;
    if (item.kind == MenuItem::Kind::Separator) {
      entry = gtk_separator_menu_item_new();
    } else {
      entry = gtk_menu_item_new();
      // Each row has the text on the left and the accelerator text on the right, at least 24
      // pixels apart.
      GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
      GtkWidget* text = plain_label(item.text);
      gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
      gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
      if (item.accelerator) {
        GtkWidget* accel = plain_label(*item.accelerator);
        gtk_label_set_xalign(GTK_LABEL(accel), 1.0f);
        // The accelerator label gets the "accelerator" and dim-label style classes.
        gtk_style_context_add_class(gtk_widget_get_style_context(accel), "accelerator");
        gtk_style_context_add_class(gtk_widget_get_style_context(accel), GTK_STYLE_CLASS_DIM_LABEL);
        gtk_box_pack_end(GTK_BOX(row), accel, FALSE, FALSE, 0);
      }
      gtk_container_add(GTK_CONTAINER(entry), row);
      // A copy of the item id lives on the widget and is freed with it; on_activate reads it back.
      g_object_set_data_full(G_OBJECT(entry), kItemIdKey, g_strdup(item.id.c_str()), g_free);
      // Separators get no handler, so only items can be chosen.
      g_signal_connect(entry, "activate", G_CALLBACK(&TrayGtkMenu::on_activate), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
  }
  // Without show_all, the entries would stay hidden when the menu pops up.
  gtk_widget_show_all(menu_);
}

TrayGtkMenu::~TrayGtkMenu() {
  // Disconnect first: destroying a menu that is open must not call back into us.
  g_signal_handlers_disconnect_matched(menu_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
  for (GList* c = children; c != nullptr; c = c->next)
    g_signal_handlers_disconnect_matched(c->data, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  g_list_free(children);
  gtk_widget_destroy(menu_);
  // Drops the reference taken by g_object_ref_sink in the constructor.
  g_object_unref(menu_);
}

void TrayGtkMenu::popup_at(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* root = gdk_get_default_root_window();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  // The menu is not shown when there is no root window or no pointer.
  if (root == nullptr || pointer == nullptr) return;
  // (0, 0) stands for the pointer's current position.
  if (x == 0 && y == 0) gdk_device_get_position(pointer, nullptr, &x, &y);
  // The request comes from the tray host, not from an event of ours: a press at that point
  // stands in for it, so that the menu can take the pointer.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // The event holds its own reference to the window, which gdk_event_free releases.
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.time = gtk_get_current_event_time();
  trigger->button.button = 3;
  trigger->button.x = trigger->button.x_root = x;
  trigger->button.y = trigger->button.y_root = y;
  gdk_event_set_device(trigger, pointer);
  // A 1x1 rectangle at the point, anchored top-left to top-left, puts the menu's corner at (x, y).
  const GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu_), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
}

void TrayGtkMenu::on_activate(GtkMenuItem* item, gpointer self) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  // An entry without a stored id reports nothing.
  if (id == nullptr) return;
  // Copies: the handler may replace this menu.
  std::string item_id = id;
  ChooseFn choose = static_cast<TrayGtkMenu*>(self)->on_choose_;
  if (choose) choose(item_id);
}

Status check_icon_image(const TrayIconConfig& config) {
  if (!config.icon_rgba) return {};
  const std::uint64_t w = config.icon_width, h = config.icon_height;
  // Sizes are widened to 64 bits so that width * height * 4 cannot overflow; a 16 x 16 image must
  // have exactly 1024 bytes.
  if (w == 0 || h == 0 || w > 4096 || h > 4096 || config.icon_rgba->size() != w * h * 4)
    return fail("the tray icon's image does not match its size");
  return {};
}

GObjectPtr<GdkPixbuf> icon_pixbuf(const TrayIconConfig& config) {
  // The image is checked again so that the casts to int and the row stride below stay in range.
  if (!config.icon_rgba || !check_icon_image(config)) return nullptr;
  const int w = static_cast<int>(config.icon_width), h = static_cast<int>(config.icon_height);
  GBytes* bytes = g_bytes_new(config.icon_rgba->data(), config.icon_rgba->size());
  // The pixbuf is RGB with alpha, 8 bits a channel, in rows of w * 4 bytes with no padding.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, w, h, w * 4);
  // The pixbuf keeps its own reference to the bytes.
  g_bytes_unref(bytes);
  return adopt(pixbuf);
}

}  // namespace vellorin::shell::gtk
