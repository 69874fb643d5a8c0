// The program's own parts, handed to run_app.
#include "app/run_app.hpp"
#include "app/startup.hpp"
#include "app/window_events.hpp"
#include "commands/dispatcher.hpp"
#include "shortcuts/registry.hpp"

namespace vellorin {

AppParts assembled_parts(const platform::Platform& platform) {
  // The two lambdas capture `platform` by reference and hold no copy of it, so it must stay alive
  // while the shell runs; the second-instance and shortcut handlers are plain functions.
  return AppParts{on_second_instance, on_global_shortcut,
                  [&platform](shell::App& app, shell::InvokeRequest& request) {
                    return invoke_handler(app, platform, request);
                  },
                  [&platform](shell::App& app) { return setup_app(app, platform); }};
}

}  // namespace vellorin
