// The gtk backend's application: start-up, the pages' origin, plugins, the loop and exit.

#include "shell/gtk/app.hpp"
#include "shell/gtk/held_bytes.hpp"

#include <libsoup/soup.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/gtk/local_socket.hpp"
#include "shell/gtk/text.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/wayland/choice.hpp"
#include "shell/wayland/layer.hpp"

namespace vellorin::shell::gtk {
namespace {

using nlohmann::json;

// Ends the process now with `code`: output flushed, no static destructors (worker threads
// may still be running), the web processes follow when their connection closes.
[[noreturn]] void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(code);
}

// The engine ends the program itself, with a fatal error of its own (a SIGTRAP), when a process
// that it starts dies before it has told the engine who it is: killed for want of memory as it
// starts, say. The crash reload never gets its turn then, so the program ends as for a web
// process that keeps crashing: with its own line and code 1. Every other message goes on as
// GLib would write it.
constexpr std::string_view kDiedAtStart = "readPIDFromPeer";

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer data) {
  if ((level & G_LOG_LEVEL_ERROR) != 0) {
    for (gsize i = 0; i < n_fields; ++i) {
      if (g_strcmp0(fields[i].key, "MESSAGE") != 0 || fields[i].value == nullptr) continue;
      const auto* text = static_cast<const char*>(fields[i].value);
      const std::string_view message(text, fields[i].length < 0 ? std::strlen(text) : std::size_t(fields[i].length));
      if (message.starts_with(kDiedAtStart)) {
        std::cerr << "vellorin: the pages cannot be brought back: a web process ended as it started\n";
        end_process(1);
      }
    }
  }
  return g_log_writer_default(level, fields, n_fields, data);
}

std::string data_directory(const char* base) {
  GCharPtr dir(g_build_filename(base, "vellorin", nullptr));
  g_mkdir_with_parents(dir.get(), 0700);
  return dir.get();
}

// Where the web process finds the program's extension: beside the program as it is built, then
// where it is installed, seen from the program's folder (an install under any prefix) and at
// the prefix the build was configured for. None: the pages fetch bytes answers instead
// (held_bytes.hpp).
std::optional<std::string> page_extension_directory(bool test_hook) {
  if (test_hook) {
    if (const char* off = std::getenv("VELLORIN_TEST_NO_PAGE_EXTENSION"); off != nullptr && *off != '\0') {
      return std::nullopt;
    }
  }
  constexpr const char* kModule = "libvellorin-page.so";
  std::vector<std::string> candidates;
  if (GCharPtr exe{g_file_read_link("/proc/self/exe", nullptr)}) {
    GCharPtr dir(g_path_get_dirname(exe.get()));
    candidates.emplace_back(GCharPtr(g_build_filename(dir.get(), "web-process", nullptr)).get());
    candidates.emplace_back(GCharPtr(g_build_filename(dir.get(), VELLORIN_PAGE_EXTENSION_FROM_BINDIR, nullptr)).get());
  }
  candidates.emplace_back(VELLORIN_PAGE_EXTENSION_DIR);
  for (const std::string& dir : candidates) {
    GCharPtr module(g_build_filename(dir.c_str(), kModule, nullptr));
    if (g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) return dir;
  }
  return std::nullopt;
}

// The single-instance name: VELLORIN_INSTANCE_NAME as it is, else one per user and X display.
// With the test hook on, VELLORIN_TEST_INSTANCE_PREFIX puts a prefix of the test's own before
// the latter, so that a test can start the program under its display's name without meeting
// any other copy on the machine.
std::string instance_name(const std::string& identifier) {
  const char* override_name = std::getenv("VELLORIN_INSTANCE_NAME");
  if (override_name != nullptr && *override_name != '\0') return override_name;
  std::string name = SingleInstance::default_name(identifier, std::getenv("DISPLAY"));
  const char* hook = std::getenv("VELLORIN_TEST_HOOK");
  const char* prefix = std::getenv("VELLORIN_TEST_INSTANCE_PREFIX");
  if (hook != nullptr && *hook != '\0' && prefix != nullptr) name = prefix + name;
  return name;
}

void scheme_request_cb(WebKitURISchemeRequest* request, gpointer app) {
  static_cast<ShellApp*>(app)->serve(request);
}

