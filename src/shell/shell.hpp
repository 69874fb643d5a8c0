#pragma once
// The desktop web-view application shell: windows that hold web pages, the bridge between
// the pages and the host, events, tray, system-wide shortcuts, dialogs, managed state and
// the event loop. Two backends implement it: gtk/ (GTK 3 + WebKitGTK, what users run) and
// fake/ (in memory, for the host's unit tests).
//
// The gtk backend is in two layers. gtk/ itself holds what is GTK and WebKit: the web view and
// its page host, the transparent surface, tray, dialogs, the main loop. Under it, behind one
// interface (gtk/window_system.hpp), is the window system: placement, stacking, raising without
// activating, the keyboard focus given back, the shapes as the window system applies them, its
// news of exposures and work areas, the system-wide key grabs. Each window system has a folder
// of its own beside that interface: gtk/x11/ (X11, with the repairs its window managers need) is
// the one there is; a Wayland one goes into gtk/wayland/.
//
// Threads: unless a method says otherwise it is called on the main thread. App::emit,
// App::run_on_main_thread, App::spawn_task, App::exit, the managed state and Responder are
// safe from any thread. A task may also find a window (App::get_window) and use its methods:
// the gtk backend carries them out on the main thread and waits for them.

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "shell/context.hpp"
#include "shell/guarded.hpp"

namespace vellorin::shell {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// ---- geometry -------------------------------------------------------------------------

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;  // full bounds, not the work area
  PhysicalSize size;
  double scale_factor = 1.0;
  bool primary = false;
};

// ---- command requests -----------------------------------------------------------------

// What a page sends as a command's arguments: JSON text, or raw bytes.
struct InvokeBody {
  enum class Kind { Json, Raw };
  Kind kind = Kind::Json;
  std::string data;  // JSON text, or the raw bytes
};

// One answer to a page: a JSON text, raw bytes or an error text.
struct Answer {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  std::string data;
};

// Receives the one answer of a request; implemented by the backend. deliver() may be called
// from any thread; the backend hands the answer to the page on the main thread.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  virtual void deliver(Answer answer) = 0;
};

// The means to answer one page request, exactly once. Movable, not copyable. A responder
// destroyed without an answer answers with an error text, so a page never waits forever.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::shared_ptr<AnswerSink> sink, std::string command = {})
      : sink_(std::move(sink)), command_(std::move(command)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& other) noexcept {
    if (this != &other) {
      drop();
      sink_ = std::move(other.sink_);
      command_ = std::move(other.command_);
    }
    return *this;
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() { drop(); }

  void json(std::string json_text) { send({Answer::Kind::Json, std::move(json_text)}); }
  void bytes(std::string raw) { send({Answer::Kind::Bytes, std::move(raw)}); }
  void error(std::string text) { send({Answer::Kind::Error, std::move(text)}); }
  // Lets the request go without an answer (not even the one on destruction): only for a
  // request after which the process ends (quit_app). The page gets no answer.
  void abandon() { sink_ = nullptr; }
  bool answered() const { return sink_ == nullptr; }
  const std::string& command() const { return command_; }

 private:
  void send(Answer answer) {
    if (auto sink = std::exchange(sink_, nullptr)) sink->deliver(std::move(answer));
  }
  void drop() {
    if (sink_ != nullptr) error("command " + command_ + " ended without an answer");
  }
  std::shared_ptr<AnswerSink> sink_;
  std::string command_;
};

struct InvokeRequest {
  std::string command;       // the program's command name, e.g. "show_toolbar"
  InvokeBody body;           // the arguments
  std::string window_label;  // label of the calling page's window
  Responder responder;
};

namespace errors {
// The shell's own error texts for the program's command requests.
inline std::string command_not_found(std::string_view command) {
  return "command " + std::string(command) + " not found";
}
inline std::string invalid_args(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}
inline std::string not_allowed(std::string_view full_name) {
  return "Command " + std::string(full_name) + " not allowed by ACL";
}
}  // namespace errors

