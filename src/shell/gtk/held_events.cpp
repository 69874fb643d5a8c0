// Events for a page that is still starting: kept until the page listens to them.
//
// A page registers its listeners while its script starts, each registration a round trip; an
// event sent before then used to be lost. At the program's start the overlay's page loads only
// once the toolbar is on the screen, so a toggle of drawing mode pressed right after the toolbar
// appeared did nothing. So from the moment a window's page is wanted until a while after it has
// loaded, a copy of each event for every page that this page does not listen to yet is kept for
// it, and handed over, in the order it came, once the page listens to that name (the event
// itself still goes to the page at once, as every event does). What the page never listens to
// is dropped when the while is over.

#include "shell/gtk/app.hpp"

namespace vellorin::shell::gtk {
namespace {
// How long after its load a page may still be registering listeners. Generous: a page that
// has loaded registers its listeners within a few round trips, on a busy machine in well under
// a second.
constexpr guint kHoldAfterLoadMs = 10000;
// At most this many events are kept for one page; the oldest go first.
constexpr std::size_t kMaxHeldEvents = 256;
}  // namespace

bool ShellWindow::listens_to(const std::string& event) const {
  for (const auto& [id, name] : listeners_) {
    if (name == event) return true;
  }
  return false;
}

void ShellWindow::keep_until_listened(const std::string& event, const std::string& payload) {
  if (!holding_ || listens_to(event)) return;
  if (held_.size() >= kMaxHeldEvents) held_.pop_front();
  held_.push_back({event, payload});
}

void ShellWindow::pass_held_events(const std::string& event) {
  if (held_.empty() || !alive()) return;
  std::deque<HeldEvent> rest, due;
  for (auto& h : held_) (h.event == event ? due : rest).push_back(std::move(h));
  held_ = std::move(rest);
  // The listener's answer went to the page before these, and the page adds its handler as
  // soon as that answer arrives: the events come after it.
  for (const auto& h : due) deliver_event(h.event, h.payload);
}

void ShellWindow::hold_events_for_page() {
  holding_ = true;
  if (hold_timer_ != 0) g_source_remove(hold_timer_);
  hold_timer_ = 0;
}

void ShellWindow::page_listening_soon() {
  if (hold_timer_ != 0) g_source_remove(hold_timer_);
  hold_timer_ = g_timeout_add(
      kHoldAfterLoadMs,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<ShellWindow*>(self);
        w->hold_timer_ = 0;
        w->holding_ = false;
        w->held_.clear();
        return G_SOURCE_REMOVE;
      },
      this);
}

void ShellWindow::stop_holding_events() {
  if (hold_timer_ != 0) g_source_remove(hold_timer_);
  hold_timer_ = 0;
  holding_ = false;
  held_.clear();
}

}  // namespace vellorin::shell::gtk
