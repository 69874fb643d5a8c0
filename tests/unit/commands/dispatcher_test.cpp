// The dispatcher: names, answers exactly once, task commands, the program's and the test
// commands.

#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <latch>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "language/installer_language.hpp"
#include "platform/fake/platform.hpp"
#include "records.hpp"
#include "shell/fake/fake.hpp"
#include "update/update.hpp"

namespace vellorin::commands {
namespace {

using platform::Platform;
using shell::Answer;
using shell::App;
using shell::InvokeBody;
using shell::InvokeRequest;
using shell::Responder;
using shell::fake::FakeApp;
using shell::fake::make_request;
using shell::fake::RecordingSink;

// Builds a request whose body is five raw bytes rather than a JSON argument object. A command that
// reads any key must refuse it, while one that reads no key still runs. The responder answers into
// `sink` under the command's name.
InvokeRequest raw_request(const std::string& command, const std::shared_ptr<RecordingSink>& sink) {
  return InvokeRequest{command, InvokeBody{InvokeBody::Kind::Raw, std::string("\x89PNG\0", 5)}, "overlay",
                       Responder(sink, command)};
}

// Each test gets its own fake platform, fake app and sink. Tests that check one answer per case
// swap in a fresh sink first, so `only_answer` sees that case alone.
class Dispatcher : public ::testing::Test {
 protected:
  // One request through `table`; the request is gone (and so answered) afterwards.
  bool call(std::span<const Command> table, const std::string& command, std::string args) {
    // The responder inside the request records its answer in `sink`.
    auto request = make_request(command, std::move(args), sink);
    // True when `table` holds the name. A task command returns here before its body has answered.
    return dispatch(table, app, fakes, request);
  }
  // Goes through `invoke_handler`, the entry the shell uses. It serves the program's commands, and
  // the test commands only while the test hook is on, as the last test checks.
  bool invoke(const std::string& command, std::string args) {
    auto request = make_request(command, std::move(args), sink);
    return invoke_handler(app, fakes, request);
  }
  Answer only_answer() {
    auto answers = sink->answers();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Answer{Answer::Kind::Error, "<none>"} : answers.front();
  }