// ---- windows --------------------------------------------------------------------------

enum class WindowEventKind {
  CloseRequested,
  Focused,
  Unfocused,
  Moved,
  Resized,
  ScaleFactorChanged,
  DragDrop,
  Destroyed,
};

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Only meaningful for CloseRequested: the window stays open.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }
  PhysicalPosition position;          // Moved
  PhysicalSize size;                  // Resized
  std::vector<std::string> paths;     // DragDrop

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

class Window;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;

// Where a page's frame mark lies and how it looks now (Window::frame_mark).
struct FrameMark {
  PhysicalPosition at;   // the screen's pixel that shows it, physical
  bool lighter = false;  // which of its two shades it has
  // False while a move or resize that the shell asked for is still on its way: then the mark
  // is about to be somewhere else.
  bool placed = true;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Result<bool> is_visible() const = 0;
  // Who had the keyboard focus. note_focus_owner notes the window that has it now (another
  // program's or one of this program's own) for give_focus_back, unless a note is kept already
  // or this window has the focus itself. give_focus_back hands the focus to the noted window and
  // drops the note, when that window still exists and is shown and the focus has not gone to a
  // third window meanwhile (the focus is with this program or still with that window); else it
  // leaves the focus where it is.
  virtual Status note_focus_owner() = 0;
  virtual Status give_focus_back() = 0;

  // Physical pixels to one CSS pixel of the window's page: the screen's scale times the page's
  // zoom (which follows the desktop's text scale where the window's definition says so).
  virtual Result<double> scale_factor() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  // The monitor that holds the window, or none.
  virtual Result<std::optional<Monitor>> current_monitor() const = 0;

  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status set_size(PhysicalSize size) = 0;
  // Logical size (CSS pixels of the window's page); the shell converts it with the window's
  // scale factor.
  virtual Status set_size_logical(double width, double height) = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
  // Mouse passes through the window to what lies beneath.
  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  // On: a transparent window takes the mouse only where its page shows something (at least
  // half opaque); elsewhere the mouse passes through. Click-through (above) goes first.
  virtual Status set_input_where_opaque(bool on) = 0;
  // On: while the window takes the mouse, it takes none in the room that the desktop's panels
  // reserve along the screen's edges (their struts); the mouse goes to the panels there. The
  // room is read again whenever the window manager publishes a new work area.
  virtual Status set_input_spares_panels(bool on) = 0;

  // The native window id (an X11 window on the gtk backend), if the window has one yet.
  virtual std::optional<std::uint64_t> native_handle() const = 0;
  // Puts the window at the top of the always-on-top band without moving, resizing,
  // showing or activating it.
  virtual Status raise_topmost_no_activate() = 0;

  // The frame mark: every page that the shell shows carries, in the one pixel at its top-left
  // corner and above everything else in it, one of two shades that are all but transparent
  // (premultiplied 0, 0, 0, 3 and 3, 3, 3, 3 of 255). Whatever lies beneath, the screen's pixel
  // there is about 3 levels lighter in each colour with the one than with the other. So after
  // flip_frame_mark, whoever reads that pixel on the screen sees when a frame that the page
  // drew after the flip has reached the screen, and with it all that the page did before.
  virtual Result<FrameMark> frame_mark() const = 0;
  // Asks the page to show the other shade from its next frame on; answers the new shade.
  virtual Result<bool> flip_frame_mark() = 0;

  virtual void on_window_event(WindowEventHandler handler) = 0;
};

// ---- tray -----------------------------------------------------------------------------

struct MenuItem {
  enum class Kind { Item, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;                        // shown literally
  std::optional<std::string> accelerator;  // accelerator text shown beside the item
};

struct Menu {
  std::vector<MenuItem> items;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Pressed, Released };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Released;
};

class App;
class TrayIcon;

