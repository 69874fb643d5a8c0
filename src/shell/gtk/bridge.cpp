// The host's half of the bridge: requests from the pages, their answers, the shell's own
// commands and the events to the pages.

#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>

#include "shell/gtk/app.hpp"
#include "shell/gtk/held_bytes.hpp"
#include "shell/gtk/page_extension/answer_shelf.hpp"
#include "shell/gtk/text.hpp"
#include "shell/utf8.hpp"

namespace vellorin::shell::gtk {
namespace {

using nlohmann::json;

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

static_assert(kPagesOriginPrefix.starts_with(kOrigin) && kPagesOriginPrefix.size() == kOrigin.size() + 1);

// What one answer needs on the main thread: the engine's reply, the script context its values
// are made in, the page's view as the owner of a bytes answer held for its fetch and, where the
// page's web process has the program's extension, the view to send a bytes answer's memory
// file to. Released on the main thread only.
struct ReplyHandle {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  WebKitWebView* view;
  const void* owner;
  ReplyHandle(WebKitScriptMessageReply* r, JSCContext* c, WebKitWebView* v, const void* o)
      : reply(webkit_script_message_reply_ref(r)),
        context(JSC_CONTEXT(g_object_ref(c))),
        view(v != nullptr ? WEBKIT_WEB_VIEW(g_object_ref(v)) : nullptr),
        owner(o) {}
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    if (view != nullptr) g_object_unref(view);
  }
};

// The bytes to the page's web process in a sealed memory file, under a new token that the reply
// names. The message goes before the reply on the same channel, so it is there when the page
// reads the reply. None when no memory file can be made: the page fetches the bytes instead.
std::optional<std::string> send_beside(WebKitWebView* view, const std::string& bytes) {
  const int fd = sealed_memory_file(bytes);
  if (fd < 0) return std::nullopt;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  std::string token = new_answer_token();
  GVariant* parameters = g_variant_new("(st)", token.c_str(), static_cast<guint64>(bytes.size()));
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kAnswerMessage, parameters, fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(view, message, nullptr, nullptr, nullptr);  // takes the message
  return token;
}

void set_string(JSCValue* object, const char* name, const std::string& text) {
  // JSC takes C strings: the text must be valid UTF-8 without NUL bytes.
  std::string clean = sanitize_utf8(text);
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(object), clean.c_str());
  jsc_value_object_set_property(object, name, v);
  g_object_unref(v);
}

void send_answer(const ReplyHandle& handle, Answer answer) {
  JSCValue* object = jsc_value_new_object(handle.context, nullptr, nullptr);
  JSCValue* ok = jsc_value_new_boolean(handle.context, answer.kind != Answer::Kind::Error);
  jsc_value_object_set_property(object, "ok", ok);
  g_object_unref(ok);
  switch (answer.kind) {
    case Answer::Kind::Json:
      set_string(object, "json", answer.data.empty() ? std::string("null") : answer.data);
      break;
    case Answer::Kind::Bytes:
      if (handle.view != nullptr) {
        if (auto token = send_beside(handle.view, answer.data)) {
          set_string(object, "take", *token);
          break;
        }
      }
      set_string(object, "fetch", held_answers().hold(std::move(answer.data), handle.owner));
      break;
    case Answer::Kind::Error:
      set_string(object, "error", answer.data);
      break;
  }
  webkit_script_message_reply_return_value(handle.reply, object);
  g_object_unref(object);
}

// The sink behind a page request's responder: the answer may come from any thread and is
// handed to the page on the main thread.
class BridgeSink final : public AnswerSink {
 public:
  BridgeSink(WebKitScriptMessageReply* reply, JSCContext* context, WebKitWebView* view, const void* owner)
      : handle_(std::make_shared<ReplyHandle>(reply, context, view, owner)) {}
  ~BridgeSink() override {
    // Only reached without an answer when the sink was kept past its responder.
    std::shared_ptr<ReplyHandle> handle;
    {
      std::lock_guard<std::mutex> g(mutex_);
      handle = std::move(handle_);
    }
    if (handle) pass({Answer::Kind::Error, "no answer from the host"}, std::move(handle));
  }

  void deliver(Answer answer) override {
    std::shared_ptr<ReplyHandle> handle;
    {
      std::lock_guard<std::mutex> g(mutex_);
      handle = std::move(handle_);
    }
    if (handle) pass(std::move(answer), std::move(handle));
  }