  // Members are destroyed in reverse order, so the app and its tasks go before the platform they
  // use.
  platform::fake::FakePlatform fakes;  // outlives the app's tasks
  FakeApp app;
  // Shared with each responder, which records answers in it.
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// ---- names ----

TEST_F(Dispatcher, NamesMatchExactlyAndOthersAreLeftToTheShell) {
  // Near misses in case and spacing, the empty name, a shell plugin's name, and a test command.
  for (const char* name :
       {"Quit_app", "quit_app ", " quit_app", "quit", "", "QUIT_APP", "plugin:event|emit", "test_echo"}) {
    SCOPED_TRACE(name);
    // With the hook on, test_echo is one of ours and is taken, so it has no place here.
    if (test_hook_enabled() && std::string_view(name) == "test_echo") continue;
    auto request = make_request(name, "{}", sink);
    // False means the dispatcher did not take the request, ran nothing and answered nothing.
    EXPECT_FALSE(invoke_handler(app, fakes, request));
    // Left as it was: the shell answers it with its own error.
    EXPECT_FALSE(request.responder.answered());
    // The responder keeps the exact name, so the shell's error can quote it.
    EXPECT_EQ(request.responder.command(), name);
    // Lets the request go without an answer, which keeps the sink empty for the check below.
    request.responder.abandon();
  }
  EXPECT_TRUE(sink->answers().empty());
  // No body ran: nothing quit and nothing was logged.
  EXPECT_FALSE(app.exit_code().has_value());
  EXPECT_TRUE(app.log().empty());
}

TEST_F(Dispatcher, TheProgramServesOnlyItsOwnCommandNames) {
  // The names the program may serve. Every entry of `program_commands` must be among them and
  // appear once.
  const std::set<std::string_view> ours{
      "set_click_through",         "cursor_position",   "foreground_window",    "capture_region",
      "capture_window_region",     "raise_toolbar_now", "begin_screenshot",     "cancel_screenshot",
      "save_screenshot",           "set_toolbar_frame", "publish_strip_rect",   "toolbar_space",
      "center_toolbar_vertically", "show_toolbar",      "set_global_shortcuts", "set_menu_labels",
      "installer_language",        "update_info",       "open_download",        "quit_app",
      "log_warning",               "compositing",       "notify_no_compositor", "toolbar_keyboard"};
  std::set<std::string_view> seen;
  for (const auto& c : program_commands()) {
    EXPECT_TRUE(ours.contains(c.name)) << c.name;
    EXPECT_TRUE(seen.insert(c.name).second) << "twice: " << c.name;
    // begin_screenshot too: it waits for the screen, which the main thread draws.
    const bool task = c.name == "save_screenshot" || c.name == "capture_region" || c.name == "capture_window_region" ||
                      c.name == "begin_screenshot";
    EXPECT_EQ(c.runs, task ? Runs::Task : Runs::Inline) << c.name;
  }
  EXPECT_TRUE(seen.contains("quit_app"));
  EXPECT_TRUE(seen.contains("installer_language"));
  // A test command may not reuse a name of the program's.
  for (const auto& c : test_commands()) EXPECT_FALSE(ours.contains(c.name)) << c.name;
}

// ---- answering once ----

// Handlers of a small table of our own; they count their runs in the app's managed state.
struct RunCount {
  // Atomic because task bodies count from worker threads while the test reads the count.
  std::atomic<int> count{0};
};
// Needs a RunCount placed in the app's managed state first, as each test using it does.
void count(App& app) { app.state<RunCount>()->count++; }

// Each entry drives one path of the dispatcher: a thrown standard exception, a thrown
// non-exception, a throw after an answer, no answer at all, an argument reader inline, and the
// same in tasks.
constexpr Command kMechanics[] = {
    {"throws", Runs::Inline,
     [](App& app, const Platform&, const Args&, Responder&) {
       count(app);
       // The dispatcher turns this into the answer "command throws failed: kaboom".
       throw std::runtime_error("kaboom");
     }},
    {"throws_int", Runs::Inline, [](App&, const Platform&, const Args&, Responder&) { throw 42; }},
    {"answers_then_throws", Runs::Inline,
     [](App&, const Platform&, const Args&, Responder& r) {
       // The first answer stands; the throw after it adds no second answer.
       r.json("1");
       throw std::runtime_error("late");
     }},
    {"forgets", Runs::Inline, [](App&, const Platform&, const Args&, Responder&) {}},
    {"reads_flag", Runs::Inline,
     [](App& app, const Platform&, const Args& a, Responder& r) {
       // The reader for `enabled`. Its error text is the invalid-args message that names the key.
       if (auto v = decode_set_click_through(a)) {
         count(app);
         r.json(v->enabled ? "true" : "false");
       } else {
         r.error(v.error());
       }
     }},
    {"task_throws", Runs::Task,
     [](App& app, const Platform&, const Args&, Responder&) {
       count(app);
       throw std::runtime_error("in task");
     }},
    {"task_capture", Runs::Task,
     [](App& app, const Platform&, const Args& a, Responder& r) {
       // This reader refuses a fractional x such as 10.5 and takes a negative whole one such as
       // -20.
       if (auto v = decode_capture_region(a)) {
         count(app);
         // Answers bytes holding x as decimal text, so an x of -20 comes back as "-20".
         r.bytes(std::to_string(v->x));
       } else {
         r.error(v.error());
       }
     }},
};

// For a non-standard throw there is no message to add, so the answer stops after "failed". For a
// body that forgets, the dispatcher gives the answer itself.
TEST_F(Dispatcher, EveryTakenRequestIsAnsweredExactlyOnce) {
  app.managed().emplace<RunCount>();
  const std::pair<const char*, Answer> cases[] = {
      {"throws", {Answer::Kind::Error, "command throws failed: kaboom"}},
      {"throws_int", {Answer::Kind::Error, "command throws_int failed"}},
      {"answers_then_throws", {Answer::Kind::Json, "1"}},
      {"forgets", {Answer::Kind::Error, "command forgets ended without an answer"}},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    // A fresh sink per case, so each case must yield exactly one answer.
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(call(kMechanics, name, "{}"));
    const Answer a = only_answer();
    EXPECT_EQ(a.kind, expected.kind);
    EXPECT_EQ(a.data, expected.data);
  }
}

TEST_F(Dispatcher, ARefusedArgumentRunsNoBody) {
  app.managed().emplace<RunCount>();
  // A number, a string, a missing key, an array instead of an object, and text that is no JSON.
  // Each is answered as an error about `enabled`.
  for (const char* args : {R"({"enabled": 1})", R"({"enabled": "true"})", "{}", "[true]", "{"}) {
    SCOPED_TRACE(args);
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(call(kMechanics, "reads_flag", args));
    const Answer a = only_answer();
    EXPECT_EQ(a.kind, Answer::Kind::Error);
    EXPECT_EQ(a.data.rfind(shell::errors::invalid_args("reads_flag", "enabled", ""), 0), 0u) << a.data;
  }
  {
    // The raw body has no keys, so the reader refuses it. Only the count below matters here.
    auto request = raw_request("reads_flag", sink);
    EXPECT_TRUE(dispatch(kMechanics, app, fakes, request));
  }
  // Zero proves that no refused argument, raw body included, let the body run.
  EXPECT_EQ(app.state<RunCount>()->count, 0);
  sink = std::make_shared<RecordingSink>();
  // Keys the reader does not know, here `x`, are ignored.
  EXPECT_TRUE(call(kMechanics, "reads_flag", R"({"x": 3, "enabled": true})"));
  EXPECT_EQ(only_answer().data, "true");
  EXPECT_EQ(app.state<RunCount>()->count, 1);
}

// ---- task commands ----

TEST_F(Dispatcher, TaskArgumentErrorsAndThrowsAreAnsweredFromTheTask) {
  app.managed().emplace<RunCount>();
  // The calls return at once and the answers come from workers in any order, so the test waits for
  // idle and compares them as a multiset. Here 10.5 is refused for x, while -20 is taken.
  EXPECT_TRUE(call(kMechanics, "task_capture", R"({"x": 10.5, "y": 0, "w": 1, "h": 1})"));
  EXPECT_TRUE(call(kMechanics, "task_throws", "{}"));
  EXPECT_TRUE(call(kMechanics, "task_capture", R"({"x": -20, "y": 0, "w": 1, "h": 1})"));
  app.wait_idle();
  auto answers = sink->answers();
  ASSERT_EQ(answers.size(), 3u);
  std::multiset<std::pair<Answer::Kind, std::string>> got;
  // Error texts are cut to 60 characters. The argument error is matched separately by its prefix.
  for (const auto& a : answers) got.insert({a.kind, a.data.substr(0, 60)});
  const std::string arg_error = shell::errors::invalid_args("task_capture", "x", "");
  EXPECT_EQ(got.count({Answer::Kind::Error, "command task_throws failed: in task"}), 1u);
  EXPECT_EQ(got.count({Answer::Kind::Bytes, "-20"}), 1u);
  bool named_x = false;
  for (const auto& a : answers) named_x |= a.kind == Answer::Kind::Error && a.data.rfind(arg_error, 0) == 0;
  EXPECT_TRUE(named_x);
  EXPECT_EQ(app.state<RunCount>()->count, 2);  // the throwing body and the good capture
}

// A task that holds its worker until `gate` opens; answers its `value`.
struct Gate {
  // Each of the two tasks counts down and waits, so neither goes on until both run at once. That
  // needs at least two workers.
  std::latch started{2};
  // Set by the test to release both tasks. The shared future lets both wait on it.
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
};
constexpr Command kWaiting[] = {
    {"wait", Runs::Task,
     [](App& app, const Platform&, const Args& a, Responder& r) {
       auto* gate = app.state<Gate>();
       gate->started.count_down();
       gate->started.wait();  // both tasks are in flight at once
       gate->opened.wait();
       // The argument `"\"a\""` reads as the string `"a"`, quotes included. That string is itself
       // JSON text and is answered as it stands.
       r.json(std::string(a.value("value").value()->as_string()));
     }},
};

TEST_F(Dispatcher, TwoTasksInFlightAreBothAnsweredAndNothingWaitsForThem) {
  app.managed().emplace<Gate>();
  // Had dispatch run the body inline, it would block here forever, since the latch needs a second
  // task.
  EXPECT_TRUE(call(kWaiting, "wait", R"({"value": "\"a\""})"));
  EXPECT_TRUE(call(kWaiting, "wait", R"({"value": "\"b\""})"));
  // Both dispatches returned while their tasks are held.
  EXPECT_TRUE(sink->answers().empty());
  app.state<Gate>()->open.set_value();
  // A bounded wait, so a lost answer fails the test instead of hanging it.
  ASSERT_TRUE(sink->wait_for(2));
  app.wait_idle();
  std::multiset<std::string> got;
  for (const auto& a : sink->answers()) got.insert(a.data);
  EXPECT_EQ(got, (std::multiset<std::string>{"\"a\"", "\"b\""}));
}

// A task that needs the main thread for a while (as the save dialog does) and answers with
// what the main thread gave it.
constexpr Command kHop[] = {
    {"hop", Runs::Task,
     [](App& app, const Platform&, const Args&, Responder& r) {
       // Held by a shared pointer, so the promise lives as long as the queued closure that sets
       // it.
       auto result = std::make_shared<std::promise<std::string>>();
       auto future = result->get_future();
       // Queues the closure for the main thread. If queueing fails, the body answers that error
       // instead of waiting.
       auto sent = app.run_on_main_thread([result] { result->set_value("\"from main\""); });
       if (!sent) return r.error(sent.error());
       // Blocks this worker until the main thread runs the closure, which here happens only
       // through `drain_main`.
       r.json(future.get());
     }},
};

TEST_F(Dispatcher, TheMainThreadServesInlineCommandsWhileATaskWaitsOnIt) {
  // The pause gives the task time to queue its closure. The inline commands after it are answered
  // at once, without draining the main thread.
  EXPECT_TRUE(call(kHop, "hop", "{}"));
  // The task is now waiting for the main thread; inline commands are answered meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(call(test_commands(), "test_echo", R"({"value": 1})"));
  EXPECT_TRUE(call(test_commands(), "test_error", "{}"));
  auto early = sink->answers();
  ASSERT_EQ(early.size(), 2u);
  EXPECT_EQ(early[0].data, "1");
  EXPECT_EQ(early[1].data, "test error");
  // The main thread's turn; the task then answers.
  for (int i = 0; i < 500 && sink->answers().size() < 3; ++i) {
    app.drain_main();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto all = sink->answers();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].data, "\"from main\"");
}

// ---- the program's commands ----

TEST_F(Dispatcher, QuitAppExitsWithZeroAndLeavesThePageUnanswered) {
  // Taken and run: the exit code is 0 and no answer is given.
  EXPECT_TRUE(invoke("quit_app", "{}"));
  EXPECT_EQ(app.exit_code(), 0);
  {
    // Raw bytes: it reads no key, so it runs as well.
    auto request = raw_request("quit_app", sink);
    EXPECT_TRUE(invoke_handler(app, fakes, request));
  }
  EXPECT_EQ(app.exit_code(), 0);
  // Neither call answered the page.
  EXPECT_TRUE(sink->answers().empty());
}

// The platform's registry answers, not the files of whoever runs the test.
TEST_F(Dispatcher, InstallerLanguageAnswersTheStoredTextOrNull) {
  // Nothing is stored yet, so the answer is the JSON null.
  EXPECT_TRUE(invoke("installer_language", "{}"));
  // Stores the text under the key and value names the language module exports. The answer is that
  // text as a JSON string.
  fakes.registry.set_string(std::string(installer_language_key), std::string(installer_language_value), u"1031");
  // An extra key is ignored. The raw body below is answered too, because the command reads no key.
  EXPECT_TRUE(invoke("installer_language", R"({"ignored": true})"));
  {
    auto request = raw_request("installer_language", sink);
    EXPECT_TRUE(invoke_handler(app, fakes, request));
  }
  auto answers = sink->answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].kind, Answer::Kind::Json);
  EXPECT_EQ(answers[0].data, "null");
  EXPECT_EQ(answers[1].data, "\"1031\"");
  EXPECT_EQ(answers[2].data, "\"1031\"");
  // Every registry handle the command opened was closed again.
  EXPECT_EQ(fakes.registry.open_now(), 0);
}