struct TrayIconConfig {
  std::string id;
  std::string tooltip;
  std::optional<std::vector<std::uint8_t>> icon_rgba;  // copy of the image
  std::uint32_t icon_width = 0;
  std::uint32_t icon_height = 0;
  Menu menu;
  bool menu_on_left_click = false;
  std::function<void(App&, const std::string& item_id)> on_menu_event;
  std::function<void(TrayIcon&, const TrayIconEvent&)> on_icon_event;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual App& app() = 0;
  virtual Status set_menu(Menu menu) = 0;
};

// ---- system-wide shortcuts --------------------------------------------------------------

struct Modifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
  bool operator==(const Modifiers&) const = default;
};

// A combination of modifiers and one physical key, named by its KeyboardEvent.code.
struct Shortcut {
  Modifiers mods;
  std::string code;
  bool operator==(const Shortcut&) const = default;
};

struct ShortcutHash {
  std::size_t operator()(const Shortcut& s) const noexcept {
    std::size_t h = std::hash<std::string>{}(s.code);
    return h ^ (std::size_t(s.mods.ctrl) | std::size_t(s.mods.alt) << 1 | std::size_t(s.mods.shift) << 2 |
                std::size_t(s.mods.meta) << 3);
  }
};

enum class ShortcutState { Pressed, Released };

class GlobalShortcutService {
 public:
  virtual ~GlobalShortcutService() = default;
  // Registers the combination for the whole desktop; an error when it cannot be had.
  virtual Status register_shortcut(const Shortcut& shortcut) = 0;
  virtual Status unregister_all() = 0;
};

using ShortcutHandler = std::function<void(App&, const Shortcut&, ShortcutState)>;

// ---- dialogs --------------------------------------------------------------------------

struct SaveDialogOptions {
  std::string filter_name;
  std::vector<std::string> extensions;  // without the dot
  std::optional<std::string> start_dir;
  std::string file_name;
};

// Where the user chose to save: a local file's path, or the address (URI) of a place that is
// no local file.
struct SaveLocation {
  bool local = true;
  std::string text;
  bool operator==(const SaveLocation&) const = default;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Opens a save-file dialog without an owner window and waits until the user chose a
  // location or cancelled (nullopt). Choosing a file that exists asks the user first whether
  // to replace it. Must not be called on the main thread: the dialog runs there, driven by
  // the main loop (the caller's thread waits, the loop goes on).
  virtual std::optional<SaveLocation> blocking_save_file(const SaveDialogOptions& options) = 0;
};

// ---- the application handle -------------------------------------------------------------

// Managed values, found by type, alive for the whole process.
class ManagedState {
 public:
  // Builds the value for T in place; a second value for the same type is refused.
  template <class T, class... Args>
  bool emplace(Args&&... args) {
    std::lock_guard<std::mutex> g(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), nullptr);
    if (!inserted) return false;
    it->second = std::make_shared<T>(std::forward<Args>(args)...);
    order_.push_back(std::type_index(typeid(T)));
    return true;
  }
  // The value registered for T, or nullptr.
  template <class T>
  T* try_get() const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  // The types in the order they were registered.
  std::vector<std::type_index> order() const {
    std::lock_guard<std::mutex> g(mutex_);
    return order_;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
  std::vector<std::type_index> order_;
};

class App {
 public:
  virtual ~App() = default;

  // Window by exact label, or nullptr.
  virtual Window* get_window(std::string_view label) = 0;

  // Sends an event to every listener in every window. Any thread; events reach the pages
  // in the order they were sent. `payload_json` is JSON text.
  virtual Status emit(std::string_view event, std::string payload_json) = 0;

  // Ends the event loop and the process with this code. Any thread.
  virtual void exit(int code) = 0;

  // Runs `task` on the main thread soon. Any thread.
  virtual Status run_on_main_thread(std::function<void()> task) = 0;
  // Runs `task` on the task runtime's worker threads. Any thread.
  virtual void spawn_task(std::function<void()> task) = 0;

