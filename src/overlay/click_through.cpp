#include "overlay/click_through.hpp"

#include "overlay/session.hpp"
#include "toolbar/toolbar.hpp"

namespace vellorin {

shell::Status set_click_through(shell::App& app, const platform::Capabilities& session, bool enabled,
                                bool spare_panels) {
  shell::Window* overlay = app.get_window("overlay");
  if (overlay == nullptr) return shell::fail("overlay window not found");
  auto unmapped = unmap_overlay_for_shape(*overlay, session);
  if (!unmapped) return shell::fail(std::move(unmapped.error()));
  // The panels' room is spared before the overlay takes the mouse and given back only after
  // it lets the mouse through, so that it never takes the panels' clicks on the way.
  if (!enabled) {
    if (auto s = overlay->set_input_spares_panels(spare_panels); !s) return s;
  }
  if (auto s = overlay->set_ignore_cursor_events(enabled); !s) return s;
  if (enabled) (void)overlay->set_input_spares_panels(false);
  if (auto s = map_overlay_for_session(*overlay, session, enabled, *unmapped); !s) return s;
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
