#pragma once
// The in-memory shell for the host's unit tests: windows with positions, sizes, visibility,
// scale factors and monitors; a tray; a shortcut service; a scripted save dialog; an event
// log; and failure injection on any operation.
//
// Failure injection: `fail(op, text)` makes the operation named `op` answer `text` until
// `heal(op)`. Window operations are named as their methods ("show", "hide", "set_focus",
// "note_focus_owner", "give_focus_back",
// "is_visible", "scale_factor", "outer_position", "outer_size", "inner_size",
// "current_monitor", "set_position", "set_size", "set_size_logical", "set_always_on_top",
// "set_ignore_cursor_events", "set_input_where_opaque", "set_input_spares_panels",
// "raise_topmost_no_activate"); app operations likewise
// ("emit", "cursor_position", "primary_monitor", "available_monitors", "create_tray",
// "run_on_main_thread", "tray_set_menu", "register_shortcut", "unregister_all").

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.hpp"

namespace vellorin::shell::fake {

// Named failures shared by a window or the app.
class Failures {
 public:
  void fail(const std::string& op, std::string text) { failing_[op] = std::move(text); }
  void heal(const std::string& op) { failing_.erase(op); }
  std::optional<std::string> check(const std::string& op) const {
    auto it = failing_.find(op);
    return it == failing_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }

 private:
  std::map<std::string, std::string> failing_;
};

class FakeApp;

class FakeWindow final : public Window {
 public:
  FakeWindow(FakeApp& app, std::string label);

  const std::string& label() const override { return label_; }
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
  // Records only a change (".spares_panels", ".takes_panels"), as most calls change nothing.
  Status set_input_spares_panels(bool on) override;
  std::optional<std::uint64_t> native_handle() const override { return handle; }
  Status raise_topmost_no_activate() override;
  Result<FrameMark> frame_mark() const override;
  Result<bool> flip_frame_mark() override;
  void on_window_event(WindowEventHandler handler) override { handlers_.push_back(std::move(handler)); }

  // Sends an event to the installed handlers, as the real shell would; returns the event.
  WindowEvent fire(WindowEventKind kind);
  std::size_t handler_count() const { return handlers_.size(); }

  // The window's state, free for tests to set and read.
  bool visible = false;
  bool focused = false;
  bool focus_noted = false;  // note_focus_owner noted a window; give_focus_back gives the focus to it
  bool always_on_top = true;
  bool ignore_cursor = false;
  bool input_where_opaque = false;
  bool spares_panels = false;
  double scale = 1.0;
  PhysicalPosition position{0, 0};
  PhysicalSize size{800, 600};
  std::optional<Monitor> monitor;
  std::optional<std::uint64_t> handle = 1;
  int raises = 0;  // raise_topmost_no_activate calls that succeeded
  // The frame mark lies at `position`. frame_mark answers `placed`, but only from its call
  // number `placed_from` on (counted from 0 in `mark_looks`); each flip turns `mark_lighter`,
  // counts, and then calls `on_flip` (a test's page drawing it, its screen showing it). Both
  // are failures' names ("frame_mark", "flip_frame_mark").
  bool mark_lighter = false;
  bool placed = true;
  int placed_from = 0;
  mutable int mark_looks = 0;
  int mark_flips = 0;
  std::function<void(FakeWindow&)> on_flip;
  Failures failures;

 private:
  Status op(const std::string& name);
  FakeApp& app_;
  std::string label_;
  std::vector<WindowEventHandler> handlers_;
};

class FakeTray final : public TrayIcon {
 public:
  FakeTray(FakeApp& app, TrayIconConfig c) : config(std::move(c)), app_(app) {}
  const std::string& id() const override { return config.id; }
  App& app() override;
  Status set_menu(Menu menu) override;
  // Simulates the user: a menu item chosen, an icon event.
  void choose(const std::string& item_id);
  void icon_event(const TrayIconEvent& e);

  TrayIconConfig config;  // as created; `config.menu` follows set_menu

 private:
  FakeApp& app_;
};

class FakeShortcuts final : public GlobalShortcutService {
 public:
  explicit FakeShortcuts(FakeApp& app) : app_(app) {}
  Status register_shortcut(const Shortcut& shortcut) override;
  Status unregister_all() override;
  // Combinations another program holds: registering them is refused.
  std::vector<Shortcut> held_elsewhere;
  std::vector<Shortcut> registered;
  int unregister_calls = 0;

 private:
  FakeApp& app_;
};

// The save dialog: records each opening (also as "dialog.save" in the app's log) and answers
// what the test set. `while_open` runs while the dialog is open, as the user would act then.
class FakeDialogs final : public DialogService {
 public:
  explicit FakeDialogs(FakeApp& app) : app_(app) {}
  std::optional<SaveLocation> blocking_save_file(const SaveDialogOptions& options) override;
  std::optional<SaveLocation> answer;  // what the "user" picks; nullopt = cancel
  std::function<void()> while_open;
  std::vector<SaveDialogOptions> opened;

