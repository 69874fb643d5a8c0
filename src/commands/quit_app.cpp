/*
 * Ends the program from a page by asking the shell to exit.
 */
#include "commands/quit_app.hpp"

namespace vellorin {

void quit_app(shell::App& app) { app.exit(0); }

}  // namespace vellorin
