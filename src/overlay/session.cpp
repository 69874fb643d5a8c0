#include "overlay/session.hpp"

namespace vellorin {

shell::Status map_overlay_for_session(shell::Window& overlay, const platform::Capabilities& session,
                                      bool click_through) {
  if (session.input_shapes) return {};
  return overlay_mapped(click_through, false) ? overlay.show() : overlay.hide();
}

}  // namespace vellorin