void refuse_download_cb(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

template <class Body>
void delete_body(gpointer body) {
  delete static_cast<Body*>(body);
}

// What the pages may load and run: only what the program serves itself, no script made from
// text. The pages hold a bridge to the host, so nothing from elsewhere may run in them or
// receive what they hold. (Images also as data: addresses: the overlay's cursors are SVG
// pictures written into the page's style.)
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Answers the request with the body (taken over) and, when given, its content type and the
// content security policy of the pages.
template <class Body>
void finish_with_body(WebKitURISchemeRequest* request, Body&& content, const std::string& content_type,
                      const char* policy = nullptr) {
  using Held = std::remove_cvref_t<Body>;
  auto* body = new Held(std::forward<Body>(content));
  const gsize length = body->size();
  GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), length, delete_body<Held>, body));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string origin(kOrigin);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  if (!content_type.empty()) soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (policy != nullptr) soup_message_headers_append(headers, "Content-Security-Policy", policy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The engine paints the pages' layers on the CPU, as it paints their canvases. Painted through
// GL, each of its painting threads holds a GL context of its own; where GL is the software
// rasteriser (no GPU, a virtual X server) those held about 120 MB of an idle program's 350,
// and drawing gave more and longer frame gaps. The web process reads the variable from the
// environment it inherits, so it is set before anything starts a thread or that process; a
// value the user set is kept.
void paint_pages_on_cpu() { g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE); }

// The engine opens the pages to other processes when its variables ask it to: a remote
// inspector on a TCP port (WEBKIT_INSPECTOR_SERVER; WEBKIT_INSPECTOR_HTTP_SERVER also serves a
// list of the pages and the inspector over HTTP), or on a pipe where an engine has that. Any
// local user can connect to the port, without a password, run script in a page and so call the
// bridge. Without the test hook they are removed before the engine reads them (as its first
// object is made) and before a web process inherits the environment.
constexpr const char* kInspectorVariables[] = {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER",
                                               "WEBKIT_INSPECTOR_PIPE"};

void close_inspector_doors(bool test_hook) {
  if (test_hook) return;
  for (const char* name : kInspectorVariables) g_unsetenv(name);
}

// The engine reserves a large part of the address space as it starts in each of its processes
// (about 5.6 GiB here, 5.3 GiB of it writable; a web process holds 5.4 GiB once its page has
// loaded) and aborts without a word when it cannot. Below this limit of the address space
// (ulimit -v) or of the writable part (ulimit -d) the program says so and ends.
constexpr rlim_t kLeastAddressSpace = rlim_t{6} << 30;

void check_address_space() {
  constexpr std::pair<int, const char*> kLimits[] = {{RLIMIT_AS, "address space limit (ulimit -v)"},
                                                     {RLIMIT_DATA, "data size limit (ulimit -d)"}};
  for (const auto& [resource, name] : kLimits) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
    if (limit.rlim_cur >= kLeastAddressSpace) continue;
    std::cerr << "vellorin: the " << name << " of " << (limit.rlim_cur >> 20)
              << " MiB is too small: the web engine needs at least " << (kLeastAddressSpace >> 20) << " MiB\n";
    end_process(1);
  }
}

// Ends the program when the connection to the X server breaks: GDK's own handler ends it with
// code 1 and says nothing.
[[noreturn]] void display_lost(const char* display_name) {
  std::cerr << "vellorin: the display " << (display_name != nullptr ? display_name : "") << " went away\n";
  end_process(1);
}

}  // namespace

ShellApp::ShellApp(AppSpec spec, Context context)
    : spec_(std::move(spec)),
      context_(std::move(context)) {}

ShellApp::~ShellApp() {
  if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, this);
  if (reload_timer_ != 0) g_source_remove(reload_timer_);
  stop_waiting_for_lead();
  test_hook_.reset();
  windows_.clear();
}

// ---- start-up ----