TEST_F(Dispatcher, AWarningOfAPageGoesToStandardErrorAsOneLine) {
  std::ostringstream err;
  // Standard error is captured and put back before the checks, so failures still print normally.
  auto* old = std::cerr.rdbuf(err.rdbuf());
  // The text holds quotes and a newline. The line written keeps the quotes, puts "?" for the
  // newline, starts with "vellorin: " and ends with one newline.
  EXPECT_TRUE(invoke("log_warning", R"({"text": "the stored shortcut \"KeyB\" is not used\nsecond"})"));
  EXPECT_TRUE(invoke("log_warning", "{}"));  // nothing to say
  // A number for `text` is refused, and nothing is written for it.
  EXPECT_TRUE(invoke("log_warning", R"({"text": 5})"));
  std::cerr.rdbuf(old);
  EXPECT_EQ(err.str(), "vellorin: the stored shortcut \"KeyB\" is not used?second\n");
  auto answers = sink->answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].data, "null");
  EXPECT_EQ(answers[1].data, "null");
  EXPECT_EQ(answers[2].kind, Answer::Kind::Error);
}

// The capture commands' arguments are read in their tasks, before anything is captured.
TEST_F(Dispatcher, ACaptureOrSaveWithARefusedArgumentCapturesNothing) {
  // A 1×1 pending picture. It must survive every refused call below, so the save was refused
  // before taking it.
  app.managed().emplace<PendingShotState>();
  **app.state<PendingShotState>()->lock() = PendingShot{{1, 2, 3, 255}, 1, 1, 1.0};
  // A fractional x, a negative width, and a height given as a string.
  const std::pair<const char*, const char*> cases[] = {
      {"capture_region", R"({"x": 10.5, "y": 0, "w": 1, "h": 1})"},
      {"capture_window_region", R"({"x": 0, "y": 0, "w": -5, "h": 1})"},
      {"save_screenshot", R"({"x": 0, "y": 0, "w": 1, "h": "1"})"},
  };
  for (const auto& [name, args] : cases) {
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(invoke(name, args));
    app.wait_idle();
    const Answer a = only_answer();
    EXPECT_EQ(a.kind, Answer::Kind::Error) << name;
    // The invalid-args message names the command in backticks.
    EXPECT_TRUE(a.data.find("for command `" + std::string(name) + "`") != std::string::npos) << a.data;
  }
  EXPECT_TRUE(app.log().empty());
  EXPECT_TRUE(**app.state<PendingShotState>()->lock());  // the pending picture is still there
}

