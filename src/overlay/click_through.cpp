#include "overlay/click_through.hpp"

#include "overlay/session.hpp"

#include "toolbar/toolbar.hpp"

namespace vellorin {

shell::Status set_click_through(shell::App& app, bool enabled) {
  shell::Window* overlay = app.get_window("overlay");
  if (overlay == nullptr) return shell::fail("overlay window not found");
  if (auto s = overlay->set_ignore_cursor_events(enabled); !s) return s;
  if (auto s = map_overlay_for_session(*overlay, enabled); !s) return s;
  // The keyboard goes with the mouse; letting the mouse through again gives the keyboard back
  // to where it was before (a slide show keeps its clicker). Failures change nothing else.
  if (!enabled) {
    (void)overlay->note_focus_owner();
    (void)overlay->set_focus();
  } else {
    (void)overlay->give_focus_back();
  }
  raise_toolbar_now(app);
  return {};
}

}  // namespace vellorin
