#pragma once
// The host's half of a screenshot. begin_screenshot takes a picture of the whole primary
// monitor and keeps it in the PendingShot slot with the overlay's scale factor, before the
// overlay dims the screen for the selection; save_screenshot takes the picture out again, cuts
// the selected rectangle out of it, asks for a file name and writes a PNG file;
// cancel_screenshot drops it.
//
// The slot holds one picture at most. Its lock is held only to put, take or clear the
// picture, never while capturing, cutting, asking or writing.
//
// The save dialog: the overlay and the toolbar stop being always-on-top while it is open (the
// dialog would open beneath them otherwise); afterwards the overlay is put back on top and the
// toolbar raised above it. The dialog asks before it replaces a file, and the file is written
// through a temporary file in the same folder, so a failed write leaves an existing file as it
// was.

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/capture.hpp"
#include "platform/known_folders.hpp"
#include "records.hpp"
#include "shell/shell.hpp"

namespace vellorin {

// Errors: the display's own texts for the monitor list and the capture (and "the monitor's
// picture is incomplete" for a capture that holds fewer bytes than its size); "monitor not found",
// "overlay window not found", the shell's text when the scale factor cannot be read,
// "screenshot state missing", "poisoned lock: another task failed inside". The slot changes
// only on success.
shell::Status begin_screenshot(shell::App& app, platform::Display& display);

// Empties the slot. Does nothing when it is not registered or its lock is broken.
void cancel_screenshot(shell::App& app);

// What save_screenshot uses besides the shell.
struct SaveServices {
  platform::KnownFolders& folders;
  std::function<std::tm()> local_time;  // now, local time
};

// The local time now.
std::tm local_time_now();

// The picture's rectangle that save_screenshot cuts out: (x, y, w, h) in overlay pixels times
// `scale`, rounded (halves away from zero), held inside the picture and at least 1 x 1 in a
// picture that is not empty.
struct CropArea {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CropArea&) const = default;
};
CropArea crop_area(std::uint32_t picture_width, std::uint32_t picture_height, double scale, double x, double y,
                   double w, double h);

// "vellorin_YYYYMMDD_HHMMSS.png" for that time.
std::string suggested_file_name(const std::tm& time);

// Where the dialog starts: `dir` when it names an existing folder (a path, or a folder's file
// URI as a save answers it for a name that is no UTF-8), else the pictures folder, else the
// profile folder; the lookup's error when neither is known.
shell::Result<std::filesystem::path> start_folder(const std::optional<std::string>& dir,
                                                  platform::KnownFolders& folders);

// The saved file, or none when the user cancelled the dialog: its path as the user reads it,
// and its folder as text that names it exactly for a later `dir` (platform/file_names.hpp). Errors: "screenshot state
// missing", "poisoned lock: another task failed inside", "no pending screenshot", the folder
// lookup's text, "URL is not a valid path" and the image writer's texts. The picture leaves
// the slot at the start, whatever happens next. Runs as a task (off the main thread).
shell::Result<std::optional<SavedShot>> save_screenshot(shell::App& app, const SaveScreenshotArgs& args,
                                                        const SaveServices& services);

}  // namespace vellorin