// The toolbar's commands.
class ToolbarCommands : public Dispatcher {
 protected:
  // Both windows exist, so the toolbar commands can find them. The toolbar is 56×560 at (100,
  // 100); the overlay is 1920×1080 at the origin.
  void SetUp() override {
    auto& toolbar = app.add_window("toolbar");
    toolbar.position = {100, 100};
    toolbar.size = {56, 560};
    auto& overlay = app.add_window("overlay");
    overlay.position = {0, 0};
    overlay.size = {1920, 1080};
  }
};

TEST_F(ToolbarCommands, ARefusedArgumentLeavesTheWindowsAlone) {
  // A frame without stripH, a frame with dy as a string and no strip keys, and a rectangle whose h
  // is null.
  const std::pair<const char*, const char*> cases[] = {
      {"set_toolbar_frame",
       R"({"width": 56, "height": 300, "dx": 10, "dy": 10, "stripX": 0, "stripY": 0, "stripW": 56})"},
      {"set_toolbar_frame", R"({"width": 56, "height": 300, "dx": 10, "dy": "10"})"},
      {"publish_strip_rect", R"({"x": 0, "y": 0, "w": 56, "h": null})"},
  };
  for (const auto& [name, args] : cases) {
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(invoke(name, args));
    EXPECT_EQ(only_answer().kind, Answer::Kind::Error) << name;
  }
  EXPECT_TRUE(app.log().empty());
  // No toolbar rectangle event was sent, and the toolbar did not move.
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(app.window("toolbar")->position, (shell::PhysicalPosition{100, 100}));

  sink = std::make_shared<RecordingSink>();
  // Fractional and exponent numbers are taken for dx and dy. Only the fact that the toolbar moved
  // is checked, not where it went.
  EXPECT_TRUE(invoke("set_toolbar_frame", R"({"width": 56, "height": 300, "dx": 3.75, "dy": -1e1,
                                              "stripX": 0, "stripY": 0, "stripW": 56, "stripH": 300})"));
  const Answer a = only_answer();
  EXPECT_EQ(a.kind, Answer::Kind::Json) << a.data;
  EXPECT_EQ(a.data, "null");
  EXPECT_NE(app.window("toolbar")->position, (shell::PhysicalPosition{100, 100}));
}