Status ShellApp::run() {
  mark_main_thread();
  g_log_set_writer_func(write_log, nullptr, nullptr);
  const char* hook = std::getenv("VELLORIN_TEST_HOOK");
  test_hook_enabled_ = hook != nullptr && *hook != '\0';
  paint_pages_on_cpu();
  close_inspector_doors(test_hook_enabled_);

  // The single-instance check comes first: a second start hands over and ends before it
  // opens anything of its own.
  for (const auto& plugin : spec_.plugins) {
    if (const auto* single = std::get_if<SingleInstancePlugin>(&plugin)) {
      std::string name = instance_name(context_.identifier);
      SingleInstance::Role role = SingleInstance::Role::Alone;
      std::string note;
      single_instance_ =
          SingleInstance::claim(name, SingleInstance::own_args(), SingleInstance::own_cwd(), role, note);
      if (role == SingleInstance::Role::Secondary) end_process(0);
      if (role == SingleInstance::Role::Unanswered) {
        std::cerr << "vellorin: " << note << '\n';
        end_process(1);
      }
      if (role == SingleInstance::Role::Alone && !note.empty()) std::cerr << note << '\n';
      if (single_instance_) {
        auto handler = single->on_second_instance;
        single_instance_->start([this, handler](std::vector<std::string> args, std::string cwd) {
          if (!handler) return;
          try {
            handler(*this, args, cwd);
          } catch (...) {
          }
        });
      }
    }
  }

  check_address_space();
  // The window system: natively on a Wayland compositor that offers layer surfaces, else X11
  // (in a Wayland session through XWayland). An override that cannot be met stops the start.
  const auto& chosen = wayland::window_system();
  if (!chosen) return fail(chosen.error());
  on_wayland_ = *chosen == wayland::WindowSystem::Wayland;
  // The chosen backend, for the toolkit and for the page engine's processes alike.
  g_setenv("GDK_BACKEND", on_wayland_ ? "wayland" : "x11", TRUE);
  gdk_set_allowed_backends(on_wayland_ ? "wayland" : "x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  auto system = make_window_system(gdk_display_get_default(), display_lost);
  if (!system) return fail(system.error());
  system_ = std::move(*system);
  if (on_wayland_) std::cerr << wayland::wayland_notice(wayland::layer_protocol()) << '\n';
  g_set_prgname("vellorin");
  if (!context_.product_name.empty()) g_set_application_name(context_.product_name.c_str());

  install_plugins();
  watch_compositing();
  watch_monitors();
  for (auto& make_state : spec_.state) make_state(managed());

  make_web_context();
  create_windows();
  if (test_hook_enabled_) start_test_hook();

  // The setup hook runs on the main thread once the loop runs.
  GSource* setup = g_idle_source_new();
  g_source_set_priority(setup, G_PRIORITY_HIGH);
  g_source_set_callback(
      setup,
      [](gpointer self) -> gboolean {
        static_cast<ShellApp*>(self)->run_setup();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(setup, nullptr);
  g_source_unref(setup);

  gtk_main();
  return {};
}

void ShellApp::install_plugins() {
  for (const auto& plugin : spec_.plugins) {
    if (const auto* shortcuts = std::get_if<GlobalShortcutPlugin>(&plugin)) {
      if (shortcuts_) continue;
      auto handler = shortcuts->handler;
      shortcuts_ = &system_->shortcuts([this, handler](const Shortcut& s, ShortcutState state) {
        if (!handler) return;
        try {
          handler(*this, s, state);
        } catch (...) {
        }
      });
    } else if (std::holds_alternative<DialogPlugin>(plugin)) {
      if (!dialogs_) dialogs_ = make_dialog_service(*this);
    }
  }
}

void ShellApp::run_setup() {
  if (!spec_.setup) return;
  Status result = fail("setup hook failed");
  try {
    result = spec_.setup(*this);
  } catch (const std::exception& e) {
    result = fail(e.what());
  } catch (...) {
  }
  if (!result) {
    std::cerr << "error while running the setup hook: " << result.error() << '\n';
    end_process(1);
  }
}

namespace {

// Sets the engine's features by their identifiers; one this engine does not have is skipped.
void enable_features(WebKitSettings* s, std::initializer_list<std::pair<std::string_view, bool>> wanted) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* f = webkit_feature_list_get(all, i);
    const char* id = webkit_feature_get_identifier(f);
    for (const auto& [name, on] : wanted) {
      if (id != nullptr && name == id) webkit_settings_set_feature_enabled(s, f, on ? TRUE : FALSE);
    }
  }
  webkit_feature_list_unref(all);
}

}  // namespace

void ShellApp::make_web_context() {
  std::string data = data_directory(g_get_user_data_dir());
  std::string cache = data_directory(g_get_user_cache_dir());
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                       cache.c_str(), nullptr));
  web_context_ = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitWebContext* ctx = web_context_.get();
  if (auto extension = page_extension_directory(test_hook_enabled_)) {
    webkit_web_context_set_web_extensions_directory(ctx, extension->c_str());
  }
  // The web-browser model keeps a memory cache: a script fetched for a page's modulepreload link
  // then also serves the page's import of it. The document-viewer model has none, and every
  // module of a page was fetched and decoded two or three times at start.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), scheme_request_cb, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  g_signal_connect(ctx, "download-started", G_CALLBACK(refuse_download_cb), nullptr);

  settings_ = adopt(webkit_settings_new());
  WebKitSettings* s = settings_.get();
  webkit_settings_set_enable_javascript(s, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, test_hook_enabled_ ? TRUE : FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(s, test_hook_enabled_ ? TRUE : FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  // Steady frames also where GL is the software rasteriser (no GPU, a virtual X server): the
  // canvases are painted on the CPU (on the rasteriser they were four times slower to paint and
  // held twice the memory). The pages keep the accelerated compositing and its shared buffers:
  // the paths without them leave erased ink showing on a transparent window. The compositor
  // redraws only what changed in a frame: redrawing the whole full-screen overlay on every
  // frame kept the software rasteriser's threads at most of a core while drawing. What it hands
  // over is transparent but for what it redrew, so a transparent window keeps its picture
  // itself and takes only the redrawn pixels into it (ShellWindow::draw_view).
  enable_features(s, {{"CanvasUsesAcceleratedDrawing", false}, {"UseDamagingInformationForCompositing", true}});
}

// Only the lead window's view (see below) is shown at once; the others are shown when their
// pages start to load. A shown view has a page of its own in the web process from the start:
// the overlay's, as large as the screen and with nothing in it yet, kept that process's
// compositor making and clearing screen-sized buffers (a processor's worth) for as long as the
// lead page started (bench/README.md). Until its view shows, a window shows its own transparent
// background. The lead's view is shown with its window made: shown later, GTK no longer let the
// toolbar's window shrink below the height of its page (tests/e2e/test_toolbar_window.py).
void ShellApp::create_windows() {
  WebKitWebView* first = nullptr;
  bool lead_named = false;
  for (const auto& def : context_.windows) lead_named = lead_named || (def.create && def.label == context_.first_page);
  for (const auto& def : context_.windows) {
    if (!def.create) continue;
    if (window_of(def.label) != nullptr) continue;  // labels are unique
    const bool lead = lead_named ? def.label == context_.first_page : windows_.empty();
    auto window = std::make_unique<ShellWindow>(*this, def, web_context_.get(), settings_.get(), first,
                                                context_.default_window_icon, lead);
    if (first == nullptr) first = window->view();
    windows_.push_back(std::move(window));
  }
  load_first_page();
}

ShellWindow* ShellApp::lead_window() const {
  for (const auto& w : windows_) {
    if (w->label() == context_.first_page) return w.get();
  }
  return windows_.empty() ? nullptr : windows_.front().get();
}

// The views share one web process and its one thread: pages that load together wait for each
// other, and navigating all of them while that process is still starting sometimes leaves one
// page committed and never finished (an empty, dead view). So the lead page (what the user sees
// of a start) loads alone, and the others once it has started: its window shown (the lead page
// shows it as the last step of its start-up, which runs after its load has finished), its load
// failed, or kLeadShowWait after it loaded without showing its window.
namespace {
constexpr guint kLeadShowWait = 1500;  // ms
}  // namespace

void ShellApp::load_first_page() {
  ShellWindow* lead = lead_window();
  stop_waiting_for_lead();
  lead_ = {};
  others_loading_ = false;
  if (lead != nullptr && lead->page_wanted()) {
    lead->load_page();
  } else {
    lead_.failed = true;
    load_other_pages();
  }
}

void ShellApp::page_loaded(ShellWindow& window, bool failed) {
  if (&window != lead_window()) return;
  (failed ? lead_.failed : lead_.loaded) = true;
  if (!failed && lead_wait_timer_ == 0 && !others_loading_) {
    lead_wait_timer_ = g_timeout_add(
        kLeadShowWait,
        [](gpointer data) -> gboolean {
          auto* app = static_cast<ShellApp*>(data);
          app->lead_wait_timer_ = 0;
          app->lead_.waited = true;
          app->load_other_pages();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  load_other_pages();
}

// The window is mapped inside the command that shows it: the others load once that command
// has answered and the loop is idle.
void ShellApp::window_shown(ShellWindow& window) {
  if (&window != lead_window() || others_loading_ || others_idle_ != 0) return;
  others_idle_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* app = static_cast<ShellApp*>(data);
        app->others_idle_ = 0;
        app->load_other_pages();
        return G_SOURCE_REMOVE;
      },
      this);
}

void ShellApp::stop_waiting_for_lead() {
  if (lead_wait_timer_ != 0) g_source_remove(lead_wait_timer_);
  if (others_idle_ != 0) g_source_remove(others_idle_);
  lead_wait_timer_ = others_idle_ = 0;
}

void ShellApp::load_other_pages() {
  ShellWindow* lead = lead_window();
  if (others_loading_ || lead == nullptr) return;
  auto shown = lead->is_visible();
  const bool started = lead_.failed || (lead_.loaded && (lead_.waited || (shown && *shown)));
  if (!started) return;
  stop_waiting_for_lead();
  others_loading_ = true;
  for (const auto& w : windows_) {
    if (w.get() != lead && w->page_wanted()) w->load_page();
  }
}

void ShellApp::reload_pages_soon() {
  if (reload_timer_ != 0 || windows_.empty()) return;  // both views report the one process
  reload_timer_ = g_timeout_add(
      static_cast<guint>(CrashBudget::kPause.count()),
      [](gpointer data) -> gboolean {
        auto* app = static_cast<ShellApp*>(data);
        app->reload_timer_ = 0;
        app->load_first_page();
        return G_SOURCE_REMOVE;
      },
      this);
}

// ---- the pages' origin ----

void ShellApp::serve(WebKitURISchemeRequest* request) {
  const char* uri_text = webkit_uri_scheme_request_get_uri(request);
  std::string_view uri = uri_text != nullptr ? uri_text : "";
  // The address without the origin; an address of another origin asks for nothing.
  std::string path;
  if (is_local_uri(uri)) path = std::string(uri.substr(kOrigin.size()));
  if (path.starts_with(kHeldBytesPath)) {
    auto held = held_answers().take(path);
    if (held) {
      finish_with_body(request, std::move(*held), "application/octet-stream");
    } else {
      finish_not_found(request);
    }
    return;
  }
  std::optional<PageResponse> page;
  if (context_.pages) {
    try {
      page = context_.pages->serve(path);
    } catch (...) {
      page.reset();
    }
  }
  if (!page) {
    finish_not_found(request);
    return;
  }
  finish_with_body(request, std::move(page->body), page->content_type, kPagePolicy);
}

// ---- crashes ----

std::chrono::milliseconds ShellApp::crash_renewal() const {
  if (test_hook_enabled_) {
    if (const char* text = std::getenv("VELLORIN_TEST_CRASH_RENEWAL_MS"); text != nullptr && *text != '\0') {
      char* end = nullptr;
      const long long ms = std::strtoll(text, &end, 10);
      if (*end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
    }
  }
  return CrashBudget::kDefaultRenewal;
}

void ShellApp::end_with_error(const std::string& message) {
  std::cerr << "vellorin: " << message << '\n';
  end_process(1);
}

// ---- the application handle ----

ShellWindow* ShellApp::window_of(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label() == label && w->alive()) return w.get();
  }
  return nullptr;
}

Window* ShellApp::get_window(std::string_view label) { return window_of(label); }

void ShellApp::exit(int code) {
  // From the loop, after the caller's own work: the handler that asked finishes first.
  post_to_main([code] { end_process(code); });
}

Status ShellApp::run_on_main_thread(std::function<void()> task) {
  if (!task) return fail("no task");
  post_to_main(std::move(task));
  return {};
}

void ShellApp::spawn_task(std::function<void()> task) {
  if (task) tasks_.spawn(std::move(task));
}

Result<PhysicalPosition> ShellApp::cursor_position() {
  return call_on_main([this]() -> Result<PhysicalPosition> {
    auto p = system_->pointer_position();
    if (!p) return fail("the pointer position is not available");
    return *p;
  });
}

// GDK watches the compositing manager's selection (_NET_WM_CM_S<n>) and says when its owner
// comes or goes; a manager replacing another is no change.
bool ShellApp::compositing() {
  return call_on_main([this] { return composited_; });
}

void ShellApp::on_compositing_changed(std::function<void(App&, bool)> handler) {
  call_on_main([this, &handler] { compositing_handler_ = std::move(handler); });
}

void ShellApp::watch_compositing() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;
  composited_ = gdk_screen_is_composited(screen) != FALSE;
  g_signal_connect_swapped(screen, "composited-changed", G_CALLBACK(+[](gpointer self) {
                             static_cast<ShellApp*>(self)->composited_changed();
                           }),
                           this);
}