 private:
  static void pass(Answer answer, std::shared_ptr<ReplyHandle> handle) {
    if (on_main_thread()) {
      send_answer(*handle, std::move(answer));
      return;
    }
    post_to_main([answer = std::move(answer), handle = std::move(handle)]() mutable {
      send_answer(*handle, std::move(answer));
      handle.reset();
    });
  }

  std::mutex mutex_;
  std::shared_ptr<ReplyHandle> handle_;
};

// ---- argument helpers of the shell's commands ----

struct Args {
  const std::string& command;
  json value;

  const json* get(const char* key) const {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  }
  Result<std::string> string(const char* key) const {
    const json* v = get(key);
    if (v == nullptr) return fail(errors::invalid_args(command, key, std::string("missing required key ") + key));
    if (!v->is_string()) return fail(errors::invalid_args(command, key, "expected a string"));
    return v->get<std::string>();
  }
  std::optional<std::string> optional_string(const char* key) const {
    const json* v = get(key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
  }
  Result<std::uint64_t> number(const char* key) const {
    const json* v = get(key);
    if (v == nullptr) return fail(errors::invalid_args(command, key, std::string("missing required key ") + key));
    if (!v->is_number()) return fail(errors::invalid_args(command, key, "expected a number"));
    auto n = saturate_u64(v->get<double>());
    if (!n) return fail(errors::invalid_args(command, key, "expected a non-negative number"));
    return *n;
  }
};

// Where an event goes: every page, or one window's page.
Result<std::optional<std::string>> event_target(const Args& args, const char* key) {
  const json* t = args.get(key);
  if (t == nullptr || t->is_null()) return std::optional<std::string>();
  if (!t->is_object()) return fail(errors::invalid_args(args.command, key, "expected an object"));
  auto kind = t->find("kind");
  if (kind == t->end() || !kind->is_string()) {
    return fail(errors::invalid_args(args.command, key, "missing required key kind"));
  }
  std::string k = kind->get<std::string>();
  if (k == "Any") return std::optional<std::string>();
  if (k == "Window") {
    auto label = t->find("label");
    if (label == t->end() || !label->is_string()) {
      return fail(errors::invalid_args(args.command, key, "missing required key label"));
    }
    return std::optional<std::string>(label->get<std::string>());
  }
  return fail(errors::invalid_args(args.command, key, "unknown target kind " + k));
}

json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
json monitor_json(const Monitor& m) {
  return {{"name", m.name}, {"position", position_json(m.position)}, {"size", size_json(m.size)},
          {"scaleFactor", m.scale_factor}};
}
json monitor_json(const std::optional<Monitor>& m) { return m ? monitor_json(*m) : json(nullptr); }

template <class T, class F>
void answer_with(Responder& r, const Result<T>& result, F&& to_json) {
  if (result) {
    r.json(dump(to_json(*result)));
  } else {
    r.error(result.error());
  }
}

}  // namespace

namespace {
// A string member of the bridge message, read without turning the whole message into text.
std::optional<std::string> string_member(JSCValue* message, const char* name, bool& malformed) {
  JSCValue* v = jsc_value_object_get_property(message, name);
  std::optional<std::string> out;
  if (v != nullptr && !jsc_value_is_undefined(v)) {
    if (jsc_value_is_string(v)) {
      // As bytes, not as a C string: a NUL inside must not cut the text short.
      if (GBytes* bytes = jsc_value_to_string_as_bytes(v)) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        out = utf8_lossy(std::string_view(data != nullptr ? data : "", data != nullptr ? size : 0));
        g_bytes_unref(bytes);
      }
    } else {
      malformed = true;
    }
  }
  if (v != nullptr) g_object_unref(v);
  return out;
}
}  // namespace

void ShellApp::on_bridge_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  bool malformed = !jsc_value_is_object(message);
  // The page says whether its web process can take bytes beside the reply.
  bool beside = false;
  if (!malformed) {
    JSCValue* v = jsc_value_object_get_property(message, "beside");
    beside = v != nullptr && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
    if (v != nullptr) g_object_unref(v);
  }
  auto sink = std::make_shared<BridgeSink>(reply, jsc_value_get_context(message), beside ? window.view() : nullptr,
                                           window.view());
  std::optional<std::string> command, args, raw, key;
  if (!malformed) {
    command = string_member(message, "cmd", malformed);
    raw = string_member(message, "raw", malformed);
    if (!raw) args = string_member(message, "args", malformed);
    key = string_member(message, "key", malformed);
  }
  if (malformed || !command) {
    Responder(sink, command.value_or("")).error("malformed bridge message");
    return;
  }
  Responder responder(sink, *command);
  // Only the top frame's bridge serves the page: a frame of it (also one of the same origin)
  // that posts to the channel itself is refused, as a page from elsewhere is.
  if (key != window.bridge_key()) {
    responder.error(errors::not_allowed(*command));
    return;
  }
  auto body = page_body(*command, std::move(args), std::move(raw));
  if (!body) {
    responder.error(body.error());
    return;
  }
  dispatch(window, std::move(*command), std::move(*body), std::move(responder));
}

