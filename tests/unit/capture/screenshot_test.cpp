// The screenshot exchange over the fake shell and display: the pending picture's life, the
// cut, the dialog's options and the windows around it, and the file that is written.

#include "capture/screenshot.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "capture/png.hpp"
#include "platform/fake/display.hpp"
#include "platform/fake/known_folders.hpp"
#include "platform/files.hpp"
#include "platform/linux/known_folders.hpp"
#include "shell/fake/fake.hpp"

namespace vellorin {
namespace {

namespace fs = std::filesystem;
using platform::MonitorInfo;
using platform::Rect;
using platform::fake::Bgrx;
using platform::fake::FakeDisplay;
using platform::fake::FakeKnownFolders;
using shell::SaveLocation;
using shell::fake::FakeApp;
using ::testing::ElementsAre;

// Fed to crop_area for every coordinate, to check that non-numbers end on a one-pixel area at the
// origin.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A folder of its own for each test, removed afterwards.
class TempFolder {
 public:
  // mkdtemp rewrites the six X's inside pattern's own buffer and creates the folder, so parallel
  // tests each get a distinct folder.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vellorin-shot-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  // The error_code overload of remove_all does not throw, so cleanup from a destructor cannot
  // escape as an exception.
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Sorted so that ElementsAre comparisons do not depend on the directory's iteration order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The pixels of an 8-bit RGBA PNG file (its header says so: bit depth 8, colour type 6).
std::optional<Decoded> decode_png(const std::string& bytes) {
  // Offset 24 is the byte after the 8-byte signature, the 4-byte chunk length, the 4-byte chunk
  // type and the 4-byte width and height. Checking it refuses files in any other layout, which the
  // simplified reader would otherwise quietly convert.
  if (bytes.size() < 26 || bytes[24] != 8 || bytes[25] != 6) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Asking for RGBA after begin makes libpng convert on read; the header check above makes that
  // conversion a no-op.
  image.format = PNG_FORMAT_RGBA;
  Decoded d{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) return std::nullopt;
  return d;
}

// std::tm counts years from 1900 and months from 0, so month 12 is stored as 11.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// An overlay at scale 1.5 over a 300 x 200 primary monitor that lies second in the list.
class Screenshot : public ::testing::Test {
 protected:
  // overlay and toolbar are references into app, which is declared before them, so app already
  // exists when they are bound.
  Screenshot() : overlay(app.add_window("overlay")), toolbar(app.add_window("toolbar")) {
    overlay.scale = 1.5;
    // Without this slot, begin and save fail with "screenshot state missing", as the
    // ScreenshotState test shows.
    app.managed().emplace<PendingShotState>();
    // The primary monitor is second in the list, so begin has to walk past "left" to find it.
    display.monitor_list = {MonitorInfo{"left", Rect{-100, 0, 0, 50}, false},
                            MonitorInfo{"main", Rect{0, 0, 300, 200}, true}};
    folders.pictures_answer = pictures.path();
    folders.profile_answer = fs::path("/home/someone");
    // By default the dialog answers with a local shot.png in the pictures folder.
    app.save_dialog().answer = SaveLocation{true, (pictures.path() / "shot.png").string()};
  }

  shell::Status begin() { return begin_screenshot(app, display); }
  // The defaults give x, y, w and h, with no start folder and no filter name. The clock lambda
  // reads the member clock at each call, so a test may change it first.
  shell::Result<std::optional<SavedShot>> save(SaveScreenshotArgs args = {10, 20, 30, 40, {}, {}}) {
    return save_screenshot(app, args, SaveServices{folders, [this] { return clock; }});
  }
  PendingShotState& slot() { return *app.state<PendingShotState>(); }
  // Copies the pending shot out while the lock is held; the first dereference reaches the guard,
  // the second the optional it guards.
  std::optional<PendingShot> pending() { return **slot().lock(); }

