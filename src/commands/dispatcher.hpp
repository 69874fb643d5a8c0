#pragma once
// The host's command dispatcher: the pages' command requests, matched by name, their
// arguments read, their bodies run inline on the main thread or as tasks on the shell's
// task runtime, and each answered exactly once.
//
// A command is a name, where it runs and a handler that reads the arguments, runs the body
// and answers. The dispatcher answers for the handler when it throws (with "command <name>
// failed: <what>") and the responder itself answers when a handler returns without having
// answered, so every request the dispatcher takes is answered once. A name that is in no
// table is not taken: the request is left as it was and the shell answers it.
//
// Task commands: the request moves into a task and the dispatcher returns at once; the
// task reads the arguments, runs and answers from a worker thread (the shell brings the
// answer to the page on the main thread). Nothing waits for a task. The dispatcher holds no
// lock and keeps no state between calls.
//
// A body learns what it runs on from the platform value it is handed (platform/platform.hpp:
// the display, the registry, the known folders, the URL opener, the session's capabilities),
// never from the environment; the value outlives every task. Wiring a body is one line in the
// program's table (dispatcher.cpp), e.g.
//   {"installer_language", Runs::Inline, [](App&, const Platform& p, const Args&, Responder& r) {
//      r.json(answers::to_json(installer_language(p.registry))); }},
// The pages' description of the commands (web/src/bus/contract.ts) names the command, its
// argument keys with their types and its answer; tests/unit/commands/contract_test.cpp fails
// until the table, the readers and that description agree.

#include <span>
#include <string_view>

#include "commands/answers.hpp"
#include "commands/args.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace vellorin::commands {

enum class Runs { Inline, Task };

using Handler = void (*)(shell::App& app, const platform::Platform& platform, const Args& args,
                         shell::Responder& responder);

struct Command {
  std::string_view name;
  Runs runs;
  Handler handler;
};

// The program's commands.
std::span<const Command> program_commands();

// Commands for the end-to-end tests, served only when the test hook is on:
//   test_echo {value}     answers `value` (any JSON value), written again
//   test_bytes            answers the 256 bytes 0, 1, ..., 255 as raw bytes
//   test_error {message?} answers the error `message` (default "test error")
//   test_task {value}     answers `value` from a task
std::span<const Command> test_commands();

// True when the environment variable VELLORIN_TEST_HOOK is set and not empty; read once,
// on the first call.
bool test_hook_enabled();

// Runs or starts `request.command` from `table` on `platform`. False, with the request
// untouched, when the table has no such name.
bool dispatch(std::span<const Command> table, shell::App& app, const platform::Platform& platform,
              shell::InvokeRequest& request);

// ---- answering, for handlers ----

// null, or the error.
inline void answer(shell::Responder& r, const shell::Status& s) {
  if (s) {
    r.json(answers::null());
  } else {
    r.error(s.error());
  }
}

// The value written as JSON (answers::to_json), or the error.
template <class T>
void answer(shell::Responder& r, const shell::Result<T>& v) {
  if (v) {
    r.json(answers::to_json(*v));
  } else {
    r.error(v.error());
  }
}

}  // namespace vellorin::commands

namespace vellorin {

// The shell's invoke handler (bound to the platform by app/assemble.cpp): the program's
// commands, and the test commands while the test hook is on.
bool invoke_handler(shell::App& app, const platform::Platform& platform, shell::InvokeRequest& request);

}  // namespace vellorin