TEST_F(ToolbarCommands, ErrorsOfTheBodiesAndRecordsReachThePage) {
  // Without a toolbar, these three bodies answer the error text. raise_toolbar_now still answers
  // null.
  app.remove_window("toolbar");
  for (const char* name : {"show_toolbar", "toolbar_space", "center_toolbar_vertically"}) {
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(invoke(name, "{}"));
    const Answer a = only_answer();
    EXPECT_EQ(a.kind, Answer::Kind::Error) << name;
    EXPECT_EQ(a.data, "toolbar window not found") << name;
  }
  sink = std::make_shared<RecordingSink>();
  EXPECT_TRUE(invoke("raise_toolbar_now", "{}"));  // never fails
  EXPECT_EQ(only_answer().data, "null");
}

TEST_F(ToolbarCommands, ToolbarKeyboardReadsItsFlag) {
  sink = std::make_shared<RecordingSink>();
  // `wanted` true gives the toolbar the focus.
  EXPECT_TRUE(invoke("toolbar_keyboard", R"({"wanted": true})"));
  EXPECT_EQ(only_answer().data, "null");
  EXPECT_TRUE(app.window("toolbar")->focused);
  // A missing flag and a number are refused.
  for (const char* args : {"{}", R"({"wanted": 1})"}) {
    SCOPED_TRACE(args);
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(invoke("toolbar_keyboard", args));
    EXPECT_EQ(only_answer().kind, Answer::Kind::Error);
  }
}

// The overlay's commands.
class OverlayCommands : public Dispatcher {
 protected:
  void SetUp() override {
    app.add_window("toolbar");
    // The overlay starts out letting the mouse pass through.
    app.add_window("overlay").ignore_cursor = true;
  }
};

