#include "shell/fake/fake.hpp"

#include <algorithm>
#include <cmath>

namespace vellorin::shell::fake {

// ---- FakeWindow ----

FakeWindow::FakeWindow(FakeApp& app, std::string label) : app_(app), label_(std::move(label)) {}

// The shared first step of the window operations that change state: an empty Status when the
// operation is not set to fail.
Status FakeWindow::op(const std::string& name) {
  if (auto f = failures.check(name)) return fail(*f);
  return {};
}

Status FakeWindow::show() {
  if (auto s = op("show"); !s) return s;
  visible = true;
  app_.record(label_ + ".show");
  return {};
}

Status FakeWindow::hide() {
  if (auto s = op("hide"); !s) return s;
  visible = false;
  app_.record(label_ + ".hide");
  return {};
}

Status FakeWindow::set_focus() {
  if (auto s = op("set_focus"); !s) return s;
  focused = true;
  app_.record(label_ + ".focus");
  return {};
}

Status FakeWindow::note_focus_owner() {
  if (auto s = op("note_focus_owner"); !s) return s;
  // A note is taken only while this window is not focused, so `give_focus_back` unfocuses it only
  // if another window held the focus when it was noted; noted while focused, the window keeps its
  // focus.
  if (!focused) focus_noted = true;
  app_.record(label_ + ".note_focus");
  return {};
}

Status FakeWindow::give_focus_back() {
  if (auto s = op("give_focus_back"); !s) return s;
  if (focus_noted) focused = false;
  focus_noted = false;
  app_.record(label_ + ".focus_back");
  return {};
}

Result<bool> FakeWindow::is_visible() const {
  if (auto f = failures.check("is_visible")) return fail(*f);
  return visible;
}

Result<double> FakeWindow::scale_factor() const {
  // The query is logged before the failure check, so a failing call still shows in the log;
  // `is_visible` and `inner_size` are not logged at all.
  app_.record(label_ + ".scale_factor?");
  if (auto f = failures.check("scale_factor")) return fail(*f);
  return scale;
}

Result<PhysicalPosition> FakeWindow::outer_position() const {
  app_.record(label_ + ".outer_position?");
  if (auto f = failures.check("outer_position")) return fail(*f);
  return position;
}

Result<PhysicalSize> FakeWindow::outer_size() const {
  app_.record(label_ + ".outer_size?");
  if (auto f = failures.check("outer_size")) return fail(*f);
  return size;
}

Result<PhysicalSize> FakeWindow::inner_size() const {
  if (auto f = failures.check("inner_size")) return fail(*f);
  return size;
}

Result<std::optional<Monitor>> FakeWindow::current_monitor() const {
  app_.record(label_ + ".current_monitor?");
  if (auto f = failures.check("current_monitor")) return fail(*f);
  return monitor;
}

Status FakeWindow::set_position(PhysicalPosition p) {
  if (auto s = op("set_position"); !s) return s;
  position = p;
  app_.record(label_ + ".set_position " + std::to_string(p.x) + "," + std::to_string(p.y));
  return {};
}

Status FakeWindow::set_size(PhysicalSize s) {
  if (auto r = op("set_size"); !r) return r;
  size = s;
  app_.record(label_ + ".set_size " + std::to_string(s.width) + "x" + std::to_string(s.height));
  return {};
}

Status FakeWindow::set_size_logical(double width, double height) {
  if (auto r = op("set_size_logical"); !r) return r;
  // Logical to physical pixels: rounded, at least 1 (NaN fails `px >= 1` and becomes 1), at most
  // 32767; at scale 1.5, 400.4 gives round(600.6) = 601 and 0.2 gives 0, raised to 1.
  auto to_px = [&](double v) {
    double px = std::round(v * scale);
    if (!(px >= 1)) px = 1;
    return static_cast<std::uint32_t>(std::min(px, 32767.0));
  };
  size = {to_px(width), to_px(height)};
  app_.record(label_ + ".set_size_logical " + std::to_string(size.width) + "x" + std::to_string(size.height));
  return {};
}

Status FakeWindow::set_always_on_top(bool on_top) {
  if (auto r = op("set_always_on_top"); !r) return r;
  always_on_top = on_top;
  app_.record(label_ + (on_top ? ".on_top" : ".not_on_top"));
  return {};
}

Status FakeWindow::set_ignore_cursor_events(bool ignore) {
  if (auto r = op("set_ignore_cursor_events"); !r) return r;
  ignore_cursor = ignore;
  app_.record(label_ + (ignore ? ".click_through" : ".takes_mouse"));
  return {};
}

Status FakeWindow::set_input_where_opaque(bool on) {
  if (auto r = op("set_input_where_opaque"); !r) return r;
  input_where_opaque = on;
  app_.record(label_ + (on ? ".input_where_opaque" : ".input_everywhere"));
  return {};
}

Status FakeWindow::set_input_spares_panels(bool on) {
  if (auto r = op("set_input_spares_panels"); !r) return r;
  // Logs only when the value actually changes, then stores it either way.
  if (on != spares_panels) app_.record(label_ + (on ? ".spares_panels" : ".takes_panels"));
  spares_panels = on;
  return {};
}

Status FakeWindow::raise_topmost_no_activate() {
  if (auto r = op("raise_topmost_no_activate"); !r) return r;
  ++raises;
  always_on_top = true;
  app_.record(label_ + ".raise");
  return {};
}

Result<FrameMark> FakeWindow::frame_mark() const {
  if (auto f = failures.check("frame_mark")) return fail(*f);
  // `mark_looks` advances only while `placed` is true, because `&&` skips it otherwise; with
  // `placed_from` 2, looks 0 and 1 answer false and look 2 onward answer true.
  const bool in_place = placed && mark_looks++ >= placed_from;
  return FrameMark{position, mark_lighter, in_place};
}

Result<bool> FakeWindow::flip_frame_mark() {
  if (auto f = failures.check("flip_frame_mark")) return fail(*f);
  mark_lighter = !mark_lighter;
  ++mark_flips;
  // `on_flip` runs after the flip and its count, so it sees the new shade.
  if (on_flip) on_flip(*this);
  return mark_lighter;
}

WindowEvent FakeWindow::fire(WindowEventKind kind) {
  WindowEvent e(kind);
  for (auto& h : handlers_) h(*this, e);
  // A close request that no handler prevented destroys this window, so a test's reference to it is
  // no longer valid after `fire` returns.
  if (kind == WindowEventKind::CloseRequested && !e.close_prevented()) app_.remove_window(label_);
  return e;
}

// ---- FakeTray ----

App& FakeTray::app() { return app_; }

Status FakeTray::set_menu(Menu menu) {
  if (auto f = app_.failures.check("tray_set_menu")) return fail(*f);
  config.menu = std::move(menu);
  app_.record("tray.set_menu");
  return {};
}

void FakeTray::choose(const std::string& item_id) {
  if (config.on_menu_event) config.on_menu_event(app_, item_id);
}

void FakeTray::icon_event(const TrayIconEvent& e) {
  if (config.on_icon_event) config.on_icon_event(*this, e);
}

// ---- FakeShortcuts ----

Status FakeShortcuts::register_shortcut(const Shortcut& s) {
  if (auto f = app_.failures.check("register_shortcut")) return fail(*f);
  // A shortcut listed in `held_elsewhere` is refused without being registered or logged.
  if (std::find(held_elsewhere.begin(), held_elsewhere.end(), s) != held_elsewhere.end())
    return fail("the shortcut is held by another program");
  registered.push_back(s);
  app_.record("shortcut.register " + s.code);
  return {};
}

Status FakeShortcuts::unregister_all() {
  // Counted before the failure check, so refused calls count too.
  ++unregister_calls;
  if (auto f = app_.failures.check("unregister_all")) return fail(*f);
  registered.clear();
  app_.record("shortcut.unregister_all");
  return {};
}

// ---- FakeDialogs ----

std::optional<SaveLocation> FakeDialogs::blocking_save_file(const SaveDialogOptions& options) {
  std::lock_guard<std::mutex> g(mutex_);
  // Stored before `while_open` runs, so the callback already finds these options in `opened`.
  opened.push_back(options);
  app_.record("dialog.save");
  if (while_open) while_open();
  return answer;
}

// ---- FakeApp ----

FakeApp::FakeApp() : main_id_(std::this_thread::get_id()) {}

FakeApp::~FakeApp() {
  std::vector<std::thread> threads;
  {
    std::unique_lock<std::mutex> l(mutex_);
    // Waits under the lock for every spawned task to finish, then joins outside it, because each
    // finishing thread needs the mutex to lower the count.
    cv_.wait(l, [&] { return running_tasks_ == 0; });
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

Window* FakeApp::get_window(std::string_view label) { return window(label); }

FakeWindow* FakeApp::window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

FakeWindow& FakeApp::add_window(const std::string& label) {
  windows_.push_back(std::make_unique<FakeWindow>(*this, label));
  return *windows_.back();
}

void FakeApp::remove_window(std::string_view label) {
  // Destroys the matching window, so pointers from `window` or `add_window` to it become invalid.
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

Status FakeApp::emit(std::string_view event, std::string payload_json) {
  if (auto f = failures.check("emit")) return fail(*f);
  std::lock_guard<std::mutex> g(mutex_);
  events_.push_back({std::string(event), std::move(payload_json)});
  return {};
}

void FakeApp::exit(int code) {
  std::lock_guard<std::mutex> g(mutex_);
  // Only the first exit code is kept; later calls change nothing.
  if (!exit_code_) exit_code_ = code;
}

Status FakeApp::run_on_main_thread(std::function<void()> task) {
  if (auto f = failures.check("run_on_main_thread")) return fail(*f);
  std::lock_guard<std::mutex> g(mutex_);
  main_queue_.push_back(std::move(task));
  // Wakes `wait_idle` so that it drains the new task.
  cv_.notify_all();
  return {};
}

void FakeApp::spawn_task(std::function<void()> task) {
  std::lock_guard<std::mutex> g(mutex_);
  ++running_tasks_;
  threads_.emplace_back([this, task = std::move(task)]() mutable {
    // Any exception is swallowed, so a throwing task still lowers the count; `task = nullptr`
    // destroys its captures before the count drops, so a waiter never sees them alive.
    try {
      task();
    } catch (...) {
    }
    task = nullptr;
    std::lock_guard<std::mutex> g(mutex_);
    --running_tasks_;
    cv_.notify_all();
  });
}

int FakeApp::drain_main() {
  int ran = 0;
  for (;;) {
    std::function<void()> next;
    {
      // The task is taken under the lock and run outside it, so it may queue more work or call
      // other locking methods; work queued meanwhile runs in the same call.
      std::lock_guard<std::mutex> g(mutex_);
      if (main_queue_.empty()) return ran;
      next = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    next();
    ++ran;
  }
}

void FakeApp::wait_idle() {
  for (;;) {
    drain_main();
    std::unique_lock<std::mutex> l(mutex_);
    // Checked after draining, because a task may still queue main-thread work; the 5 ms wait
    // rechecks even without a notification.
    if (running_tasks_ == 0 && main_queue_.empty()) return;
    cv_.wait_for(l, std::chrono::milliseconds(5));
  }
}

Result<PhysicalPosition> FakeApp::cursor_position() {
  if (auto f = failures.check("cursor_position")) return fail(*f);
  return cursor;
}

void FakeApp::set_compositing(bool on) {
  composited = on;
  record(on ? "compositor.started" : "compositor.stopped");
  if (compositing_handler_) compositing_handler_(*this, on);
}

void FakeApp::change_monitors(std::vector<Monitor> now) {
  monitors = std::move(now);
  record("monitors.changed");
  if (monitors_handler_) monitors_handler_(*this);
}

Result<std::optional<Monitor>> FakeApp::primary_monitor() {
  if (auto f = failures.check("primary_monitor")) return fail(*f);
  // The first monitor marked primary; no such monitor gives an empty optional, which is a success.
  for (const auto& m : monitors)
    if (m.primary) return std::optional<Monitor>(m);
  return std::optional<Monitor>();
}

Result<std::vector<Monitor>> FakeApp::available_monitors() {
  if (auto f = failures.check("available_monitors")) return fail(*f);
  return monitors;
}

TrayIcon* FakeApp::tray_by_id(std::string_view id) {
  for (auto& t : trays)
    if (t->id() == id) return t.get();
  return nullptr;
}

Result<TrayIcon*> FakeApp::create_tray(TrayIconConfig config) {
  if (auto f = failures.check("create_tray")) return fail(*f);
  // Ids are not checked for duplicates; `tray_by_id` finds the first tray with that id.
  trays.push_back(std::make_unique<FakeTray>(*this, std::move(config)));
  record("tray.create " + trays.back()->id());
  return trays.back().get();
}

std::vector<EmittedEvent> FakeApp::events() const {
  std::lock_guard<std::mutex> g(mutex_);
  return events_;
}

void FakeApp::clear_events() {
  std::lock_guard<std::mutex> g(mutex_);
  events_.clear();
}

std::optional<int> FakeApp::exit_code() const {
  std::lock_guard<std::mutex> g(mutex_);
  return exit_code_;
}

std::vector<std::string> FakeApp::log() const {
  std::lock_guard<std::mutex> g(mutex_);
  return log_;
}

void FakeApp::record(std::string entry) {
  std::lock_guard<std::mutex> g(mutex_);
  log_.push_back(std::move(entry));
}

void FakeApp::clear_log() {
  std::lock_guard<std::mutex> g(mutex_);
  log_.clear();
}

// ---- FakeBackend ----

Status FakeBackend::run(AppSpec s, Context context) {
  spec = std::move(s);
  app = std::make_unique<FakeApp>();
  // The state makers run before any window exists.
  for (auto& st : spec.state) st(app->managed());
  for (const auto& def : context.windows) {
    if (!def.create) continue;
    auto& w = app->add_window(def.label);
    // Windows start hidden, as in the real shell, until something shows them.
    w.visible = false;
    // The casts drop fractions: a width of 800.7 becomes 800.
    w.size = {static_cast<std::uint32_t>(def.width), static_cast<std::uint32_t>(def.height)};
    // A position is taken only when both coordinates are given; otherwise the window stays at 0,0.
    if (def.x && def.y) w.position = {static_cast<std::int32_t>(*def.x), static_cast<std::int32_t>(*def.y)};
    w.always_on_top = def.always_on_top;
  }
  // The context is in place before the setup hook, so the hook can read it.
  app->set_context(std::move(context));
  // Without a setup hook the run counts as a success.
  setup_result = spec.setup ? spec.setup(*app) : Status{};
  return setup_result;
}

}  // namespace vellorin::shell::fake