  FakeApp app;
  shell::fake::FakeWindow& overlay;
  shell::fake::FakeWindow& toolbar;
  FakeDisplay display;
  FakeKnownFolders folders;
  TempFolder pictures;
  // A fixed clock, so the suggested file name can be compared exactly.
  std::tm clock = at(2026, 12, 14, 18, 58, 6);
};

// ---- begin_screenshot ----

TEST_F(Screenshot, BeginTakesThePrimaryMonitorWithTheOverlaysScale) {
  ASSERT_TRUE(begin());
  auto shot = pending();
  ASSERT_TRUE(shot);
  // The picture keeps the monitor's pixel size, 300 x 200, and records the overlay's scale beside
  // it instead of applying it.
  EXPECT_EQ(shot->width, 300u);
  EXPECT_EQ(shot->height, 200u);
  EXPECT_EQ(shot->rgba.size(), 300u * 200u * 4u);
  EXPECT_EQ(shot->scale_factor, 1.5);
  // Each monitor is asked in list order until one answers primary, and only that one is captured.
  EXPECT_THAT(display.log(), ElementsAre("is_primary left", "is_primary main", "capture_monitor main"));
}

TEST_F(Screenshot, BeginTakesTheFirstMonitorWhenNoneAnswersPrimary) {
  display.monitor_list[1].primary = false;
  ASSERT_TRUE(begin());
  // The first monitor, "left", spans x from -100 to 0, so it is 100 pixels wide.
  EXPECT_EQ(pending()->width, 100u);
  // A failing query counts as no, and the walk goes on.
  display.monitor_list[1].primary = true;
  // The failing query on "left" counts as not primary, and the walk goes on to "main".
  display.primary_error["left"] = "query failed";
  display.clear_log();
  ASSERT_TRUE(begin());
  EXPECT_EQ(pending()->width, 300u);
}

// Each case first captures a 4 x 4 picture at scale 2, then arranges one failure. The slot must
// still hold that first picture, so begin may replace it only after capture and scale have both
// succeeded.
TEST(BeginScreenshot, FailuresLeaveTheSlotAsItWas) {
  using Arrange = std::function<void(FakeApp&, shell::fake::FakeWindow&, FakeDisplay&)>;
  const std::pair<std::string, Arrange> cases[] = {
      {"no monitors here", [](FakeApp&, auto&, FakeDisplay& d) { d.monitors_error = "no monitors here"; }},
      {"monitor not found", [](FakeApp&, auto&, FakeDisplay& d) { d.monitor_list.clear(); }},
      {"the capture broke", [](FakeApp&, auto&, FakeDisplay& d) { d.capture_error = "the capture broke"; }},
      {"overlay window not found", [](FakeApp& a, auto&, FakeDisplay&) { a.remove_window("overlay"); }},
      {"scale unknown", [](FakeApp&, auto& o, FakeDisplay&) { o.failures.fail("scale_factor", "scale unknown"); }},
  };
  for (const auto& [error, arrange] : cases) {
    FakeApp app;
    auto& overlay = app.add_window("overlay");
    overlay.scale = 2;
    app.managed().emplace<PendingShotState>();
    FakeDisplay display;
    display.monitor_list = {MonitorInfo{"m", Rect{0, 0, 4, 4}, true}};
    ASSERT_TRUE(begin_screenshot(app, display));  // a first picture, which must stay
    arrange(app, overlay, display);
    auto r = begin_screenshot(app, display);
    ASSERT_FALSE(r) << error;
    EXPECT_EQ(r.error(), error);
    auto held = app.state<PendingShotState>()->lock();
    ASSERT_TRUE(held && **held) << error;
    EXPECT_EQ((**held)->width, 4u) << error;
    EXPECT_EQ((**held)->scale_factor, 2) << error;
  }
}

TEST_F(Screenshot, BeginOnABrokenLockFails) {
  // mark_broken puts the slot's lock in the broken state that a failure inside another holder
  // would leave.
  slot().mark_broken();
  EXPECT_EQ(begin().error(), "poisoned lock: another task failed inside");
}

TEST(ScreenshotState, WithoutTheSlotBeginAndSaveFailAndCancelDoesNothing) {
  FakeApp app;
  app.add_window("overlay");
  FakeDisplay display;
  display.monitor_list = {MonitorInfo{"m", Rect{0, 0, 4, 4}, true}};
  FakeKnownFolders folders;
  EXPECT_EQ(begin_screenshot(app, display).error(), "screenshot state missing");
  // Without the slot, cancel returns nothing and must not throw.
  cancel_screenshot(app);
  auto saved = save_screenshot(app, {}, SaveServices{folders, local_time_now});
  EXPECT_EQ(saved.error(), "screenshot state missing");
}

// ---- the pending picture's life ----

TEST_F(Screenshot, APictureIsSavedOnceAndGoneAfterwards) {
  EXPECT_EQ(save().error(), "no pending screenshot");  // without begin
  ASSERT_TRUE(begin());
  // A successful save empties the slot, so the second save below finds nothing.
  ASSERT_TRUE(save());
  EXPECT_EQ(save().error(), "no pending screenshot");  // a second save
  EXPECT_FALSE(pending());
}

TEST_F(Screenshot, ACancelledDialogAnswersNullAndDropsThePicture) {
  ASSERT_TRUE(begin());
  // No answer stands for a cancelled dialog: the save succeeds with an empty result, writes
  // nothing and still drops the picture.
  app.save_dialog().answer.reset();
  auto saved = save();
  ASSERT_TRUE(saved);
  EXPECT_FALSE(*saved);
  EXPECT_TRUE(pictures.names().empty());
  EXPECT_EQ(save().error(), "no pending screenshot");
}

TEST_F(Screenshot, CancelEmptiesTheSlotAndASecondBeginReplacesTheFirst) {
  cancel_screenshot(app);  // empty: nothing to do
  ASSERT_TRUE(begin());
  cancel_screenshot(app);
  EXPECT_FALSE(pending());

  ASSERT_TRUE(begin());
  // Bgrx stores blue, green, red and an unused byte, so {9, 8, 7, 0} gives red 7 at rgba[0]. This
  // shows that the second begin replaced the first picture.
  display.monitor_pixel = [](std::int32_t, std::int32_t) { return Bgrx{9, 8, 7, 0}; };
  overlay.scale = 2;
  ASSERT_TRUE(begin());
  auto shot = pending();
  EXPECT_EQ(shot->scale_factor, 2);
  EXPECT_EQ(shot->rgba[0], 7);

  slot().mark_broken();
  // On a broken lock, cancel does nothing and throws nothing, while save reports the broken lock.
  cancel_screenshot(app);  // a broken lock: nothing done, nothing thrown
  EXPECT_EQ(save().error(), "poisoned lock: another task failed inside");
}

TEST_F(Screenshot, ThePictureIsTakenOutBeforeAnythingElseCanFail) {
  ASSERT_TRUE(begin());
  folders.pictures_answer = std::unexpected("no pictures");
  folders.profile_answer = std::unexpected("no home folder");
  app.clear_log();
  // An empty start folder counts as none, so the start folder falls back to pictures and then to
  // the profile. Both fail, so the profile's error is the answer.
  auto saved = save({1, 1, 1, 1, std::string(), std::nullopt});
  EXPECT_EQ(saved.error(), "no home folder");
  // The slot is already empty although save failed, and neither a window nor the dialog was
  // touched. So the picture is taken out first, then the folder is resolved, then the windows
  // move.
  EXPECT_FALSE(pending());
  EXPECT_TRUE(app.log().empty());  // no window was touched
  EXPECT_TRUE(app.save_dialog().opened.empty());
}

// ---- the cut ----

struct CropCase {
  const char* what;
  // Scale, then x, y, width and height in the overlay's units, before scaling.
  double scale, x, y, w, h;
  CropArea area;
};

// For the first case at scale 1.5: 10.2 gives 15.3 and rounds to 15, 20.3 gives 30.45 and rounds
// to 30, 100.1 gives 150.15 and rounds to 150, and 50 gives 75. For "reaching past" at scale 2, x
// 200 and y 180 leave a width of 300 - 200 = 100 and a height of 200 - 180 = 20.
TEST(CropArea, ScalesRoundsAndKeepsInsideThePicture) {
  constexpr double kBig = 1e12;
  const CropCase cases[] = {
      {"scale 1.5", 1.5, 10.2, 20.3, 100.1, 50, {15, 30, 150, 75}},
      {"halves round away from zero", 1, 2.5, 3.5, 4.5, 0.5, {3, 4, 5, 1}},
      {"a negative x", 1, -20, 0, 50, 10, {0, 0, 50, 10}},
      {"a width of 0", 1, 10, 10, 0, 0, {10, 10, 1, 1}},
      {"reaching past the right and bottom edges", 2, 100, 90, 100, 100, {200, 180, 100, 20}},
      {"starting right of the picture", 1, 5000, 10, 20, 20, {299, 10, 1, 20}},
      {"not numbers", 1, kNaN, kNaN, kNaN, kNaN, {0, 0, 1, 1}},
      {"huge numbers", 1, kBig, -kBig, kBig, kBig, {299, 0, 1, 200}},
  };
  for (const auto& c : cases) EXPECT_EQ(crop_area(300, 200, c.scale, c.x, c.y, c.w, c.h), c.area) << c.what;
  // An empty picture gives an all-zero area instead of the one-pixel minimum that every other case
  // keeps.
  EXPECT_EQ(crop_area(0, 0, 1, 5, 5, 5, 5), (CropArea{0, 0, 0, 0})) << "an empty picture";
}

// ---- the dialog and the windows ----

TEST_F(Screenshot, TheDialogIsOfferedTheNameFilterAndFolder) {
  ASSERT_TRUE(begin());
  // With no filter name the dialog shows "PNG"; an empty name is passed on as it is; a given name
  // is kept.
  ASSERT_TRUE(save({1, 1, 1, 1, std::nullopt, std::nullopt}));
  ASSERT_TRUE(begin());
  ASSERT_TRUE(save({1, 1, 1, 1, std::nullopt, std::string()}));
  ASSERT_TRUE(begin());
  ASSERT_TRUE(save({1, 1, 1, 1, pictures.path().string(), std::string("PNG-Bild")}));
  const auto& opened = app.save_dialog().opened;
  ASSERT_EQ(opened.size(), 3u);
  // The name comes from the fixed clock: the prefix, then date digits, an underscore and time
  // digits.
  EXPECT_EQ(opened[0].file_name, "vellorin_20261214_185806.png");
  EXPECT_EQ(opened[0].filter_name, "PNG");
  EXPECT_EQ(opened[1].filter_name, "");
  EXPECT_EQ(opened[2].filter_name, "PNG-Bild");
  for (const auto& o : opened) {
    EXPECT_THAT(o.extensions, ElementsAre("png"));
    // The first two saves give no folder and the third gives the pictures folder, so all three
    // start there.
    EXPECT_EQ(o.start_dir, pictures.path().string());
  }
  EXPECT_EQ(suggested_file_name(at(2027, 1, 2, 3, 4, 5)), "vellorin_20270102_030405.png");
}

// A folder whose name is no UTF-8 on disk (Latin-1 "shots-\xe4"): the answer names it by its
// file URI, which brings the next dialog back to it, and shows the path in the session's
// file-name encoding. A folder in UTF-8 is answered as it is, as folders were always kept.
TEST_F(Screenshot, AFolderNamedInAnotherEncodingIsKeptAndShownReadably) {
  const fs::path latin1 = pictures.path() / "shots-\xe4";
  const fs::path utf8 = pictures.path() / "Bilder \u00e4";
  fs::create_directory(latin1);
  fs::create_directory(utf8);
  const std::string base = pictures.path().string();
  struct Case {
    const char* encoding;  // G_FILENAME_ENCODING, or none
    fs::path folder;
    std::string shown;  // the answered path
    std::string dir;    // the answered folder
  };
  // With ISO-8859-1 as the file-name encoding, the byte E4 is shown as ä; without it, the byte is
  // shown as U+FFFD. In both cases the folder is answered as a file URI with the byte
  // percent-escaped. A UTF-8 folder is answered as a plain path.
  const Case cases[] = {
      {"ISO-8859-1", latin1, base + "/shots-\u00e4/shot.png", "file://" + base + "/shots-%E4"},
      {nullptr, latin1, base + "/shots-\ufffd/shot.png", "file://" + base + "/shots-%E4"},
      {nullptr, utf8, base + "/Bilder \u00e4/shot.png", base + "/Bilder \u00e4"},
  };
  for (const auto& c : cases) {
    // setenv and unsetenv change the whole process's environment, so the variable is removed again
    // after the loop.
    if (c.encoding != nullptr)
      setenv("G_FILENAME_ENCODING", c.encoding, 1);
    else
      unsetenv("G_FILENAME_ENCODING");
    app.save_dialog().answer = SaveLocation{true, (c.folder / "shot.png").string()};
    app.save_dialog().opened.clear();
    // GLib reads the encoding once for each thread.
    std::thread([&] {
      ASSERT_TRUE(begin());
      auto saved = save();
      ASSERT_TRUE(saved && *saved) << c.folder;
      EXPECT_EQ((*saved)->path, c.shown);
      EXPECT_EQ((*saved)->dir, c.dir);
      EXPECT_TRUE(decode_png(read_file(c.folder / "shot.png")));
      ASSERT_TRUE(begin());
      // The second save starts from the answered folder, URI or plain path. The check below
      // confirms it opened in the real folder.
      ASSERT_TRUE(save({1, 1, 1, 1, (*saved)->dir, std::nullopt}));
    }).join();
    ASSERT_EQ(app.save_dialog().opened.size(), 2u);
    EXPECT_EQ(app.save_dialog().opened[1].start_dir, c.folder.string()) << c.folder;
  }
  unsetenv("G_FILENAME_ENCODING");
}

TEST(StartFolder, AGivenFolderThenPicturesThenTheProfile) {
  TempFolder given;
  FakeKnownFolders folders;
  folders.pictures_answer = fs::path("/pics");
  folders.profile_answer = fs::path("/home/u");
  // A given folder that exists wins over the known folders.
  EXPECT_EQ(start_folder(given.path().string(), folders), given.path());
  EXPECT_EQ(start_folder(std::string(), folders), fs::path("/pics"));
  EXPECT_EQ(start_folder(std::nullopt, folders), fs::path("/pics"));
  // A given folder that no longer exists falls back to the pictures folder.
  EXPECT_EQ(start_folder((given.path() / "gone").string(), folders), fs::path("/pics"));  // removed since
  EXPECT_EQ(start_folder("file://" + given.path().string(), folders), given.path());
  // "%zz" is no valid percent escape, so the text is not taken as a URI and the pictures folder is
  // used.
  EXPECT_EQ(start_folder("file://" + given.path().string() + "%zz", folders), fs::path("/pics"));  // no URI
  folders.pictures_answer = std::unexpected("no pictures");
  EXPECT_EQ(start_folder(std::nullopt, folders), fs::path("/home/u"));
  folders.profile_answer = std::unexpected("no home");
  // When both known folders fail, the profile's error is returned.
  EXPECT_EQ(start_folder(std::nullopt, folders).error(), "no home");
}

TEST_F(Screenshot, TheWindowsStepAsideForTheDialogAndComeBackInOrder) {
  ASSERT_TRUE(begin());
  bool on_top_while_open = true;
  // Records whether either window was still always on top while the dialog was open.
  app.save_dialog().while_open = [&] { on_top_while_open = overlay.always_on_top || toolbar.always_on_top; };
  app.clear_log();
  ASSERT_TRUE(save());
  EXPECT_FALSE(on_top_while_open);
  // Both windows drop their on-top state before the dialog. Afterwards the overlay goes back on
  // top and the toolbar is raised.
  EXPECT_THAT(app.log(), ElementsAre("overlay.not_on_top", "toolbar.not_on_top", "dialog.save", "overlay.on_top",
                                     "toolbar.raise"));

  // Also when the user cancels, and with failing window operations.
  ASSERT_TRUE(begin());
  app.save_dialog().answer.reset();
  // The overlay's on-top change fails, so its log entries are missing, yet the toolbar's steps and
  // the save still go through.
  overlay.failures.fail("set_always_on_top", "refused");
  app.clear_log();
  ASSERT_TRUE(save());
  EXPECT_THAT(app.log(), ElementsAre("toolbar.not_on_top", "dialog.save", "toolbar.raise"));
}

TEST_F(Screenshot, WithoutAnOverlayOnlyTheToolbarIsTouched) {
  ASSERT_TRUE(begin());
  app.remove_window("overlay");
  app.clear_log();
  ASSERT_TRUE(save());
  // With the overlay gone, its steps are skipped and the save still succeeds.
  EXPECT_THAT(app.log(), ElementsAre("toolbar.not_on_top", "dialog.save", "toolbar.raise"));
}

// ---- the file ----

TEST_F(Screenshot, TheFileDecodesToExactlyTheCutOut) {
  // The fourth, unused byte is 0, yet the file must carry alpha 255 for each pixel.
  display.monitor_pixel = [](std::int32_t x, std::int32_t y) {
    return Bgrx{static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5), static_cast<std::uint8_t>(x ^ y),
                0};
  };
  ASSERT_TRUE(begin());
  // An upper-case .PNG extension is accepted.
  app.save_dialog().answer = SaveLocation{true, (pictures.path() / "Shot.PNG").string()};
  // Height 3 at scale 1.5 is 4.5, which rounds away from zero to 5.
  auto saved = save({10.2, 20.3, 4, 3, std::nullopt, std::nullopt});  // x0 15, y0 30, 6 x 5 at scale 1.5
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_TRUE(*saved);
  EXPECT_EQ((*saved)->path, (pictures.path() / "Shot.PNG").string());
  EXPECT_EQ((*saved)->dir, pictures.path().string());
  // The file is written under a temporary name and then put in place; no extra name may remain.
  EXPECT_THAT(pictures.names(), ElementsAre("Shot.PNG"));  // no temporary file left