TEST_F(OverlayCommands, SetClickThroughReadsItsFlagAndAnswersNull) {
  // A missing key, 0, a string and null are each refused, naming `enabled`, and nothing is logged.
  for (const char* args : {"{}", R"({"enabled": 0})", R"({"enabled": "false"})", R"({"enabled": null})"}) {
    SCOPED_TRACE(args);
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(invoke("set_click_through", args));
    const Answer a = only_answer();
    EXPECT_EQ(a.kind, Answer::Kind::Error);
    EXPECT_EQ(a.data.rfind(shell::errors::invalid_args("set_click_through", "enabled", ""), 0), 0u) << a.data;
  }
  EXPECT_TRUE(app.log().empty());

  sink = std::make_shared<RecordingSink>();
  // False makes the overlay take the mouse again and gives it the focus.
  EXPECT_TRUE(invoke("set_click_through", R"({"enabled": false})"));
  EXPECT_EQ(only_answer().data, "null");
  EXPECT_FALSE(app.window("overlay")->ignore_cursor);
  EXPECT_TRUE(app.window("overlay")->focused);

  // Without the overlay, a valid call answers the error text.
  app.remove_window("overlay");
  sink = std::make_shared<RecordingSink>();
  EXPECT_TRUE(invoke("set_click_through", R"({"enabled": true})"));
  const Answer a = only_answer();
  EXPECT_EQ(a.kind, Answer::Kind::Error);
  EXPECT_EQ(a.data, "overlay window not found");
}

// The tray's and the shortcuts' commands.
class ShortcutCommands : public Dispatcher {
 protected:
  // Shortcut state and four English menu labels stored before each test.
  void SetUp() override {
    app.managed().emplace<ShortcutsState>();
    app.managed().emplace<MenuLabelsState>(
        MenuLabels{"Toggle drawing mode", "Show/hide toolbar", "Clear all drawings", "Quit"});
  }
};

TEST_F(ShortcutCommands, ARefusedListRegistersAndUnregistersNothing) {
  // An object entry without a label, an array entry of two items, and an object where a list
  // belongs. In each, the whole list is refused before anything is registered or unregistered.
  const char* refused[] = {
      R"({"bindings": [["app.toggleDraw", "ctrl+shift+KeyD", "Ctrl+Shift+D"],
                       {"id": "app.clearAll", "accel": "ctrl+shift+KeyX"}]})",
      R"({"bindings": [["app.toggleDraw", "ctrl+shift+KeyD"]]})",
      R"({"bindings": {"id": "app.clearAll", "accel": "ctrl+shift+KeyX", "label": "X"}})",
  };
  for (const char* args : refused) {
    SCOPED_TRACE(args);
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(invoke("set_global_shortcuts", args));
    const Answer a = only_answer();
    EXPECT_EQ(a.kind, Answer::Kind::Error);
    EXPECT_EQ(a.data.rfind(shell::errors::invalid_args("set_global_shortcuts", "bindings", ""), 0), 0u) << a.data;
  }
  EXPECT_EQ(app.shortcuts.unregister_calls, 0);
  EXPECT_TRUE(app.shortcuts.registered.empty());
  EXPECT_TRUE(app.log().empty());

  sink = std::make_shared<RecordingSink>();
  // An empty list is taken and answers an empty list.
  EXPECT_TRUE(invoke("set_global_shortcuts", R"({"bindings": []})"));
  EXPECT_EQ(only_answer().data, "[]");
  sink = std::make_shared<RecordingSink>();
  // Array and object entries may be mixed. The answer lists the ids whose accelerator could not be
  // registered; the others are registered.
  EXPECT_TRUE(invoke("set_global_shortcuts", R"({"bindings": [
                                                ["app.toggleDraw", "ctrl+shift+KeyD", "Ctrl+Shift+D"],
                                                {"id": "app.bad", "accel": "nonsense", "label": "?"}]})"));
  const Answer a = only_answer();
  EXPECT_EQ(a.kind, Answer::Kind::Json);
  EXPECT_EQ(a.data, R"(["app.bad"])");
  EXPECT_EQ(app.shortcuts.registered.size(), 1u);
}