void ShellApp::dispatch(ShellWindow& caller, std::string command, InvokeBody body, Responder responder) {
  const std::string& label = caller.label();
  const Origin origin = caller.page_is_local() ? Origin::Local : Origin::Remote;
  const bool shell_own = command.starts_with("plugin:");
  // The shell's own commands, and every call of a page that is not the program's own, must be
  // granted; the program's commands from its own pages only when the grant says so.
  if (shell_own || origin != Origin::Local || context_.permissions.check_own_commands) {
    if (!permission_allows(context_.permissions, command, label, label, origin)) {
      responder.error(errors::not_allowed(command));
      return;
    }
  }
  if (shell_own) {
    try {
      shell_command(caller, command, body, std::move(responder));
    } catch (...) {
      // The responder went into the call; its destructor answered if the call did not.
    }
    return;
  }
  if (!spec_.invoke_handler) {
    responder.error(errors::command_not_found(command));
    return;
  }
  InvokeRequest request{command, std::move(body), label, std::move(responder)};
  bool handled = false;
  try {
    handled = spec_.invoke_handler(*this, request);
  } catch (const std::exception& e) {
    if (!request.responder.answered()) request.responder.error(e.what());
    return;
  } catch (...) {
    if (!request.responder.answered()) request.responder.error("command " + command + " failed");
    return;
  }
  if (!handled && !request.responder.answered()) request.responder.error(errors::command_not_found(command));
}