void ShellApp::composited_changed() {
  GdkScreen* screen = gdk_screen_get_default();
  const bool now = screen != nullptr && gdk_screen_is_composited(screen) != FALSE;
  if (now == composited_) return;
  composited_ = now;
  for (const auto& w : windows_) w->compositing_changed(now);
  if (!compositing_handler_) return;
  auto handler = compositing_handler_;  // the handler may replace itself
  try {
    handler(*this, now);
  } catch (...) {
  }
}

void ShellApp::on_monitors_changed(std::function<void(App&)> handler) {
  call_on_main([this, &handler] { monitors_handler_ = std::move(handler); });
}

// GDK reads RandR's monitors again on each of the server's screen changes and says so when they
// differ. The windows and the handler hear of it at once, before the events that follow it. A
// window manager that keeps windows on the screen moves them in answer to the same change, and
// the X server may have that move already: while the handler runs, each window answers where
// its configure events last put it, which is where it was before the change.
// A new text scale changes how large the pages' pixels are on the screen, as a new monitor would.
void ShellApp::watch_monitors() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;
  auto changed = +[](gpointer self) { static_cast<ShellApp*>(self)->monitors_changed(); };
  g_signal_connect_swapped(screen, "monitors-changed", G_CALLBACK(changed), this);
  g_signal_connect_swapped(screen, "notify::resolution", G_CALLBACK(changed), this);
}

