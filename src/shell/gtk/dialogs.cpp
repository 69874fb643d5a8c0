// The save-file dialog of the gtk backend.

#include <cctype>
#include <future>

#include "shell/gtk/app.hpp"

namespace vellorin::shell::gtk {
namespace {

// "*.png" that also matches "*.PNG": GTK's patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
  std::string out = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      out.push_back('[');
      out.push_back(static_cast<char>(std::tolower(c)));
      out.push_back(static_cast<char>(std::toupper(c)));
      out.push_back(']');
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Not part of a plain extension.
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The program's window that a dialog is made transient for: its shown window that the window
// manager stacks highest (the toolbar, above the overlay). A dialog transient for no window is
// stacked among the program's windows as each window manager likes: openbox and xfwm4 keep a
// window that is itself transient (the toolbar, for the overlay) above it, and the toolbar may
// be back in the always-on-top layer (raised when the overlay's page lets the mouse through
// again) while the dialog is open. A transient dialog lies above its parent, in the parent's
// layer, and has the focus, under every window manager.
GtkWindow* dialog_parent(ShellApp& app) {
  std::vector<ShellWindow*> shown;
  std::vector<std::uint64_t> ids;
  for (const auto& w : app.windows()) {
    if (!w->alive() || !gtk_widget_get_visible(GTK_WIDGET(w->gtk_window()))) continue;
    shown.push_back(w.get());
    ids.push_back(w->native_handle().value_or(0));
  }
  if (shown.empty()) return nullptr;
  if (auto top = app.window_system().stacked_highest(ids)) {
    return shown[*top]->gtk_window();
  }
  // The window manager does not say: one that is transient for another lies above that one.
  for (ShellWindow* w : shown) {
    GtkWindow* parent = gtk_window_get_transient_for(w->gtk_window());
    for (ShellWindow* other : shown) {
      if (other != w && other->gtk_window() == parent) return w->gtk_window();
    }
  }
  return shown.back()->gtk_window();
}

// The dialog takes the keyboard focus once the window manager has put it on the screen, asked
// for as the user's own choice with the X server's time of that moment. GTK maps it with the
// time of the program's last input event, the press that started the screenshot; the program
// may have activated a window of its own since (the overlay gives the focus back when drawing
// mode ends), and mutter and metacity then leave a window that comes with an older time
// unfocused.
gboolean focus_dialog_cb(GtkWidget* widget, GdkEvent*, gpointer system) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&focus_dialog_cb), system);
  static_cast<WindowSystem*>(system)->activate(GTK_WINDOW(widget));
  return FALSE;
}

void focus_when_mapped(ShellApp& app, GtkWindow* parent) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* l = toplevels; l != nullptr && dialog == nullptr; l = l->next) {
    auto* w = static_cast<GtkWindow*>(l->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(w) && gtk_widget_get_visible(GTK_WIDGET(w)) &&
        gtk_window_get_transient_for(w) == parent) {
      dialog = GTK_WIDGET(w);
    }
  }
  g_list_free(toplevels);
  if (dialog == nullptr) return;  // a dialog of the desktop's own (a portal), or none
  g_signal_connect(dialog, "map-event", G_CALLBACK(focus_dialog_cb), &app.window_system());
}

struct SaveJob {
  std::promise<std::optional<SaveLocation>> result;
  GtkFileChooserNative* dialog = nullptr;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<SaveJob*>(data);
  std::optional<SaveLocation> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      if (gchar* path = g_file_get_path(file)) {
        chosen = SaveLocation{true, path};
        g_free(path);
      } else if (gchar* uri = g_file_get_uri(file)) {
        chosen = SaveLocation{false, uri};
        g_free(uri);
      }
      g_object_unref(file);
    }
  }
  job->result.set_value(std::move(chosen));
  g_signal_handlers_disconnect_by_data(dialog, job);
  g_object_unref(job->dialog);
  delete job;
}

class GtkDialogs final : public DialogService {
 public:
  explicit GtkDialogs(ShellApp& app) : app_(app) {}

  std::optional<SaveLocation> blocking_save_file(const SaveDialogOptions& options) override {
    // The dialog runs on the main thread; waiting there would never end.
    if (on_main_thread()) return std::nullopt;
    auto* job = new SaveJob();
    auto answer = job->result.get_future();
    post_to_main([this, job, options] {
      GtkWindow* parent = dialog_parent(app_);
      GtkFileChooserNative* dialog =
          gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
      job->dialog = dialog;
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!options.extensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, options.filter_name.c_str());
        for (const auto& ext : options.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
      }
      if (options.start_dir && !options.start_dir->empty()) {
        gtk_file_chooser_set_current_folder(chooser, options.start_dir->c_str());
      }
      if (!options.file_name.empty()) gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
      g_signal_connect(dialog, "response", G_CALLBACK(on_response), job);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
      focus_when_mapped(app_, parent);
    });
    return answer.get();
  }

 private:
  ShellApp& app_;
};

}  // namespace

std::unique_ptr<DialogService> make_dialog_service(ShellApp& app) { return std::make_unique<GtkDialogs>(app); }

}  // namespace vellorin::shell::gtk
