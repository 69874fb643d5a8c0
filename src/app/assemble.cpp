// The program's own parts, handed to run_app.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/run_app.hpp"
#include "app/startup.hpp"
#include "app/window_events.hpp"
#include "commands/dispatcher.hpp"
#include "shortcuts/registry.hpp"

namespace vellorin {

AppParts assembled_parts() {
  return AppParts{on_second_instance, on_global_shortcut, invoke_handler, setup_app};
}

void run_app() {
  auto backend = shell::make_default_backend();
  int code = run_app_on(*backend, embedded_page_table(), create_context, assembled_parts());
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Task threads and the update thread may still run: end without tearing static state down
  // under them.
  std::_Exit(code);
}

}  // namespace vellorin
