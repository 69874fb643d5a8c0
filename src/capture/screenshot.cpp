/*
 * Runs the host's side of a screenshot. begin_screenshot captures the primary monitor, or the
 * first one listed when none reports primary, and stores it with the overlay's scale factor in the
 * PendingShotState slot. save_screenshot takes the picture out and maps the selection from overlay
 * pixels to picture pixels with crop_area. It copies those rows with cut, then shows the save
 * dialog and writes a PNG. The slot's lock is held only to store, exchange or reset the picture.
 */
#include "capture/screenshot.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "capture/png.hpp"
#include "platform/file_names.hpp"
#include "toolbar/toolbar.hpp"

namespace vellorin {

namespace {

constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

// The nearest integer, halves away from zero, saturated to 0 ... 2^32 - 1 (NaN gives 0).
std::uint32_t nearest_u32(double v) {
  // 2.5 gives 3; -0.4 gives 0; 1e10 gives 4294967295. NaN fails `r > 0` and gives 0.
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

// A side of the cut-out: at least 1 (NaN counts as 1) before it is saturated.
std::uint32_t side_u32(double v) {
  // 0.4 rounds to 0 and is raised to 1; NaN fails `r >= 1` and also gives 1.
  const double r = std::round(v);
  return nearest_u32(r >= 1 ? r : 1);
}

platform::RgbaImage cut(const PendingShot& shot, const CropArea& area) {
  platform::RgbaImage out;
  out.width = area.width;
  out.height = area.height;
  out.rgba.resize(std::size_t{area.width} * area.height * 4);
  const std::size_t row = std::size_t{area.width} * 4;
  for (std::uint32_t j = 0; j < area.height; ++j) {
    // Needs the area inside the picture, as crop_area keeps it. With shot width 1920 and area (10,
    // 2), the first row starts at byte (2 * 1920 + 10) * 4 = 15400.
    const std::size_t from = ((std::size_t{area.y} + j) * shot.width + area.x) * 4;
    std::copy_n(shot.rgba.begin() + static_cast<std::ptrdiff_t>(from), row,
                out.rgba.begin() + static_cast<std::ptrdiff_t>(row * j));
  }
  return out;
}

void set_on_top(shell::Window* window, bool on_top) {
  // A failure to change the setting is ignored.
  if (window != nullptr) (void)window->set_always_on_top(on_top);
}

}  // namespace

shell::Status begin_screenshot(shell::App& app, platform::Display& display) {
  auto monitors = display.monitors();
  if (!monitors) return shell::fail(monitors.error());
  if (monitors->empty()) return shell::fail("monitor not found");
  const platform::MonitorInfo* chosen = &monitors->front();
  for (const auto& m : *monitors) {
    // A monitor whose primary flag cannot be read counts as not primary.
    if (auto primary = display.is_primary(m); primary && *primary) {
      chosen = &m;
      break;
    }
  }
  auto picture = display.capture_monitor(*chosen);
  if (!picture) return shell::fail(picture.error());
  // Refuses any byte count other than width * height * 4, too many as well as too few.
  if (picture->rgba.size() % 4 != 0 || picture->rgba.size() / 4 != std::size_t{picture->width} * picture->height)
    return shell::fail("the monitor's picture is incomplete");

  shell::Window* overlay = app.get_window("overlay");
  if (overlay == nullptr) return shell::fail("overlay window not found");
  auto scale = overlay->scale_factor();
  if (!scale) return shell::fail(scale.error());

  auto* slot = app.state<PendingShotState>();
  if (slot == nullptr) return shell::fail("screenshot state missing");
  auto held = slot->lock();
  // An empty lock result means the lock is poisoned.
  if (!held) return shell::fail(kPoisoned);
  **held = PendingShot{std::move(picture->rgba), picture->width, picture->height, *scale};
  return {};
}

void cancel_screenshot(shell::App& app) {
  auto* slot = app.state<PendingShotState>();
  if (slot == nullptr) return;
  if (auto held = slot->lock()) (**held).reset();
}

std::tm local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

CropArea crop_area(std::uint32_t pw, std::uint32_t ph, double scale, double x, double y, double w, double h) {
  CropArea a;
  // Clamping x to pw - 1 keeps pw - a.x at least 1. With pw = 1920, scale 1.5, x = 100 and w =
  // 200: a.x = 150, width min(1770, 300) = 300. With pw = 0 the width is 0.
  a.x = std::min(nearest_u32(x * scale), pw == 0 ? 0 : pw - 1);
  a.y = std::min(nearest_u32(y * scale), ph == 0 ? 0 : ph - 1);
  a.width = std::min(pw - a.x, side_u32(w * scale));
  a.height = std::min(ph - a.y, side_u32(h * scale));
  return a;
}

std::string suggested_file_name(const std::tm& time) {
  char text[32];
  // strftime returns the length written, so the string takes no trailing zero.
  const std::size_t n = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &time);
  return "vellorin_" + std::string(text, n) + ".png";
}

shell::Result<std::filesystem::path> start_folder(const std::optional<std::string>& dir,
                                                  platform::KnownFolders& folders) {
  if (dir && !dir->empty()) {
    const std::filesystem::path given = platform::folder_from_text(*dir);
    std::error_code ec;
    // The error_code form keeps is_directory from throwing. A text that converts to an empty path,
    // or to no folder, falls through to the known folders.
    if (!given.empty() && std::filesystem::is_directory(given, ec)) return given;
  }
  // A failed pictures lookup is not reported; only the profile lookup's error is.
  if (auto pictures = folders.pictures()) return *pictures;
  auto profile = folders.profile();
  if (!profile) return shell::fail(profile.error());
  return *profile;
}

shell::Result<std::optional<SavedShot>> save_screenshot(shell::App& app, const SaveScreenshotArgs& args,
                                                        const SaveServices& services) {
  auto* slot = app.state<PendingShotState>();
  if (slot == nullptr) return shell::fail("screenshot state missing");
  std::optional<PendingShot> shot;
  {
    auto held = slot->lock();
    if (!held) return shell::fail(kPoisoned);
    // The slot is emptied before anything else, so a second save finds no pending screenshot.
    shot = std::exchange(**held, std::nullopt);
  }
  if (!shot) return shell::fail("no pending screenshot");

  const CropArea area = crop_area(shot->width, shot->height, shot->scale_factor, args.x, args.y, args.w, args.h);
  const platform::RgbaImage picture = cut(*shot, area);
  // The whole monitor picture is released once cut, before the dialog's wait.
  shot.reset();

  const std::string file_name = suggested_file_name(services.local_time());
  auto folder = start_folder(args.dir, services.folders);
  if (!folder) return shell::fail(folder.error());

  // Recorded so that the overlay is put back on top only when it existed; the windows are looked
  // up again after the dialog. The toolbar is raised either way.
  const bool had_overlay = app.get_window("overlay") != nullptr;
  set_on_top(app.get_window("overlay"), false);
  set_on_top(app.get_window("toolbar"), false);
  shell::SaveDialogOptions options;
  options.filter_name = args.filter_label.value_or("PNG");
  options.extensions = {"png"};
  options.start_dir = folder->string();
  options.file_name = file_name;
  const auto chosen = app.dialogs().blocking_save_file(options);
  if (had_overlay) set_on_top(app.get_window("overlay"), true);
  raise_toolbar_now(app);

  // A cancelled dialog is a success with no saved file.
  if (!chosen) return std::optional<SavedShot>();
  if (!chosen->local) return shell::fail("URL is not a valid path");
  const std::filesystem::path path(chosen->text);
  if (auto written = write_image(path, picture.rgba, picture.width, picture.height); !written)
    return shell::fail(written.error());
  return std::optional<SavedShot>(SavedShot{platform::display_name(path), platform::folder_text(path.parent_path())});
}

}  // namespace vellorin
