#pragma once
// The gtk backend's application and windows (internal to src/shell/gtk).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/gtk/frame_damage.hpp"
#include "shell/gtk/crash_budget.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/opaque_region.hpp"
#include "shell/gtk/window_system.hpp"
#include "shell/shell.hpp"
#include "shell/task_pool.hpp"

namespace vellorin::shell::gtk {

// The one origin of the program's pages. Every page under it is local.
inline constexpr std::string_view kScheme = "vellorin";
inline constexpr std::string_view kOrigin = "vellorin://localhost";
// The script message channel of the bridge.
inline constexpr const char* kBridgeChannel = "vellorinBridge";

// True for an address of the pages' origin.
bool is_local_uri(std::string_view uri);

class ShellApp;
class SingleInstance;
class TestHook;

// A window of the program: a GTK window holding a web view with its page. Where it lies and how it
// is stacked is its window system's part (native_, window_system.hpp).
class ShellWindow final : public Window, public WindowHost {
 public:
  // `show_view`: the view is shown now, else when its page starts to load (load_page).
  ShellWindow(ShellApp& app, const WindowDefinition& definition, WebKitWebContext* context,
              WebKitSettings* settings, WebKitWebView* related, const std::optional<ImageView>& icon,
              bool show_view);
  ~ShellWindow() override;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  const std::string& label() const override { return definition_.label; }

  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Result<bool> is_visible() const override;
  Status note_focus_owner() override;
  Status give_focus_back() override;

  Result<double> scale_factor() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<std::optional<Monitor>> current_monitor() const override;

  Status set_position(PhysicalPosition position) override;
  Status set_size(PhysicalSize size) override;
  Status set_size_logical(double width, double height) override;
  Status set_always_on_top(bool on_top) override;
  Status set_ignore_cursor_events(bool ignore) override;
  Status set_input_where_opaque(bool on) override;
  Status set_input_spares_panels(bool on) override;

  std::optional<std::uint64_t> native_handle() const override;
  Status raise_topmost_no_activate() override;
  Result<FrameMark> frame_mark() const override;  // frame_mark.cpp
  Result<bool> flip_frame_mark() override;

  void on_window_event(WindowEventHandler handler) override;

  // ---- for the backend (main thread) ----
  ShellApp& app() { return app_; }
  const WindowDefinition& definition() const override { return definition_; }
  bool alive() const override { return alive_.load(); }
  WebKitWebView* view() const { return view_.get(); }
  GtkWindow* gtk_window() const override { return GTK_WINDOW(window_.get()); }
  void load_page();
  bool page_wanted() const { return page_wanted_; }
  // The page now shown is one of the program's own.
  bool page_is_local() const;
  // What every call of the bridge's script in the page's top frame carries, and nothing else
  // in the page knows: a call without it did not come through that script.
  const std::string& bridge_key() const { return bridge_key_; }
  // Hands an event to the page: `payload` is JSON text in valid UTF-8.
  void deliver_event(const std::string& event, const std::string& payload);
  // A compositing manager started or stopped (the window's shape follows).
  void compositing_changed(bool composited);
  // The monitors changed: the page follows the text scale, and the window system hears of it.
  void monitors_changed();
  // While on: the window's position is answered as its configure events last said, not as the
  // window system has it now (see ShellApp::watch_monitors).
  void answer_place_as_heard(bool on) { native_->answer_as_heard(on); }

  // ---- what its window system tells it (WindowHost) ----
  void moved(PhysicalPosition position) override;
  void resized(PhysicalSize size) override;
  void exposed(int x, int y, int width, int height) override;
  void panels_changed() override;

  Result<bool> is_focused() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_always_on_top() const;
  Result<PhysicalPosition> inner_position() const;
  Status start_dragging();
  Status toggle_maximize();

  // Listeners registered by the page (`plugin:event|listen`); cleared when a page loads.
  std::uint64_t add_listener(std::string event);
  void remove_listener(std::uint64_t id);
  bool listens_to(const std::string& event) const;

  // Events for a page that is starting (held_events.cpp). keep_until_listened keeps a copy of
  // an event that the page does not listen to yet, while its page starts. Once the page listens
  // to a name, pass_held_events hands it what was kept of that name.
  void keep_until_listened(const std::string& event, const std::string& payload);
  void pass_held_events(const std::string& event);

 private:
  Status check_alive() const;
  void fire(WindowEvent& event);
  void on_destroy();
  std::int32_t scale() const;
  double page_zoom() const;
  void follow_text_scale();
  // The size in GDK's logical pixels, held to what the window's monitor can show.
  void resize_logical(std::int32_t width, std::int32_t height);
  // A page is on its way (a load started, the web process is gone): events are held for it;
  // it has loaded (or failed to): they are held a while longer; the window goes: no more.
  void hold_events_for_page();
  void page_listening_soon();
  void stop_holding_events();

