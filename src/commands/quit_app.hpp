#pragma once
// Quitting the program from a page.

#include "shell/shell.hpp"

namespace vellorin {

// Asks the shell to end the event loop and the process with exit code 0 and returns. No
// shutdown work of the program's own: nothing is saved, no thread is stopped or waited for,
// no lock is taken. Never fails. The dispatcher lets the page's request go unanswered.
void quit_app(shell::App& app);

}  // namespace vellorin
