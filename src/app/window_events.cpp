/*
 * Window and single-instance handlers that stop a close request from ending the program.
 */
#include "app/window_events.hpp"

#include "toolbar/toolbar.hpp"

namespace vellorin {

void on_overlay_window_event(shell::App& app, shell::Window&, shell::WindowEvent& event) {
  switch (event.kind()) {
    case shell::WindowEventKind::CloseRequested:
      // Refusing the close keeps the overlay window alive; it is not hidden here.
      event.prevent_close();
      break;
    case shell::WindowEventKind::Focused:
      raise_toolbar_now(app);
      break;
    default:
      break;
  }
}

void on_toolbar_window_event(shell::Window& toolbar, shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEventKind::CloseRequested) return;
  // Only hidden, so a second start of the program (on_second_instance) can show it again.
  event.prevent_close();
  (void)toolbar.hide();
}

void on_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
  show_focus_toolbar(app);
}

}  // namespace vellorin
