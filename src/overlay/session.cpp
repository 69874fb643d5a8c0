/*
 * The two halves of an overlay input-shape change: unmap_overlay_for_shape runs before the change,
 * and its answer is passed to map_overlay_for_session afterwards, so an overlay it took down is
 * put back on the screen.
 */
#include "overlay/session.hpp"

namespace vellorin {

shell::Result<bool> unmap_overlay_for_shape(shell::Window& overlay, const platform::Capabilities& session) {
  // Only a session that applies the shape at map time, and not live, needs the unmap.
  if (session.input_shapes || !session.input_shapes_at_map) return false;
  auto shown = overlay.is_visible();
  if (!shown) return shell::fail(std::move(shown.error()));
  if (!*shown) return false;
  if (auto s = overlay.hide(); !s) return shell::fail(std::move(s.error()));
  return true;
}

shell::Status map_overlay_for_session(shell::Window& overlay, const platform::Capabilities& session,
                                      bool click_through, bool unmapped) {
  if (unmapped) return overlay.show();
  // Where shapes are honoured either way, the overlay's mapping is left as it was.
  if (session.input_shapes || session.input_shapes_at_map) return {};
  return overlay_mapped(click_through, session) ? overlay.show() : overlay.hide();
}

}  // namespace vellorin