void ShellApp::shell_command(ShellWindow& caller, const std::string& command, const InvokeBody& body,
                             Responder r) {
  if (body.kind != InvokeBody::Kind::Json) {
    r.error(errors::invalid_args(command, "args", "expected a JSON object"));
    return;
  }
  // The payload of an event is written out again, one level of recursion per level.
  if (!json_depth_within(body.data, kMaxArgsDepth)) {
    r.error(errors::invalid_args(command, "args",
                                 "the arguments are nested deeper than " + std::to_string(kMaxArgsDepth) + " levels"));
    return;
  }
  json parsed = read_page_json(body.data);
  if (parsed.is_discarded()) {
    r.error(errors::invalid_args(command, "args", "the arguments are not valid JSON"));
    return;
  }
  if (!parsed.is_object()) {
    r.error(errors::invalid_args(command, "args", "expected a JSON object"));
    return;
  }
  Args args{command, std::move(parsed)};

  // ---- events ----
  if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
    auto event = args.string("event");
    if (!event) return r.error(event.error());
    if (!valid_event_name(*event)) return r.error(errors::invalid_args(command, "event", "invalid event name"));
    std::optional<std::string> only;
    if (command == "plugin:event|emit_to") {
      auto target = event_target(args, "target");
      if (!target) return r.error(target.error());
      only = std::move(*target);
    }
    // Passed on with its keys in the order the page wrote them.
    const nlohmann::ordered_json in_order = read_page_json_in_order(body.data);
    auto payload = in_order.find("payload");
    queue_event(std::move(*event),
                payload != in_order.end() ? payload->dump(-1, ' ', false, json::error_handler_t::replace) : "null",
                std::move(only));
    return r.json("null");
  }
  if (command == "plugin:event|listen") {
    auto event = args.string("event");
    if (!event) return r.error(event.error());
    if (!valid_event_name(*event)) return r.error(errors::invalid_args(command, "event", "invalid event name"));
    auto target = event_target(args, "target");
    if (!target) return r.error(target.error());
    const bool first = !caller.listens_to(*event);
    r.json(std::to_string(caller.add_listener(*event)));
    if (first) caller.pass_held_events(*event);
    return;
  }
  if (command == "plugin:event|unlisten") {
    auto event = args.string("event");
    if (!event) return r.error(event.error());
    auto id = args.number("eventId");
    if (!id) return r.error(id.error());
    caller.remove_listener(*id);
    return r.json("null");
  }

  // ---- windows ----
  // Actions act on the calling window only; queries may name another window.
  if (command == "plugin:window|start_dragging") {
    auto s = caller.start_dragging();
    return s ? r.json("null") : r.error(s.error());
  }
  if (command == "plugin:window|internal_toggle_maximize") {
    auto s = caller.toggle_maximize();
    return s ? r.json("null") : r.error(s.error());
  }

  constexpr std::string_view kWindow = "plugin:window|";
  if (command.starts_with(kWindow)) {
    std::string_view op = std::string_view(command).substr(kWindow.size());
    if (op == "get_all_windows") {
      json labels = json::array();
      for (const auto& w : windows_) {
        if (w->alive()) labels.push_back(w->label());
      }
      return r.json(dump(labels));
    }
    if (op == "primary_monitor") return r.json(dump(monitor_json(the_primary_monitor())));
    if (op == "available_monitors") {
      json list = json::array();
      for (const auto& m : all_monitors()) list.push_back(monitor_json(m));
      return r.json(dump(list));
    }
    if (op == "cursor_position") return answer_with(r, cursor_position(), position_json);

    ShellWindow* target = &caller;
    if (auto label = args.optional_string("label")) {
      target = window_of(*label);
      if (target == nullptr) return r.error("window not found");
    }
    ShellWindow& w = *target;
    auto boolean = [](bool b) { return json(b); };
    if (op == "scale_factor") return answer_with(r, w.scale_factor(), [](double d) { return json(d); });
    if (op == "outer_position") return answer_with(r, w.outer_position(), position_json);
    if (op == "inner_position") return answer_with(r, w.inner_position(), position_json);
    if (op == "outer_size") return answer_with(r, w.outer_size(), size_json);
    if (op == "inner_size") return answer_with(r, w.inner_size(), size_json);
    if (op == "is_visible") return answer_with(r, w.is_visible(), boolean);
    if (op == "is_focused") return answer_with(r, w.is_focused(), boolean);
    if (op == "is_maximized") return answer_with(r, w.is_maximized(), boolean);
    if (op == "is_minimized") return answer_with(r, w.is_minimized(), boolean);
    if (op == "is_fullscreen") return answer_with(r, w.is_fullscreen(), boolean);
    if (op == "is_always_on_top") return answer_with(r, w.is_always_on_top(), boolean);
    if (op == "is_decorated") return r.json(dump(json(w.definition().decorations)));
    if (op == "is_resizable" || op == "is_maximizable") return r.json(dump(json(w.definition().resizable)));
    if (op == "is_minimizable" || op == "is_closable" || op == "is_enabled") return r.json("true");
    if (op == "title") {
      if (!w.alive()) return r.error("the window is gone");
      const char* title = gtk_window_get_title(w.gtk_window());
      return r.json(dump(json(title != nullptr ? title : "")));
    }
    if (op == "current_monitor") {
      auto m = w.current_monitor();
      if (!m) return r.error(m.error());
      return r.json(dump(monitor_json(*m)));
    }
  }

  // Granted but not one the shell carries out.
  r.error(errors::command_not_found(command));
}

// ---- events to the pages ----

Status ShellApp::emit(std::string_view event, std::string payload_json) {
  if (!valid_event_name(event)) return fail("invalid event name");
  std::string payload = sanitize_utf8(payload_json);
  if (!json::accept(payload)) return fail("event payload is not JSON");
  queue_event(std::string(event), std::move(payload), std::nullopt);
  return {};
}

void ShellApp::queue_event(std::string event, std::string payload_json, std::optional<std::string> only) {
  bool drain_now = false;
  bool post = false;
  {
    std::lock_guard<std::mutex> g(events_mutex_);
    events_.push_back({sanitize_utf8(event), sanitize_utf8(payload_json), std::move(only)});
    if (on_main_thread()) {
      drain_now = true;
    } else if (!drain_posted_) {
      drain_posted_ = true;
      post = true;
    }
  }
  if (drain_now) {
    drain_events();
  } else if (post) {
    post_to_main([this] { drain_events(); });
  }
}

void ShellApp::drain_events() {
  if (draining_) return;  // the outer drain delivers it, in order
  draining_ = true;
  for (;;) {
    PendingEvent next;
    {
      std::lock_guard<std::mutex> g(events_mutex_);
      if (events_.empty()) {
        drain_posted_ = false;
        break;
      }
      next = std::move(events_.front());
      events_.pop_front();
    }
    for (const auto& w : windows_) {
      if (!w->alive()) continue;
      if (next.only && *next.only != w->label()) continue;
      // The shell's notices to one window (its moves) are of the moment: only what goes to
      // every page is kept for a page that does not listen yet.
      if (!next.only) w->keep_until_listened(next.event, next.payload);
      w->deliver_event(next.event, next.payload);
    }
  }
  draining_ = false;
}

}  // namespace vellorin::shell::gtk