 private:
  FakeApp& app_;
  std::mutex mutex_;
};

// Records the answers given to requests, for tests. Thread-safe.
class RecordingSink final : public AnswerSink {
 public:
  void deliver(Answer answer) override {
    std::lock_guard<std::mutex> g(mutex_);
    answers_.push_back(std::move(answer));
    cv_.notify_all();
  }
  std::vector<Answer> answers() const {
    std::lock_guard<std::mutex> g(mutex_);
    return answers_;
  }
  // Waits (up to `timeout_ms`) until at least `n` answers arrived; true when they did.
  bool wait_for(std::size_t n, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> l(mutex_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return answers_.size() >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Answer> answers_;
};

// A request for `command` with JSON `args`, answered into `sink`.
inline InvokeRequest make_request(const std::string& command, std::string args_json,
                                  const std::shared_ptr<RecordingSink>& sink, std::string window = "toolbar") {
  return InvokeRequest{command, InvokeBody{InvokeBody::Kind::Json, std::move(args_json)}, std::move(window),
                       Responder(sink, command)};
}

struct EmittedEvent {
  std::string event;
  std::string payload;  // JSON text
};

class FakeApp final : public App {
 public:
  FakeApp();
  ~FakeApp() override;

  Window* get_window(std::string_view label) override;
  Status emit(std::string_view event, std::string payload_json) override;
  void exit(int code) override;
  Status run_on_main_thread(std::function<void()> task) override;
  void spawn_task(std::function<void()> task) override;
  Result<PhysicalPosition> cursor_position() override;
  bool compositing() override { return composited; }
  void on_compositing_changed(std::function<void(App&, bool)> handler) override {
    compositing_handler_ = std::move(handler);
  }
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<std::vector<Monitor>> available_monitors() override;
  void on_monitors_changed(std::function<void(App&)> handler) override { monitors_handler_ = std::move(handler); }
  TrayIcon* tray_by_id(std::string_view id) override;
  Result<TrayIcon*> create_tray(TrayIconConfig config) override;
  GlobalShortcutService& global_shortcuts() override { return shortcuts; }
  DialogService& dialogs() override { return dialogs_; }
  FakeDialogs& save_dialog() { return dialogs_; }
  const Context& context() const override { return context_; }

  // ---- test controls ----
  FakeWindow& add_window(const std::string& label);
  FakeWindow* window(std::string_view label);
  void remove_window(std::string_view label);
  void set_context(Context c) { context_ = std::move(c); }

  // A compositing manager starts or stops: `composited` follows, the handler hears of it.
  void set_compositing(bool on);
  bool has_compositing_handler() const { return static_cast<bool>(compositing_handler_); }
  // The desktop notice: logged as "notice: <summary> | <body>" and "notice withdrawn".
  void show_notice(const std::string& summary, const std::string& body) override {
    record("notice: " + summary + " | " + body);
  }
  void withdraw_notice() override { record("notice withdrawn"); }
  // The monitors became `now` (or the text scale changed): the handler hears of it.
  void change_monitors(std::vector<Monitor> now);
  bool has_monitors_handler() const { return static_cast<bool>(monitors_handler_); }

  // Runs queued main-thread work until the queue is empty; returns how many ran.
  int drain_main();
  // Waits until every spawned task has finished and the main queue is drained.
  void wait_idle();

  std::vector<EmittedEvent> events() const;
  void clear_events();
  std::optional<int> exit_code() const;
  // A log of the operations that changed something, e.g. "overlay.show", "toolbar.raise".
  std::vector<std::string> log() const;
  void record(std::string entry);
  void clear_log();

  std::vector<Monitor> monitors;
  PhysicalPosition cursor{0, 0};
  bool composited = true;
  Failures failures;
  FakeShortcuts shortcuts{*this};
  std::vector<std::unique_ptr<FakeTray>> trays;

 private:
  Context context_;
  std::function<void(App&, bool)> compositing_handler_;
  std::function<void(App&)> monitors_handler_;
  std::vector<std::unique_ptr<FakeWindow>> windows_;
  FakeDialogs dialogs_{*this};

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<EmittedEvent> events_;
  std::vector<std::string> log_;
  std::deque<std::function<void()>> main_queue_;
  std::optional<int> exit_code_;
  int running_tasks_ = 0;
  std::vector<std::thread> threads_;
  std::thread::id main_id_;
};

// A backend that builds a FakeApp from what the builder assembled and the context: plugins, state, windows
// (hidden, sized from the definitions), then the setup hook; it returns instead of looping.
class FakeBackend final : public Backend {
 public:
  Status run(AppSpec spec, Context context) override;
  std::unique_ptr<FakeApp> app;
  AppSpec spec;  // what run() was given (its handlers stay callable)
  Status setup_result;
};

}  // namespace vellorin::shell::fake