void ShellApp::monitors_changed() {
  for (const auto& w : windows_) w->monitors_changed();
  if (!monitors_handler_) return;
  auto handler = monitors_handler_;  // the handler may replace itself
  for (const auto& w : windows_) w->answer_place_as_heard(true);
  try {
    handler(*this);
  } catch (...) {
  }
  for (const auto& w : windows_) w->answer_place_as_heard(false);
}

Result<std::optional<Monitor>> ShellApp::primary_monitor() {
  return call_on_main([]() -> Result<std::optional<Monitor>> { return the_primary_monitor(); });
}

Result<std::vector<Monitor>> ShellApp::available_monitors() {
  return call_on_main([]() -> Result<std::vector<Monitor>> { return all_monitors(); });
}

TrayIcon* ShellApp::tray_by_id(std::string_view id) {
  return call_on_main([this, id]() -> TrayIcon* {
    auto it = trays_.find(std::string(id));
    return it == trays_.end() ? nullptr : it->second.get();
  });
}

Result<TrayIcon*> ShellApp::create_tray(TrayIconConfig config) {
  return call_on_main([this, &config]() -> Result<TrayIcon*> {
    std::string id = config.id;
    auto icon = create_tray_icon(*this, std::move(config));
    if (!icon) return fail(icon.error());
    if (!*icon) return fail("tray icon could not be made");
    TrayIcon* raw = icon->get();
    trays_[id] = std::move(*icon);  // one icon per id: a new one replaces the old
    return raw;
  });
}

