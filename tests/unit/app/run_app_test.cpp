/*
 * Runs run_app_on over the fake shell backend and checks its exit code and its exact stderr text,
 * newline included. A context builder that throws ends with 101 before the shell runs. The builder
 * runs on a named thread of its own with at least 8 MiB of stack. A failing backend run ends with
 * 101 and its message. A normal run gives the backend three plugins in a fixed order, an invoke
 * handler and four managed states with their starting values.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>
#include <string>
#include <typeindex>

#include "app/run_app.hpp"
#include "records.hpp"
#include "shell/fake/fake.hpp"

namespace vellorin {
namespace {

// No setup hook and no handlers, so only run_app_on's own wiring is exercised.
AppParts no_parts() { return {}; }

TEST(RunApp, ContextThatCannotBeBuiltEndsWith101AndOneLineBeforeAnyWindow) {
  shell::fake::FakeBackend backend;
  testing::internal::CaptureStderr();
  // The builder throws, so no context exists and the backend must never be asked to run.
  int code = run_app_on(backend, EmbeddedPageTable({}), [](EmbeddedPageTable) -> ApplicationContext {
    throw std::runtime_error("builder failed");
  }, no_parts());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(err, "the generated application context failed during its creation\n");
  // The fake backend sets app only when run is called, so a null app shows the shell was never
  // started.
  EXPECT_EQ(backend.app, nullptr);  // the shell never ran: no window exists
}

TEST(RunApp, ContextIsBuiltOnANamedThreadOfItsOwnWithAnEightMiBStack) {
  shell::fake::FakeBackend backend;
  const pthread_t main_thread = pthread_self();
  bool on_other_thread = false;
  std::string name;
  std::size_t stack = 0;
  testing::internal::CaptureStderr();
  int code = run_app_on(backend, EmbeddedPageTable({}), [&](EmbeddedPageTable pages) {
    // The lambda writes locals captured by reference; the test reads them only after run_app_on
    // has returned.
    on_other_thread = !pthread_equal(pthread_self(), main_thread);
    char buf[32] = {};
    // If the name cannot be read, name stays empty and the expectation below fails rather than
    // passing by accident.
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0) name = buf;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      // pthread_getattr_np reports the running thread's real attributes; if it fails, stack stays
      // 0 and the size check fails.
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    return create_context(std::move(pages));
  }, no_parts());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(on_other_thread);
  EXPECT_EQ(name, "vellorin-ctx");
  // At least, not equal, since the thread library may round the requested stack size up.
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(RunApp, ShellRunFailureEndsWith101) {
  // Only run is overridden; its failure text is appended after "running the application failed: ".
  struct Failing : shell::Backend {
    shell::Status run(shell::AppSpec, shell::Context) override { return shell::fail("no display"); }
  } backend;
  testing::internal::CaptureStderr();
  int code = run_app_on(backend, EmbeddedPageTable({}), create_context, no_parts());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(err, "running the application failed: no display\n");
}

TEST(RunApp, AssemblesPluginsStateAndHandlersInOrder) {
  shell::fake::FakeBackend backend;
  bool setup_ran = false;
  AppParts parts;
  parts.on_second_instance = [](shell::App&, const std::vector<std::string>&, const std::string&) {};
  parts.on_global_shortcut = [](shell::App&, const shell::Shortcut&, shell::ShortcutState) {};
  parts.invoke_handler = [](shell::App&, shell::InvokeRequest&) { return false; };
  parts.setup = [&](shell::App& app) -> shell::Status {
    setup_ran = true;
    // Both windows exist, hidden, when the hook runs.
    EXPECT_NE(app.get_window("overlay"), nullptr);
    EXPECT_NE(app.get_window("toolbar"), nullptr);
    // Window labels are looked up case-sensitively, so a differently cased label finds nothing.
    EXPECT_EQ(app.get_window("Overlay"), nullptr);
    return {};
  };
  EXPECT_EQ(run_app_on(backend, EmbeddedPageTable({}), create_context, parts), 0);
  EXPECT_TRUE(setup_ran);

  const auto& plugins = backend.spec.plugins;
  // ASSERT rather than EXPECT, so indexing plugins[2] below stays in bounds.
  ASSERT_EQ(plugins.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<shell::SingleInstancePlugin>(plugins[0]));
  EXPECT_TRUE(std::holds_alternative<shell::GlobalShortcutPlugin>(plugins[1]));
  EXPECT_TRUE(std::holds_alternative<shell::DialogPlugin>(plugins[2]));
  EXPECT_TRUE(backend.spec.invoke_handler);

  auto& app = *backend.app;
  std::vector<std::type_index> expected = {typeid(ShortcutsState), typeid(MenuLabelsState), typeid(PendingShotState),
                                           typeid(UpdateState)};
  // The managed states are expected in exactly this registration order.
  EXPECT_EQ(app.managed().order(), expected);
  auto shortcuts = app.state<ShortcutsState>()->lock();
  ASSERT_TRUE(shortcuts);
  EXPECT_TRUE((*shortcuts)->actions.empty());
  EXPECT_TRUE((*shortcuts)->action_labels.empty());
  auto labels = app.state<MenuLabelsState>()->lock();
  ASSERT_TRUE(labels);
  EXPECT_EQ(**labels, (MenuLabels{"Toggle drawing mode", "Show/hide toolbar", "Clear all drawings", "Quit"}));
  // A fresh app holds no pending screenshot, and the update state has no latest value yet.
  EXPECT_FALSE(**app.state<PendingShotState>()->lock());
  EXPECT_FALSE(**app.state<UpdateState>()->latest.lock());
}

}  // namespace
}  // namespace vellorin
