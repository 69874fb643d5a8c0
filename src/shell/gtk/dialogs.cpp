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
  std::optional<SaveLocation> blocking_save_file(const SaveDialogOptions& options) override {
    // The dialog runs on the main thread; waiting there would never end.
    if (on_main_thread()) return std::nullopt;
    auto* job = new SaveJob();
    auto answer = job->result.get_future();
    post_to_main([job, options] {
      GtkFileChooserNative* dialog =
          gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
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
    });
    return answer.get();
  }
};

}  // namespace

std::unique_ptr<DialogService> make_dialog_service() { return std::make_unique<GtkDialogs>(); }

}  // namespace vellorin::shell::gtk