namespace {
// Used when no shortcut plugin was installed: nothing can be registered.
class NoShortcuts final : public GlobalShortcutService {
 public:
  Status register_shortcut(const Shortcut&) override { return fail("system-wide shortcuts are not installed"); }
  Status unregister_all() override { return {}; }
};
// Used when no dialog plugin was installed.
class NoDialogs final : public DialogService {
 public:
  std::optional<SaveLocation> blocking_save_file(const SaveDialogOptions&) override { return std::nullopt; }
};
}  // namespace

GlobalShortcutService& ShellApp::global_shortcuts() {
  if (shortcuts_) return *shortcuts_;
  static NoShortcuts none;
  return none;
}

DialogService& ShellApp::dialogs() {
  if (dialogs_) return *dialogs_;
  static NoDialogs none;
  return none;
}

// ---- the test hook ----

void ShellApp::start_test_hook() {
  std::string error;
  test_hook_ = TestHook::listen(
      std::getenv("VELLORIN_TEST_HOOK"),
      [this](const std::string& line, TestHook::Reply reply) { test_request(line, std::move(reply)); }, error);
  if (!test_hook_) std::cerr << error << '\n';
}

namespace {
constexpr std::size_t kMaxEvalDepth = 512;

struct EvalJob {
  TestHook::Reply reply;
};

void eval_done_cb(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvalJob> job(static_cast<EvalJob*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  json answer;
  if (value == nullptr) {
    answer = {{"ok", false}, {"error", error != nullptr && error->message != nullptr ? error->message : "failed"}};
  } else {
    json v = nullptr;
    bool too_deep = false;
    if (!jsc_value_is_undefined(value)) {
      if (char* text = jsc_value_to_json(value, 0)) {
        // Written out again below, one level of recursion per level.
        too_deep = !json_depth_within(text, kMaxEvalDepth);
        if (!too_deep) v = json::parse(text, nullptr, false);
        if (v.is_discarded()) v = nullptr;
        g_free(text);
      }
    }
    if (too_deep) {
      answer = {{"ok", false}, {"error", "the value is nested too deeply"}};
    } else {
      answer = {{"ok", true}, {"value", v}};
    }
    g_object_unref(value);
  }
  if (error != nullptr) g_error_free(error);
  job->reply(answer.dump(-1, ' ', false, json::error_handler_t::replace));
}
}  // namespace

void ShellApp::test_request(const std::string& line, std::function<void(std::string)> reply) {
  auto error = [&](std::string text) { reply(json{{"ok", false}, {"error", text}}.dump()); };
  json request = json::parse(line, nullptr, false);
  if (!request.is_object() || !request.contains("op") || !request["op"].is_string()) return error("bad request");
  std::string op = request["op"];
  if (op == "eval") {
    if (!request.contains("window") || !request["window"].is_string() || !request.contains("script") ||
        !request["script"].is_string()) {
      return error("bad request");
    }
    ShellWindow* w = window_of(request["window"].get<std::string>());
    if (w == nullptr) return error("window not found");
    std::string script = request["script"];
    webkit_web_view_call_async_javascript_function(w->view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   eval_done_cb, new EvalJob{std::move(reply)});
    return;
  }
  if (op == "emit") {
    if (!request.contains("event") || !request["event"].is_string()) return error("bad request");
    std::string payload = "null";
    if (request.contains("payload_b64") && request["payload_b64"].is_string()) {
      auto decoded = base64_decode(request["payload_b64"].get<std::string>());
      if (!decoded) return error("payload_b64 is not Base64");
      payload = std::move(*decoded);
    }
    auto s = emit(request["event"].get<std::string>(), payload);
    if (!s) return error(s.error());
    return reply(R"({"ok":true})");
  }
  if (op == "window") {
    if (!request.contains("label") || !request["label"].is_string()) return error("bad request");
    ShellWindow* w = window_of(request["label"].get<std::string>());
    if (w == nullptr) return error("window not found");
    json out = {{"ok", true}, {"label", w->label()}};
    if (auto p = w->outer_position()) out["x"] = p->x, out["y"] = p->y;
    if (auto z = w->outer_size()) out["width"] = z->width, out["height"] = z->height;
    if (auto v = w->is_visible()) out["visible"] = *v;
    if (auto f = w->is_focused()) out["focused"] = *f;
    if (auto s = w->scale_factor()) out["scale"] = *s;
    if (auto t = w->is_always_on_top()) out["alwaysOnTop"] = *t;
    const char* title = gtk_window_get_title(w->gtk_window());
    out["title"] = title != nullptr ? title : "";
    if (auto id = w->native_handle()) out["xid"] = *id;
    else out["xid"] = nullptr;
    const char* uri = webkit_web_view_get_uri(w->view());
    out["uri"] = uri != nullptr ? uri : "";
    return reply(out.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  error("unknown op");
}

// ---- the backend ----

namespace {
class GtkBackend final : public Backend {
 public:
  Status run(AppSpec spec, Context context) override {
    // The application lives as long as the process: its managed state, windows and
    // task threads are reached until the very end.
    auto* app = new ShellApp(std::move(spec), std::move(context));
    return app->run();
  }
};
}  // namespace

}  // namespace vellorin::shell::gtk

namespace vellorin::shell {
std::unique_ptr<Backend> make_default_backend() { return std::make_unique<gtk::GtkBackend>(); }
}  // namespace vellorin::shell