  auto decoded = decode_png(read_file(pictures.path() / "Shot.PNG"));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, 6u);
  ASSERT_EQ(decoded->height, 5u);
  for (std::uint32_t j = 0; j < 5; ++j) {
    for (std::uint32_t i = 0; i < 6; ++i) {
      const auto x = static_cast<std::int32_t>(15 + i);
      const auto y = static_cast<std::int32_t>(30 + j);
      const Bgrx p = display.monitor_pixel(x, y);
      const std::uint8_t* got = &decoded->rgba[(j * 6 + i) * 4];
      // Each pixel turns from blue, green, red, unused into red, green, blue, 255.
      EXPECT_EQ((std::array<std::uint8_t, 4>{got[0], got[1], got[2], got[3]}),
                (std::array<std::uint8_t, 4>{p[2], p[1], p[0], 255}))
          << i << "," << j;
    }
  }
}

TEST_F(Screenshot, ReplacingAFileKeepsItsPermissions) {
  const fs::path target = pictures.path() / "shot.png";
  { std::ofstream(target) << "old"; }
  // Owner read and write plus group read; replacing the file must keep exactly these.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(begin());
  ASSERT_TRUE(save());
  EXPECT_TRUE(decode_png(read_file(target)));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Screenshot, AnotherFormatFailsAndLeavesTheFileAlone) {
  const fs::path target = pictures.path() / "shot.jpg";
  { std::ofstream(target, std::ios::binary) << "an older picture\n"; }
  // A name that does not end in .png is refused, with or without another extension.
  for (const char* name : {"shot.jpg", "shot", "shot.png.txt"}) {
    ASSERT_TRUE(begin());
    app.save_dialog().answer = SaveLocation{true, (pictures.path() / name).string()};
    app.clear_log();
    auto saved = save();
    ASSERT_FALSE(saved) << name;
    EXPECT_EQ(saved.error(), "only PNG files can be written: the file name must end in .png");
    // The windows are still moved aside and restored when the name is refused after the dialog.
    EXPECT_THAT(app.log(), ElementsAre("overlay.not_on_top", "toolbar.not_on_top", "dialog.save", "overlay.on_top",
                                       "toolbar.raise"));
  }
  // The existing file is left unchanged, and no other file appears.
  EXPECT_EQ(read_file(target), "an older picture\n");
  EXPECT_THAT(pictures.names(), ElementsAre("shot.jpg"));
}

TEST_F(Screenshot, ALocationThatIsNoLocalFileIsRefused) {
  ASSERT_TRUE(begin());
  // The first field is false, so the answer is not a local file and is refused.
  app.save_dialog().answer = SaveLocation{false, "sftp://host/shot.png"};
  EXPECT_EQ(save().error(), "URL is not a valid path");
  // The overlay ends on top again even though the save failed.
  EXPECT_TRUE(overlay.always_on_top);
}

TEST_F(Screenshot, AFailedWriteSaysWhereAndWhy) {
  ASSERT_TRUE(begin());
  const fs::path target = pictures.path() / "no such folder" / "shot.png";
  app.save_dialog().answer = SaveLocation{true, target.string()};
  auto saved = save();
  ASSERT_FALSE(saved);
  // The error names the target path and the system's text for the failure.
  EXPECT_EQ(saved.error(), "could not write " + target.string() + ": No such file or directory");
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoTemporaryOne) {
  TempFolder folder;
  const fs::path target = folder.path() / "a.png";
  { std::ofstream(target) << "old"; }
  // A folder where the file would go is refused before anything is written.
  const fs::path blocked = folder.path() / "dir.png";
  fs::create_directory(blocked);
  const std::uint8_t bytes[] = {1, 2, 3};
  // A folder stands at the target name, so the write is refused and nothing is created.
  EXPECT_FALSE(platform::replace_file(blocked, bytes));
  EXPECT_TRUE(platform::replace_file(target, bytes));
  EXPECT_EQ(read_file(target), std::string("\1\2\3"));
  // Only the two original names remain, so neither call left a temporary file.
  EXPECT_THAT(folder.names(), ElementsAre("a.png", "dir.png"));
}

// The longest names the file system takes (255 bytes: one letter, 125 two-byte Cyrillic
// letters and ".png"), new and replacing a file, through the save and through replace_file.
TEST_F(Screenshot, ANameAsLongAsTheFileSystemTakesIsWritten) {
  // One ASCII letter, 125 letters of two bytes each in UTF-8, and ".png": 1 + 250 + 4 = 255 bytes.
  std::string name = "a";
  for (int i = 0; i < 125; ++i) name += "\u0434";
  name += ".png";
  ASSERT_EQ(name.size(), 255u);
  const fs::path target = pictures.path() / name;
  app.save_dialog().answer = SaveLocation{true, target.string()};
  ASSERT_TRUE(begin());
  auto saved = save();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(decode_png(read_file(target)));
  ASSERT_TRUE(begin());
  // The second save replaces the file the first one wrote.
  saved = save();  // the file is there now: it is replaced
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(decode_png(read_file(target)));

  const std::uint8_t bytes[] = {7, 8};
  // Called directly, replace_file also handles the 255-byte name when the file already exists.
  const auto written = platform::replace_file(target, bytes);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(target), std::string("\7\10"));
  EXPECT_THAT(pictures.names(), ElementsAre(name));  // no temporary file left
}