  virtual Result<PhysicalPosition> cursor_position() = 0;
  // Whether a compositing manager runs: only then are the transparent parts of a window
  // transparent (without one they show black).
  virtual bool compositing() = 0;
  // `handler` runs on the main thread whenever a compositing manager starts or stops, with
  // whether one runs now; it replaces an earlier handler.
  virtual void on_compositing_changed(std::function<void(App&, bool)> handler) = 0;
  // The program's one notice on the desktop's notification service (org.freedesktop.Notifications
  // on the session bus): show_notice shows it (in place of the one shown before, if any), with
  // `summary` and `body` as plain text; withdraw_notice takes it off the desktop. Without a
  // session bus or a notification service nothing shows and nothing fails. Main thread.
  virtual void show_notice(const std::string& summary, const std::string& body) = 0;
  virtual void withdraw_notice() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Result<std::vector<Monitor>> available_monitors() = 0;
  // `handler` runs on the main thread once the monitors have changed (one added or removed,
  // moved or resized, the primary role passed to another) or the desktop's text scale, which
  // zooms the pages, has. It runs before the shell has heard what else followed the change
  // (a window manager moving windows in answer to it): the windows are still where they were.
  // A change may come in steps, each heard of. It replaces an earlier handler.
  virtual void on_monitors_changed(std::function<void(App&)> handler) = 0;

  virtual TrayIcon* tray_by_id(std::string_view id) = 0;
  virtual Result<TrayIcon*> create_tray(TrayIconConfig config) = 0;

  virtual GlobalShortcutService& global_shortcuts() = 0;
  virtual DialogService& dialogs() = 0;

  virtual const Context& context() const = 0;

  ManagedState& managed() { return state_; }
  template <class T>
  T* state() {
    return state_.try_get<T>();
  }

 private:
  ManagedState state_;
};

using InvokeHandler = std::function<bool(App&, InvokeRequest&)>;
using SetupHook = std::function<Status(App&)>;
using SecondInstanceHandler =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;

// Plugins the builder installs, in the order they were added.
struct SingleInstancePlugin {
  SecondInstanceHandler on_second_instance;
};
struct GlobalShortcutPlugin {
  ShortcutHandler handler;
};
struct DialogPlugin {};
using Plugin = std::variant<SingleInstancePlugin, GlobalShortcutPlugin, DialogPlugin>;

// What a backend is handed to run the application.
struct AppSpec {
  std::vector<Plugin> plugins;
  std::vector<std::function<void(ManagedState&)>> state;  // in registration order
  InvokeHandler invoke_handler;  // declines every command when empty
  SetupHook setup;               // none when empty
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Builds the application, creates the windows hidden as defined, runs the setup hook,
  // then the event loop. Returns when the loop ends without an exit code; an error when
  // the application could not be built or run.
  virtual Status run(AppSpec spec, Context context) = 0;
};

class Builder {
 public:
  Builder& plugin(Plugin p) {
    spec_.plugins.push_back(std::move(p));
    return *this;
  }
  // Registers a managed value of type T, built in place from copies of `args` when the
  // application is built.
  template <class T, class... Args>
  Builder& manage(Args... args) {
    spec_.state.push_back([... a = std::move(args)](ManagedState& s) mutable { s.emplace<T>(std::move(a)...); });
    return *this;
  }
  Builder& invoke_handler(InvokeHandler h) {
    spec_.invoke_handler = std::move(h);
    return *this;
  }
  Builder& setup(SetupHook h) {
    spec_.setup = std::move(h);
    return *this;
  }
  const AppSpec& spec() const { return spec_; }
  Status run(Backend& backend, Context context) { return backend.run(std::move(spec_), std::move(context)); }

 private:
  AppSpec spec_;
};

// The backend the program runs on (gtk), chosen at link time.
std::unique_ptr<Backend> make_default_backend();

}  // namespace vellorin::shell
