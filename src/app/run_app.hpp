#pragma once
// The process entry's assembly of the application on the shell.

#include <functional>
#include <optional>

#include "context/context.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace vellorin {

// The handlers run_app installs. `assembled_parts(platform)` gives the program's own, whose
// command bodies and start-up run on `platform` (which must outlive the process's work).
struct AppParts {
  shell::SecondInstanceHandler on_second_instance;
  shell::ShortcutHandler on_global_shortcut;
  shell::InvokeHandler invoke_handler;
  shell::SetupHook setup;
};
AppParts assembled_parts(const platform::Platform& platform);

// Builds the context from the page table; the program's is build_app_context. A builder
// that throws stands for a context that cannot be built.
using ContextBuilder = std::function<ApplicationContext(EmbeddedPageTable)>;

ApplicationContext create_context(EmbeddedPageTable pages);

// The name of the thread that builds the context (Linux allows at most 15 characters).
inline constexpr char kContextThreadName[] = "vellorin-ctx";
static_assert(sizeof(kContextThreadName) - 1 <= 15);

// Registers the four managed values, in their order, with their start contents.
void register_managed_state(shell::Builder& builder);

// Everything run_app does, on a given backend; returns the process's exit code (0 when the
// shell's run ended without an error, 101 on the failures of the assembly).
int run_app_on(shell::Backend& backend, EmbeddedPageTable pages, const ContextBuilder& build, AppParts parts);

// The program's run_app: the gtk shell, the embedded pages; ends the process.
[[noreturn]] void run_app();

}  // namespace vellorin