// ---- the known folders on Linux ----

TEST(LinuxKnownFolders, PicturesFromTheUsersFolderListElseHomePictures) {
  TempFolder root;
  const fs::path home = root.path() / "home";
  const fs::path config = root.path() / "config";
  fs::create_directories(home / "Bilder \"neu\"");
  fs::create_directories(config);
  // Built with the home folder and the config folder in which user-dirs.dirs is read.
  platform::linux_folders::LinuxKnownFolders folders(home, config);
  EXPECT_EQ(folders.profile(), home);
  // There is no folder list and no home/Pictures yet, so pictures fails.
  EXPECT_EQ(folders.pictures().error(), "the pictures folder was not found");  // no list, no ~/Pictures

  fs::create_directories(home / "Pictures");
  EXPECT_EQ(folders.pictures(), home / "Pictures");

  // $HOME is replaced by the home folder, and each \" is read as a plain quote.
  std::ofstream(config / "user-dirs.dirs") << "# written by the desktop\n"
                                              "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                              "XDG_PICTURES_DIR=\"$HOME/Bilder \\\"neu\\\"\"\n";
  EXPECT_EQ(folders.pictures(), home / "Bilder \"neu\"");

  std::ofstream(config / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << (root.path() / "elsewhere").string() << "\"\n";
  // The list names a missing folder, and that is an error: home/Pictures exists now but is not
  // used as a fallback.
  EXPECT_EQ(folders.pictures().error(), "the pictures folder was not found");  // listed, but gone

  // With neither a home nor a config folder, both queries fail.
  platform::linux_folders::LinuxKnownFolders homeless(std::nullopt, std::nullopt);
  EXPECT_FALSE(homeless.profile());
  EXPECT_FALSE(homeless.pictures());
}

}  // namespace
}  // namespace vellorin