TEST_F(ShortcutCommands, MenuLabelsAreStoredOnlyWhenRead) {
  const MenuLabels before = **app.state<MenuLabelsState>()->lock();
  // The labels must be an array of exactly four strings. Three, five, an object and a missing key
  // are all refused.
  for (const char* args : {R"({"labels": ["a", "b", "c"]})", R"({"labels": ["a", "b", "c", "d", "e"]})",
                           R"({"labels": {"toggle": "a", "toolbar": "b", "clear": "c"}})", "{}"}) {
    SCOPED_TRACE(args);
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(invoke("set_menu_labels", args));
    const Answer a = only_answer();
    EXPECT_EQ(a.kind, Answer::Kind::Error);
    EXPECT_EQ(a.data.rfind(shell::errors::invalid_args("set_menu_labels", "labels", ""), 0), 0u) << a.data;
  }
  // No refused call changed the stored labels.
  EXPECT_EQ(**app.state<MenuLabelsState>()->lock(), before);

  sink = std::make_shared<RecordingSink>();
  EXPECT_TRUE(invoke("set_menu_labels", R"({"labels": ["Zeichnen", "Leiste", "Leeren", "Beenden"]})"));
  EXPECT_EQ(only_answer().data, "null");
  EXPECT_EQ(**app.state<MenuLabelsState>()->lock(), (MenuLabels{"Zeichnen", "Leiste", "Leeren", "Beenden"}));

  // With the lock marked broken, a valid call answers the poisoned-lock error instead of storing.
  app.state<MenuLabelsState>()->mark_broken();
  sink = std::make_shared<RecordingSink>();
  EXPECT_TRUE(invoke("set_menu_labels", R"({"labels": ["a", "b", "c", "d"]})"));
  const Answer a = only_answer();
  EXPECT_EQ(a.kind, Answer::Kind::Error);
  EXPECT_EQ(a.data, "poisoned lock: another task failed inside");
}

// ---- what the bodies run on ----

// The capture commands read the platform's display, one made for each command; the pixels
// and the active window are the fake's.
TEST_F(Dispatcher, CaptureCommandsReadThePlatformsDisplay) {
  // begin_screenshot stores its picture here.
  app.managed().emplace<PendingShotState>();
  // The overlay's scale 2.0 becomes the picture's scale factor.
  app.add_window("overlay").scale = 2.0;
  // One 40×30 monitor at the origin gives the picture its 40×30 size.
  fakes.display.monitor_list = {platform::MonitorInfo{"main", platform::Rect{0, 0, 40, 30}, true}};
  fakes.display.active = 0x2a00007;

  EXPECT_TRUE(invoke("capture_region", R"({"x": 2, "y": 3, "w": 4, "h": 5})"));
  EXPECT_TRUE(invoke("foreground_window", "{}"));
  EXPECT_TRUE(invoke("begin_screenshot", "{}"));
  app.wait_idle();
  auto answers = sink->answers();
  ASSERT_EQ(answers.size(), 3u);
  const Answer* frame = nullptr;
  for (const auto& a : answers) {
    if (a.kind == Answer::Kind::Bytes) frame = &a;
    else EXPECT_EQ(a.kind, Answer::Kind::Json) << a.data;
  }
  ASSERT_NE(frame, nullptr);
  // 16 header bytes, then 4×5 pixels of four bytes each: 16 + 80 = 96.
  ASSERT_EQ(frame->data.size(), 16u + 4u * 5u * 4u);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(frame->data[i]); };
  EXPECT_EQ(byte(0), 2);   // x
  EXPECT_EQ(byte(4), 3);   // y
  EXPECT_EQ(byte(8), 4);   // width
  EXPECT_EQ(byte(12), 5);  // height
  const auto pixel = platform::fake::position_pixel(2, 3);  // B, G, R of the first pixel
  // The frame holds red, green, blue and alpha, so the fake's blue, green, red order is read
  // backwards.
  EXPECT_EQ(byte(16), pixel[2]);
  EXPECT_EQ(byte(17), pixel[1]);
  EXPECT_EQ(byte(18), pixel[0]);
  EXPECT_EQ(byte(19), 255);
  // foreground_window answers the fake's active window, 0x2a00007, written in decimal.
  EXPECT_TRUE(std::any_of(answers.begin(), answers.end(), [](const Answer& a) { return a.data == "44040199"; }));

  auto shot = **app.state<PendingShotState>()->lock();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 40u);
  EXPECT_EQ(shot->height, 30u);
  EXPECT_EQ(shot->scale_factor, 2.0);
  // One display per command, three in all, and every one is closed again.
  EXPECT_EQ(fakes.displays_made, 3);
  EXPECT_EQ(fakes.display.live(), 0);
}

// The download opens with the platform's opener, and only at the update server's addresses.
TEST_F(Dispatcher, OpenDownloadStartsThePlatformsOpener) {
  // With no update recorded, the answer is "no update".
  app.managed().emplace<UpdateState>();
  EXPECT_TRUE(invoke("open_download", "{}"));
  EXPECT_EQ(only_answer().data, "no update");

  // Only an address starting with the update server's download prefix is opened. Any other is
  // answered "bad url".
  const std::string ours = update_server().download_prefix() + "vellorin-1.1.0.deb";
  const std::pair<std::string, const char*> cases[] = {
      {"https://elsewhere.example.org/vellorin-1.1.0.deb", "bad url"},
      {ours, "null"},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    record_update(app, UpdateInfo{"1.1.0", url});
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(invoke("open_download", "{}"));
    EXPECT_EQ(only_answer().data, expected);
  }
  // Exactly one opener was started, xdg-open with our address.
  EXPECT_EQ(fakes.url_opener.started, (std::vector<std::vector<std::string>>{{"xdg-open", ours}}));
}

