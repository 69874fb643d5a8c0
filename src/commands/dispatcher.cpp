/*
 * Maps the pages' command names to handlers and runs them. Two constant tables pair each name with
 * Runs::Inline or Runs::Task and a captureless handler. dispatch searches one table, and run
 * builds the Args and calls the handler inside a try, so a throw becomes an error answer. Inline
 * commands finish on the caller's thread, while task commands move the request into a shared_ptr
 * held by a task spawned through the app. invoke_handler tries the program table first, and the
 * test table only when the test hook is on.
 */
#include "commands/dispatcher.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "capture/capture.hpp"
#include "capture/screenshot.hpp"
#include "capture/shown.hpp"
#include "commands/json.hpp"
#include "commands/log_warning.hpp"
#include "commands/quit_app.hpp"
#include "language/installer_language.hpp"
#include "overlay/click_through.hpp"
#include "overlay/compositor_notice.hpp"
#include "shortcuts/registry.hpp"
#include "shortcuts/tray_menu.hpp"
#include "toolbar/toolbar.hpp"
#include "update/update.hpp"

namespace vellorin::commands {

namespace {

using platform::Platform;
using shell::App;
using shell::Responder;

// The windows whose last changes a capture waits to see on the screen (capture/shown.hpp): the
// lens's screen grab reads the screen without the drawings, a screenshot without the lens and
// the panels that its start closed.
constexpr std::string_view kOverlayOnly[] = {"overlay"};
constexpr std::string_view kOwnWindows[] = {"overlay", "toolbar"};

// A capture frame as raw bytes, or the error.
void answer_frame(Responder& r, shell::Result<std::string> frame) {
  // A successful frame is answered with raw bytes rather than JSON text.
  if (frame) {
    r.bytes(std::move(*frame));
  } else {
    r.error(frame.error());
  }
}

// ---- the program's commands, in the pages' order ----

constexpr Command kProgram[] = {
    {"set_click_through", Runs::Inline,
     [](App& app, const Platform& p, const Args& a, Responder& r) {
       // A decoding error answers the request and the body never runs, so set_click_through only
       // ever sees a full set of arguments.
       if (auto v = decode_set_click_through(a))
         answer(r, set_click_through(app, p.capabilities, v->enabled, v->spare_panels));
       else
         r.error(v.error());
     }},
    {"compositing", Runs::Inline,
     [](App& app, const Platform& p, const Args&, Responder& r) {
       r.json(overlay_composited(app, p.capabilities) ? "true" : "false");
     }},
    {"notify_no_compositor", Runs::Inline,
     [](App& app, const Platform& p, const Args& a, Responder& r) {
       if (auto v = decode_notify_no_compositor(a)) {
         notify_no_compositor(app, p.capabilities, v->summary, v->body);
         // Commands whose body returns nothing still answer, with null, once the body is done.
         r.json(answers::null());
       } else {
         r.error(v.error());
       }
     }},
    {"raise_toolbar_now", Runs::Inline,
     [](App& app, const Platform&, const Args&, Responder& r) {
       raise_toolbar_now(app);
       r.json(answers::null());
     }},
    {"set_toolbar_frame", Runs::Inline,
     [](App& app, const Platform&, const Args& a, Responder& r) {
       if (auto v = decode_set_toolbar_frame(a))
         answer(r, set_toolbar_frame(app, *v));
       else
         r.error(v.error());
     }},
    {"publish_strip_rect", Runs::Inline,
     [](App& app, const Platform&, const Args& a, Responder& r) {
       if (auto v = decode_publish_strip_rect(a))
         answer(r, publish_strip_rect(app, *v));
       else
         r.error(v.error());
     }},
    {"toolbar_space", Runs::Inline,
     [](App& app, const Platform&, const Args&, Responder& r) { answer(r, toolbar_space(app)); }},
    {"center_toolbar_vertically", Runs::Inline,
     [](App& app, const Platform&, const Args&, Responder& r) { answer(r, center_toolbar_vertically(app)); }},
    {"show_toolbar", Runs::Inline,
     [](App& app, const Platform&, const Args&, Responder& r) { answer(r, show_toolbar(app)); }},
    {"toolbar_keyboard", Runs::Inline,
     [](App& app, const Platform&, const Args& a, Responder& r) {
       // The single key is read directly, with no decoder; a missing or non-boolean `wanted`
       // answers the argument error.
       if (auto wanted = a.boolean("wanted")) {
         toolbar_keyboard(app, *wanted);
         r.json(answers::null());
       } else {
         r.error(wanted.error());
       }
     }},
    {"set_global_shortcuts", Runs::Inline,
     [](App& app, const Platform&, const Args& a, Responder& r) {
       // The returned ids are answered as a JSON array of strings, an empty array when the list is
       // empty.
       if (auto v = decode_set_global_shortcuts(a))
         r.json(answers::to_json(set_global_shortcuts(app, *v)));
       else
         r.error(v.error());
     }},
    {"set_menu_labels", Runs::Inline,
     [](App& app, const Platform&, const Args& a, Responder& r) {
       if (auto v = decode_set_menu_labels(a))
         answer(r, set_menu_labels(app, std::move(*v)));
       else
         r.error(v.error());
     }},
    // A task: it waits for the screen (capture/shown.hpp), which the main thread draws.
    {"begin_screenshot", Runs::Task,
     [](App& app, const Platform& p, const Args&, Responder& r) {
       // Each task opens its own display from the platform. The wait comes first, so
       // begin_screenshot runs only after the overlay and the toolbar show their last changes.
       auto display = p.open_display();
       wait_until_shown(app, *display, kOwnWindows);
       answer(r, begin_screenshot(app, *display));
     }},
    {"cancel_screenshot", Runs::Inline,
     [](App& app, const Platform&, const Args&, Responder& r) {
       cancel_screenshot(app);
       r.json(answers::null());
     }},
    {"cursor_position", Runs::Inline,
     [](App& app, const Platform&, const Args&, Responder& r) { r.json(answers::to_json(cursor_position(app))); }},
    {"foreground_window", Runs::Inline,
     [](App& app, const Platform& p, const Args&, Responder& r) {
       auto display = p.open_display();
       json::Writer w;
       // The window id is written with unsigned_integer, so the answer is a bare JSON number.
       w.unsigned_integer(foreground_window(app, *display));
       r.json(w.take());
     }},
    {"update_info", Runs::Inline,
     [](App& app, const Platform&, const Args&, Responder& r) { r.json(answers::to_json(update_info(app))); }},
    {"open_download", Runs::Inline, [](App& app, const Platform& p, const Args&, Responder& r) {
       answer(r, open_download(app, p.url_opener, update_server().download_prefix()));
     }},
    {"quit_app", Runs::Inline,
     [](App& app, const Platform&, const Args&, Responder& r) {
       quit_app(app);
       r.abandon();  // the process is ending: the page gets no answer
     }},
    {"log_warning", Runs::Inline,
     [](App&, const Platform&, const Args& a, Responder& r) {
       // A missing or null `text` logs nothing but is still answered with null; any other kind
       // answers the argument error.
       auto text = a.optional_text("text");
       if (!text) return r.error(text.error());
       if (*text) log_warning(std::cerr, **text);
       r.json(answers::null());
     }},
    {"installer_language", Runs::Inline,
     [](App&, const Platform& p, const Args&, Responder& r) {
       r.json(answers::to_json(installer_language(p.registry)));
     }},
    {"save_screenshot", Runs::Task,
     [](App& app, const Platform& p, const Args& a, Responder& r) {
       auto v = decode_save_screenshot(a);
       if (!v) return r.error(v.error());
       // The known folders come from the platform, and local_time_now is handed in with them
       // through SaveServices.
       answer(r, save_screenshot(app, *v, SaveServices{p.known_folders, local_time_now}));
     }},
    {"capture_region", Runs::Task,
     [](App& app, const Platform& p, const Args& a, Responder& r) {
       auto v = decode_capture_region(a);
       // Arguments are decoded before the display is opened, so bad ones are refused without
       // touching the screen; only the overlay is waited for.
       if (!v) return r.error(v.error());
       auto display = p.open_display();
       wait_until_shown(app, *display, kOverlayOnly);
       answer_frame(r, capture_region(*display, *v));
     }},
    {"capture_window_region", Runs::Task,
     [](App& app, const Platform& p, const Args& a, Responder& r) {
       auto v = decode_capture_window_region(a);
       if (!v) return r.error(v.error());
       auto display = p.open_display();
       answer_frame(r, capture_window_region(app, *display, *v));
     }},
};

// ---- test commands ----

std::string echo(const Args& a, Responder& r) {
  // Either answers the value and returns an empty string, or returns the argument error
  // unanswered; the callers answer only a non-empty result.
  auto v = a.value("value");
  if (!v) return v.error();
  json::Writer w;
  w.value(**v);
  r.json(w.take());
  return {};
}

constexpr Command kTest[] = {
    {"test_echo", Runs::Inline,
     [](App&, const Platform&, const Args& a, Responder& r) {
       if (auto e = echo(a, r); !e.empty()) r.error(e);
     }},
    {"test_bytes", Runs::Inline,
     [](App&, const Platform&, const Args&, Responder& r) {
       // The size is fixed before filling, so the zero byte at index 0 is kept, and index i holds
       // byte i.
       std::string bytes(256, '\0');
       for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
       r.bytes(std::move(bytes));
     }},
    {"test_error", Runs::Inline,
     [](App&, const Platform&, const Args& a, Responder& r) {
       auto m = a.optional_text("message");
       // This always answers an error: the argument error when `message` is present but neither a
       // string nor null, otherwise the given text or "test error".
       r.error(!m ? m.error() : m->value_or("test error"));
     }},
    {"test_task", Runs::Task,
     [](App&, const Platform&, const Args& a, Responder& r) {
       if (auto e = echo(a, r); !e.empty()) r.error(e);
     }},
};

// Answers a request whose handler threw, unless it answered before. Never throws.
void answer_failure(Responder& r, const std::string& command, const char* what) noexcept {
  // The answered() check prevents a second answer when the handler answered before throwing. With
  // what null, the text is just "command <name> failed".
  try {
    if (!r.answered()) r.error("command " + command + " failed" + (what ? std::string(": ") + what : std::string()));
  } catch (...) {
    // Out of memory even for the text: the responder answers on destruction.
  }
}

void run(const Command& c, App& app, const Platform& platform, shell::InvokeRequest& request) noexcept {
  try {
    // Args is built inside the try, so a throw while parsing is answered like a throw from the
    // handler.
    const Args args(request.command, request.body);
    c.handler(app, platform, args, request.responder);
  } catch (const std::exception& e) {
    answer_failure(request.responder, request.command, e.what());
  } catch (...) {
    answer_failure(request.responder, request.command, nullptr);
  }
}

}  // namespace

std::span<const Command> program_commands() { return kProgram; }
std::span<const Command> test_commands() { return kTest; }

bool test_hook_enabled() {
  // A function-local static is initialised once, thread-safely, so changing the variable after the
  // first call has no effect; an empty value counts as off.
  static const bool enabled = [] {
    const char* v = std::getenv("VELLORIN_TEST_HOOK");
    return v != nullptr && *v != '\0';
  }();
  return enabled;
}

bool dispatch(std::span<const Command> table, App& app, const Platform& platform, shell::InvokeRequest& request) {
  const Command* found = nullptr;
  for (const auto& c : table) {
    if (c.name == request.command) {
      found = &c;
      break;
    }
  }
  if (found == nullptr) return false;

  if (found->runs == Runs::Inline) {
    run(*found, app, platform, request);
    return true;
  }

  // The task owns the request from here on. When it cannot be started, the request is
  // answered here, wherever it is at that moment.
  std::shared_ptr<shell::InvokeRequest> owned;
  try {
    // If make_shared throws, owned stays empty and the request is still the caller's, so the
    // failure is answered on request.responder. If spawn_task throws, the request has already
    // moved into owned and is answered there.
    owned = std::make_shared<shell::InvokeRequest>(std::move(request));
    // The Command is copied into the task, while app and platform are captured by reference and
    // must outlive it.
    app.spawn_task([command = *found, &app, &platform, owned] { run(command, app, platform, *owned); });
  } catch (const std::exception& e) {
    Responder& r = owned ? owned->responder : request.responder;
    answer_failure(r, std::string(found->name), e.what());
  } catch (...) {
    Responder& r = owned ? owned->responder : request.responder;
    answer_failure(r, std::string(found->name), nullptr);
  }
  // Returns true even when the task could not start, since the request was taken and has been
  // answered.
  return true;
}

}  // namespace vellorin::commands

namespace vellorin {

bool invoke_handler(shell::App& app, const platform::Platform& platform, shell::InvokeRequest& request) {
  // The program table is searched first, so a name in both tables runs the program's command. With
  // the hook off, a test name returns false and stays with the shell.
  if (commands::dispatch(commands::program_commands(), app, platform, request)) return true;
  return commands::test_hook_enabled() && commands::dispatch(commands::test_commands(), app, platform, request);
}

}  // namespace vellorin
