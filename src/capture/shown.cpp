/*
 * Waits until the screen shows each shown window's frame mark flipped. Windows are first filtered
 * to those visible, then polled every 4 ms until their marks report placed. The marks are then
 * split into rounds with distinct pixels. In each round every pixel is read, its mark flipped, and
 * the pixel polled until moved_as_mark accepts the change. All waits share one deadline, and one
 * PixelReader serves every read.
 */
#include "capture/shown.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellorin {

namespace {

using Clock = std::chrono::steady_clock;
using Pixel = std::array<std::uint8_t, 4>;

constexpr std::chrono::milliseconds kPoll{4};

// One pixel of the screen, B, G, R, unused; none when it cannot be read.
class PixelReader {
 public:
  // When the screen cannot be opened, image_ stays empty and every read gives none.
  explicit PixelReader(platform::Display& display) : source_(display.open_screen()) {
    if (source_) image_ = source_->create_image(1, 1);
  }
  std::optional<Pixel> at(std::int32_t x, std::int32_t y) {
    if (!image_ || !source_->copy(*image_, x, y)) return std::nullopt;
    auto rows = image_->bgrx();
    if (!rows || rows->bytes.size() < 4) return std::nullopt;
    return Pixel{rows->bytes[0], rows->bytes[1], rows->bytes[2], rows->bytes[3]};
  }

 private:
  std::unique_ptr<platform::ScreenSource> source_;
  std::unique_ptr<platform::Image> image_;
};

struct Watched {
  shell::Window* window = nullptr;
  shell::PhysicalPosition at;  // relative to the primary monitor's corner
  Pixel before{};
  bool lighter = false;
  bool seen = false;
};

}  // namespace

bool moved_as_mark(const Pixel& before, const Pixel& after, bool lighter) {
  int sum = 0;
  for (int c = 0; c < 3; ++c) {
    const int d = lighter ? int{after[c]} - before[c] : int{before[c]} - after[c];
    // Lighter, (100, 100, 100) to (102, 102, 102): each channel moves 2, sum 6, accepted. To (101,
    // 101, 101) the sum is 3 and it is refused, as is any channel moving 7 or the wrong way.
    if (d < 1 || d > 6) return false;
    sum += d;
  }
  return sum >= 6;
}

bool wait_until_shown(shell::App& app, platform::Display& display, std::span<const std::string_view> labels,
                      std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  std::vector<shell::Window*> windows;
  for (std::string_view label : labels) {
    shell::Window* w = app.get_window(label);
    if (w == nullptr) continue;
    // A visibility that cannot be read counts as hidden.
    if (auto visible = w->is_visible(); !visible || !*visible) continue;
    windows.push_back(w);
  }
  if (windows.empty()) return true;

  // Positions are the screen's; the display's are relative to the primary monitor.
  shell::PhysicalPosition origin;
  if (auto primary = app.primary_monitor(); primary && *primary) origin = (*primary)->position;

  // A window on its way to another place or size is read once it is there.
  for (;;) {
    bool all_placed = true;
    for (shell::Window* w : windows) {
      auto mark = w->frame_mark();
      // A window whose mark cannot be read does not hold up this wait.
      all_placed = all_placed && (!mark || mark->placed);
    }
    // At the deadline the marks are still read and flipped below.
    if (all_placed || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPoll);
  }

  PixelReader reader(display);
  bool all_seen = true;
  std::vector<Watched> left;
  for (shell::Window* w : windows) {
    auto mark = w->frame_mark();
    if (!mark) {
      // An unreadable mark makes the result false, but the other windows are still waited for.
      all_seen = false;
      continue;
    }
    left.push_back(Watched{w, {mark->at.x - origin.x, mark->at.y - origin.y}});
  }
  while (!left.empty()) {
    // One round: the marks that share no pixel with one another.
    std::vector<Watched> round;
    std::vector<Watched> later;
    for (Watched& m : left) {
      // Marks on the same pixel go to later rounds, so each flip is judged alone.
      const bool shared = std::ranges::any_of(round, [&](const Watched& r) { return r.at == m.at; });
      (shared ? later : round).push_back(m);
    }
    left = std::move(later);
    for (Watched& m : round) {
      auto before = reader.at(m.at.x, m.at.y);
      // The mark is flipped only after the pixel before it was read; the flip answers whether it
      // goes lighter.
      auto flipped = before ? m.window->flip_frame_mark() : shell::Result<bool>(shell::fail("unread"));
      if (!flipped) {
        m.seen = true;  // nothing to wait for
        all_seen = false;
        continue;
      }
      m.before = *before;
      m.lighter = *flipped;
    }
    for (;;) {
      bool waiting = false;
      for (Watched& m : round) {
        if (m.seen) continue;
        auto now = reader.at(m.at.x, m.at.y);
        if (now && moved_as_mark(m.before, *now, m.lighter)) {
          m.seen = true;
        } else {
          waiting = true;
        }
      }
      if (!waiting) break;
      // The deadline ends everything at once: marks of later rounds are never flipped.
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPoll);
    }
  }
  return all_seen;
}

}  // namespace vellorin