  static gboolean on_delete_cb(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure_cb(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_shown_cb(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in_cb(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out_cb(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state_cb(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_scale_cb(GObject*, GParamSpec*, gpointer self);
  static void on_destroy_cb(GtkWidget*, gpointer self);
  static void on_mapped_cb(GtkWidget*, gpointer self);
  static gboolean on_draw_cb(GtkWidget*, cairo_t*, gpointer self);
  static gboolean on_view_draw_cb(GtkWidget*, cairo_t*, gpointer self);
  void draw_view(GtkWidget* view, cairo_t* cr);
  // `box` of the window (logical pixels) as a frame of its own, from `picture` at (dx, dy) or
  // cleared: on Wayland, where drawing onto the window shows nothing (wayland_frames.cpp).
  void send_frame(const cairo_rectangle_int_t& box, cairo_surface_t* picture, int dx, int dy);
  void follow_picture();
  void keep_frame_while_drawing();
  void redraw_after_shaping();
  void refresh_spared();
  // Puts the frame mark into the page in its present shade (frame_mark.cpp).
  void show_frame_mark();
  static void on_drag_data_cb(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint, guint,
                              gpointer self);
  static gboolean on_decide_policy_cb(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_extra_button_cb(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_view_leave_cb(GtkWidget*, GdkEventCrossing*, gpointer);
  static gboolean on_context_menu_cb(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void on_load_changed_cb(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed_cb(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
  static void on_process_gone_cb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_script_message_cb(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                       gpointer self);

  ShellApp& app_;
  WindowDefinition definition_;
  std::string bridge_key_;
  GObjectPtr<GtkWidget> window_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitUserContentManager> content_;
  // A transparent window's picture, kept from frame to frame (see draw_view).
  struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  };
  using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
  SurfacePtr picture_;
  PhysicalPosition picture_at_;  // where the window was on the screen when the picture was drawn
  // The engine's latest frame, transparent but for `frame_box_`, what it painted of it; and
  // whether the window lost its picture (mapped again), so that all of it goes again.
  SurfacePtr frame_;
  PixelBox frame_box_;
  // The frame picture is let go of once the engine has drawn nothing for a while (a window's
  // worth of memory kept for nothing while the page is still): when it drew last, and the timer.
  gint64 frame_drawn_us_ = 0;
  guint frame_release_ = 0;
  bool send_all_ = true;
  // What the X server reported as exposed since the last draw (without a compositing manager
  // the window lost those pixels): sent again from the picture.
  PixelBox exposed_;
  // The view was drawn in the paint under way, with this clip (draw_view).
  bool drawn_in_this_paint_ = false;
  GdkRectangle drawn_clip_{};
  guint paint_over_ = 0;  // the idle source that ends it
  // Where the picture shows something (device pixels), as last given to the window's shapes:
  // its input when input_where_opaque_, and without a compositing manager its bounding shape
  // (bounded_), which hides what would show black.
  bool input_where_opaque_ = false;
  // set_input_spares_panels: the panels' room is left out of the input (kept with the window
  // as its "spared" region, logical pixels, read again by refresh_spared).
  bool spares_panels_ = false;
  RegionPtr opaque_;
  bool bounded_ = false;
  guint reshape_timer_ = 0;
  std::atomic<bool> alive_{true};
  // The window's part in its window system, from the window's realization on.
  std::unique_ptr<SystemWindow> native_;

  WindowEventHandler handler_;
  // The size last given in the page's pixels (set_size_logical), and the page's zoom then: a
  // window that grows with the text takes it at the new zoom when the text scale changes.
  std::optional<std::pair<double, double>> page_size_;
  double page_size_zoom_ = 1.0;
  bool maximized_ = false;
  bool minimized_ = false;
  bool fullscreen_ = false;
  bool mark_lighter_ = false;  // the frame mark's shade, as last asked of the page

  // Made at the first crash.
  std::optional<CrashBudget> crash_budget_;
  // The page is to be loaded (at the start, and again after a crash).
  bool page_wanted_ = true;

  std::map<std::uint64_t, std::string> listeners_;
  std::uint64_t next_listener_ = 1;

  struct HeldEvent {
    std::string event;
    std::string payload;
  };
  std::deque<HeldEvent> held_;
  bool holding_ = true;  // from the start: the first page is on its way
  guint hold_timer_ = 0;
};

class ShellApp final : public App {
 public:
  ShellApp(AppSpec spec, Context context);
  ~ShellApp() override;

  // Builds everything and runs the loop (main thread).
  Status run();

  Window* get_window(std::string_view label) override;
  Status emit(std::string_view event, std::string payload_json) override;
  void exit(int code) override;
  Status run_on_main_thread(std::function<void()> task) override;
  void spawn_task(std::function<void()> task) override;
  Result<PhysicalPosition> cursor_position() override;
  bool compositing() override;
  void on_compositing_changed(std::function<void(App&, bool)> handler) override;
  void show_notice(const std::string& summary, const std::string& body) override;  // notice.cpp
  void withdraw_notice() override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<std::vector<Monitor>> available_monitors() override;
  void on_monitors_changed(std::function<void(App&)> handler) override;
  TrayIcon* tray_by_id(std::string_view id) override;
  Result<TrayIcon*> create_tray(TrayIconConfig config) override;
  GlobalShortcutService& global_shortcuts() override;
  DialogService& dialogs() override;
  const Context& context() const override { return context_; }

  // ---- for the windows and the bridge (main thread) ----
  ShellWindow* window_of(std::string_view label);
  const std::vector<std::unique_ptr<ShellWindow>>& windows() const { return windows_; }
  // The window system under the windows (window_system.hpp).
  WindowSystem& window_system() { return *system_; }
  // A page's message on the bridge channel.
  void on_bridge_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
  // Queues an event for one window's page (`only`) or for every page; any thread.
  void queue_event(std::string event, std::string payload_json, std::optional<std::string> only);
  // The page server's answer for one request of the pages' scheme.
  void serve(WebKitURISchemeRequest* request);
  bool test_hook_enabled() const { return test_hook_enabled_; }
  // GDK runs on Wayland (the window system of wayland/), not on X11.
  bool on_wayland() const { return on_wayland_; }
  // A window's page has loaded, or failed to load, and a window was shown: the other pages
  // load once the lead page has started (load_other_pages).
  void page_loaded(ShellWindow& window, bool failed);
  void window_shown(ShellWindow& window);
  // How long a page must run without a crash before its crash budget is full again: a
  // minute, or for tests (only with the test hook on) VELLORIN_TEST_CRASH_RENEWAL_MS.
  std::chrono::milliseconds crash_renewal() const;
  // Says why on standard error and ends the program with a non-zero code.
  [[noreturn]] void end_with_error(const std::string& message);
  // A window's web process is gone: its page (and any other that wants one) loads again after
  // a pause, the lead page alone before the others, as at the start.
  void reload_pages_soon();

 private:
  struct PendingEvent {
    std::string event;
    std::string payload;
    std::optional<std::string> only;
  };

  void install_plugins();
  // Follows GDK's news of a compositing manager starting or stopping.
  void watch_compositing();
  // Follows GDK's news of the monitors (RandR) and of the text scale (Xft.dpi).
  void watch_monitors();
  void monitors_changed();
  void composited_changed();
  void make_web_context();
  void create_windows();
  // The window whose page loads first: the context's `first_page`, else the first window.
  ShellWindow* lead_window() const;
  // Loads the lead page alone; the others follow in load_other_pages.
  void load_first_page();
  void load_other_pages();
  void stop_waiting_for_lead();
  void start_test_hook();
  void run_setup();
  void drain_events();
  void dispatch(ShellWindow& caller, std::string command, InvokeBody body, Responder responder);
  void shell_command(ShellWindow& caller, const std::string& command, const InvokeBody& body, Responder responder);
  void test_request(const std::string& line, std::function<void(std::string)> reply);

  AppSpec spec_;
  Context context_;
  bool test_hook_enabled_ = false;
  bool on_wayland_ = false;
  bool composited_ = false;
  std::function<void(App&, bool)> compositing_handler_;
  std::function<void(App&)> monitors_handler_;
  struct LeadPage {
    bool loaded = false;
    bool failed = false;
    bool waited = false;  // loaded and not shown within kLeadShowWait
  };
  LeadPage lead_;
  bool others_loading_ = false;
  guint lead_wait_timer_ = 0;
  guint others_idle_ = 0;
  guint reload_timer_ = 0;

  // Made first and gone last: the windows hold their parts in it.
  std::unique_ptr<WindowSystem> system_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitSettings> settings_;
  std::vector<std::unique_ptr<ShellWindow>> windows_;

  std::unique_ptr<SingleInstance> single_instance_;
  GlobalShortcutService* shortcuts_ = nullptr;  // the window system's, once installed
  std::unique_ptr<DialogService> dialogs_;
  std::unique_ptr<TestHook> test_hook_;
  std::unordered_map<std::string, std::unique_ptr<TrayIcon>> trays_;
  shell::TaskPool tasks_;

  std::mutex events_mutex_;
  std::deque<PendingEvent> events_;
  bool drain_posted_ = false;
  bool draining_ = false;
};

// The monitors as GDK reports them, physical pixels (main thread).
std::vector<Monitor> all_monitors();
std::optional<Monitor> the_primary_monitor();

// The script injected at document start into the top frame of a window's page; its calls carry
// `bridge_key` (ShellWindow::bridge_key).
std::string bridge_script(std::string_view window_label, std::string_view bridge_key);

std::unique_ptr<DialogService> make_dialog_service(ShellApp& app);

}  // namespace vellorin::shell::gtk
