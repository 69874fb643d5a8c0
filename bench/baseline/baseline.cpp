// The start-up, memory and bridge baseline: the least a GTK + WebKitGTK program does to show
// two related, transparent web views of pages served on a custom scheme, with a script message
// handler that replies at once. The benchmark runner compares the program with it.
//
//   vellorin_bench_baseline [--script FILE]
//
// Once the second page has loaded, the body of an async function read from FILE runs in it and
// its value is printed as one line "result <JSON>" (or "error <text>"). The program runs until
// it is ended.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Serves one HTML page and one module script from memory on the "bench" scheme, shows them in two
// undecorated, transparent windows, and answers every script message at once. main reads the
// optional script and builds a web context with its own data and cache directories. It registers
// the scheme, makes a view the size of the monitor and a 56 x 560 view related to it, and loads
// only the first. load_changed_cb carries control on from there: the first view's commit starts
// the second view's load, and the second view's first finished load runs the script, whose outcome
// script_done_cb prints. The views array, the script text and the second_loaded flag are the state
// the callbacks share.
constexpr const char* kScheme = "bench";

// Any path other than /main.js gets this page, and its module tag fetches /main.js back over the
// same scheme, so each page load makes two requests to serve_cb.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>baseline</title>
<style>html,body{margin:0;background:transparent}</style>
<script type="module" src="/main.js"></script></head>
<body></body></html>
)";

// The module only records when it ran, as the string form of performance.now() in the body's
// data-started attribute.
constexpr const char* kModule = R"(document.body.dataset.started = String(performance.now());
)";

struct View {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Slot 0 holds the main page's view and slot 1 the related one; load_changed_cb reads views[1] to
// start its load.
View views[2];
// Stays empty without --script, and then nothing runs after the second load.
std::string script_text;
// Makes the script run only on the second view's first finished load, not on any later one.
bool second_loaded = false;

// Every request is answered, whatever its path; a null path also gets the page. g_bytes_new_static
// wraps the constant strings without copying them, and the local references are dropped only after
// the request has been finished with the response.
void serve_cb(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const bool module = path != nullptr && std::strcmp(path, "/main.js") == 0;
  const char* body = module ? kModule : kPage;
  GBytes* bytes = g_bytes_new_static(body, std::strlen(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, module ? "text/javascript" : "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The bare reply: the same value for every message, at once.
gboolean message_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "null");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The SOURCE operator writes fully transparent pixels instead of blending, so the RGBA visual
// shows through; returning FALSE lets the web view draw over them.
gboolean draw_cb(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

// Prints exactly one line for each script run: a null value means failure, reported with the
// error's text or "failed"; otherwise the value becomes compact JSON (indent 0), or "null" if it
// has none. The flush lets a runner reading the pipe see the line at once.
void script_done_cb(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::printf("error %s\n", error != nullptr ? error->message : "failed");
  } else {
    char* json = jsc_value_to_json(value, 0);
    std::printf("result %s\n", json != nullptr ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  if (error != nullptr) g_error_free(error);
  std::fflush(stdout);
}

// index is the view's slot in views, passed as a pointer when the handler was connected.
void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer index) {
  // As in the program: the related page loads once the first has committed.
  if (GPOINTER_TO_INT(index) == 0 && event == WEBKIT_LOAD_COMMITTED && views[1].view != nullptr &&
      webkit_web_view_get_uri(views[1].view) == nullptr) {
    // The URI test in the condition makes this happen only while the second view has none, so
    // later commits of the first view do not reload it.
    webkit_web_view_load_uri(views[1].view, "bench://localhost/toolbar.html");
  }
  if (GPOINTER_TO_INT(index) == 1 && event == WEBKIT_LOAD_FINISHED && !second_loaded) {
    second_loaded = true;
    if (!script_text.empty()) {
      // The length -1 marks the text as NUL-terminated; no arguments, world or cancellable are
      // given, so the function body runs with no parameters.
      webkit_web_view_call_async_javascript_function(view, script_text.c_str(), -1, nullptr, nullptr, nullptr,
                                                     nullptr, script_done_cb, nullptr);
    }
  }
}

// With a related view the new view is made from it and context is not used; only the first view is
// given the context. Each view gets its own content manager with a "bench" handler that replies;
// the view keeps the manager, so the local reference is dropped. The returned struct holds
// pointers whose widgets GTK owns.
View make_view(WebKitWebContext* context, WebKitWebView* related, int index, int width, int height) {
  View v;
  v.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(v.window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(v.window), width, height);
  // Without an RGBA visual the window keeps the default visual and its cleared pixels are not
  // transparent.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(v.window)))
    gtk_widget_set_visual(v.window, visual);
  gtk_widget_set_app_paintable(v.window, TRUE);
  g_signal_connect(v.window, "draw", G_CALLBACK(draw_cb), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(message_cb), nullptr);
  GObject* view = related != nullptr
                      ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                              content, nullptr))
                      : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, nullptr));
  g_object_unref(content);
  v.view = WEBKIT_WEB_VIEW(view);
  // A fully transparent view background lets the window's cleared pixels show through the page's
  // transparent body.
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(v.view, &clear);
  g_signal_connect(v.view, "load-changed", G_CALLBACK(load_changed_cb), GINT_TO_POINTER(index));
  gtk_container_add(GTK_CONTAINER(v.window), GTK_WIDGET(v.view));
  gtk_widget_show_all(v.window);
  return v;
}

}  // namespace

// --script is taken only when a value follows it, and a later one replaces an earlier one; an
// unreadable file ends the program with status 2 before GTK starts.
int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--script") == 0) {
      gchar* text = nullptr;
      if (!g_file_get_contents(argv[i + 1], &text, nullptr, nullptr)) {
        std::fprintf(stderr, "cannot read %s\n", argv[i + 1]);
        return 2;
      }
      script_text = text;
      g_free(text);
    }
  }
  gtk_init(&argc, &argv);

  // Directories named for this program, apart from any other program's stored data.
  gchar* data = g_build_filename(g_get_user_data_dir(), "vellorin-bench-baseline", nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), "vellorin-bench-baseline", nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  g_free(data);
  g_free(cache);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_cb, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure and CORS-enabled makes its pages secure contexts and lets the module
  // request, which is made in CORS mode, be answered.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  // Used as it stands when no monitor is found.
  GdkRectangle screen{0, 0, 1280, 1024};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &screen);
  views[0] = make_view(context, nullptr, 0, screen.width, screen.height);
  views[1] = make_view(context, views[0].view, 1, 56, 560);
  // Only this load starts here; the second view's load follows from load_changed_cb.
  webkit_web_view_load_uri(views[0].view, "bench://localhost/index.html");

  gtk_main();
  return 0;
}