// What the session gives decides the overlay's commands: where input shapes are not honoured
// the overlay leaves the screen while the mouse passes through it, and where the session
// composites every window the overlay shows without a compositing manager.
TEST_F(Dispatcher, TheSessionsCapabilitiesDecideTheOverlaysCommands) {
  app.add_window("toolbar");
  auto& overlay = app.add_window("overlay");
  overlay.visible = true;
  // The app is not composited, so the compositing answer must come from the session's
  // capabilities.
  app.composited = false;
  struct Case {
    bool input_shapes, session_composites;
    bool visible_passing, composited;
  } cases[] = {
      {true, false, true, false},  // an X11 session without a compositing manager
      {false, true, false, true},  // through XWayland
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input_shapes);
    // The platform's capabilities are changed per case before the calls.
    fakes.platform.capabilities.input_shapes = c.input_shapes;
    fakes.platform.capabilities.session_composites = c.session_composites;
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(invoke("set_click_through", R"({"enabled": true})"));
    EXPECT_TRUE(invoke("compositing", "{}"));
    auto answers = sink->answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].data, "null");
    // The session composites while the app does not, and the answer is still true.
    EXPECT_EQ(answers[1].data, c.composited ? "true" : "false");
    // With click-through on, the overlay stays visible only where input shapes are honoured.
    EXPECT_EQ(overlay.visible, c.visible_passing);
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(invoke("set_click_through", R"({"enabled": false})"));
    EXPECT_EQ(only_answer().data, "null");
    // Turning click-through off shows the overlay again in both cases.
    EXPECT_TRUE(overlay.visible);
  }
}

// ---- the test commands ----

TEST_F(Dispatcher, TestCommandsAnswerEachKind) {
  EXPECT_TRUE(call(test_commands(), "test_echo", R"({"value": {"b": [0.1, 1e21, -0, "\u00e9"], "a": null}, "x": 1})"));
  // test_bytes answers the 256 byte values 0 to 255 in order.
  EXPECT_TRUE(call(test_commands(), "test_bytes", "{}"));
  EXPECT_TRUE(call(test_commands(), "test_error", "{}"));
  // A `message` replaces the default error text.
  EXPECT_TRUE(call(test_commands(), "test_error", R"({"message": "broken"})"));
  // Without `value`, echo is refused with "the member is missing".
  EXPECT_TRUE(call(test_commands(), "test_echo", "{}"));
  // A task. It is dispatched last, so its answer comes last even though it comes from a worker.
  EXPECT_TRUE(call(test_commands(), "test_task", R"({"value": [1, 2]})"));
  app.wait_idle();
  auto answers = sink->answers();
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers[0].kind, Answer::Kind::Json);
  EXPECT_EQ(answers[0].data, "{\"b\":[0.1,1e21,-0,\"\xc3\xa9\"],\"a\":null}");
  EXPECT_EQ(answers[1].kind, Answer::Kind::Bytes);
  ASSERT_EQ(answers[1].data.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<unsigned char>(answers[1].data[static_cast<std::size_t>(i)]), i);
  EXPECT_EQ(answers[2].kind, Answer::Kind::Error);
  EXPECT_EQ(answers[2].data, "test error");
  EXPECT_EQ(answers[3].data, "broken");
  EXPECT_EQ(answers[4].kind, Answer::Kind::Error);
  EXPECT_EQ(answers[4].data, shell::errors::invalid_args("test_echo", "value", "the member is missing"));
  EXPECT_EQ(answers[5].kind, Answer::Kind::Json);
  EXPECT_EQ(answers[5].data, "[1,2]");
}

// With the hook on, every test command is taken and answered. Without it, none is taken, and each
// request is let go unanswered.
TEST_F(Dispatcher, TestCommandsAreServedOnlyWithTheHook) {
  for (const auto& c : test_commands()) {
    auto request = make_request(std::string(c.name), R"({"value": 1})", sink);
    EXPECT_EQ(invoke_handler(app, fakes, request), test_hook_enabled()) << c.name;
    if (!test_hook_enabled()) {
      EXPECT_FALSE(request.responder.answered());
      request.responder.abandon();
    }
  }
  app.wait_idle();
  EXPECT_EQ(sink->answers().size(), test_hook_enabled() ? test_commands().size() : 0u);
}

}  // namespace
}  // namespace vellorin::commands
