// The display on a real X server that the test starts for itself (Xvfb, no window manager):
// the window walk's view of frames, clients and their states, one window's own content through
// XComposite, the active window, and the shared-memory segments given back.

#include "platform/x11/display.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vellorin::platform::x11 {
namespace {

class PrivateXServer : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24", "+extension",
             "Composite", nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

const auto* const server = ::testing::AddGlobalTestEnvironment(new PrivateXServer);

// Another program on the display: makes windows and sets their properties.
class Client {
 public:
  Client() : c_(xcb_connect(nullptr, nullptr)) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~Client() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) xcb_destroy_window(c_, *it);
    xcb_flush(c_);
    xcb_disconnect(c_);
  }
  xcb_window_t root() const { return screen_->root; }

  xcb_window_t window(xcb_window_t parent, int x, int y, int w, int h, std::uint32_t colour, bool map = true,
                      bool input_only = false) {
    const xcb_window_t id = xcb_generate_id(c_);
    const std::uint32_t values[] = {colour};
    if (input_only) {
      xcb_create_window(c_, 0, id, parent, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                        nullptr);
    } else {
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, parent, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        screen_->root_visual, XCB_CW_BACK_PIXEL, values);
    }
    if (map) xcb_map_window(c_, id);
    made_.push_back(id);
    sync();
    return id;
  }
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }
  void set(xcb_window_t w, const char* property, xcb_atom_t type, std::vector<std::uint32_t> values) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), type, 32, values.size(), values.data());
    sync();
  }
  void own(const char* selection, xcb_window_t w) {
    xcb_set_selection_owner(c_, w, atom(selection), XCB_CURRENT_TIME);
    sync();
  }
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  std::vector<xcb_window_t> made_;
};

const TopLevel* find(const std::vector<TopLevel>& tops, WindowId id) {
  for (const auto& t : tops)
    if (t.id == id) return &t;
  return nullptr;
}

// The sizes of the shared-memory segments this process made that still exist.
std::vector<long> our_segment_sizes() {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);
  std::vector<long> sizes;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long key, id, perms, size, cpid;
    if (fields >> key >> id >> perms >> size >> cpid && cpid == getpid()) sizes.push_back(size);
  }
  return sizes;
}
int our_segments() { return static_cast<int>(our_segment_sizes().size()); }

TEST(X11Display, TheWalkSeesClientsInsideFramesTheirStatesAndTheStackFromTheTop) {
  Client other;
  X11Display display;
  const xcb_atom_t cardinal = XCB_ATOM_CARDINAL;
  // A "frame" with the program's window inside it (the client bears WM_STATE), as a window
  // manager makes them, with a CSD shadow of 5, 6, 7, 8 (left, right, top, bottom).
  const xcb_window_t frame = other.window(other.root(), 100, 50, 200, 100, 0x112233);
  const xcb_window_t client = other.window(frame, 0, 20, 200, 80, 0x445566);
  other.set(client, "WM_STATE", other.atom("WM_STATE"), {1, 0});
  other.set(client, "_GTK_FRAME_EXTENTS", cardinal, {5, 6, 7, 8});
  other.set(client, "_NET_FRAME_EXTENTS", cardinal, {0, 0, 20, 0});
  // Unframed windows: one minimised by _NET_WM_STATE, one unmapped, one InputOnly.
  const xcb_window_t hidden = other.window(other.root(), 0, 0, 50, 50, 0);
  other.set(hidden, "_NET_WM_STATE", XCB_ATOM_ATOM, {other.atom("_NET_WM_STATE_HIDDEN")});
  const xcb_window_t unmapped = other.window(other.root(), 0, 0, 50, 50, 0, false);
  const xcb_window_t input_only = other.window(other.root(), 0, 0, 50, 50, 0, true, true);
  const xcb_window_t iconic = other.window(other.root(), 0, 0, 50, 50, 0);
  other.set(iconic, "WM_STATE", other.atom("WM_STATE"), {3, 0});

  const auto tops = display.top_levels();
  ASSERT_GE(tops.size(), 5u);
  EXPECT_EQ(tops[0].id, iconic);  // the last one mapped lies on top
  const TopLevel* f = find(tops, frame);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->client, client);
  EXPECT_TRUE(f->visible);
  EXPECT_FALSE(f->minimised);
  EXPECT_EQ(f->cloaked, false);
  EXPECT_EQ(f->window_rect, (Rect{100, 50, 300, 150}));
  EXPECT_EQ(f->frame_bounds, (Rect{105, 57, 294, 142}));  // the client less its shadow, with the title
  EXPECT_EQ(display.window_rect(*f), f->window_rect);
  EXPECT_EQ(display.frame_bounds(*f), f->frame_bounds);

  EXPECT_TRUE(find(tops, hidden)->minimised);
  EXPECT_TRUE(find(tops, hidden)->visible);
  EXPECT_FALSE(find(tops, hidden)->frame_bounds);  // no extents: unknown
  EXPECT_TRUE(find(tops, iconic)->minimised);
  EXPECT_FALSE(find(tops, unmapped)->visible);
  EXPECT_FALSE(find(tops, input_only)->visible);
}

// What is seen of a window: the client's rectangle less the shadow it draws itself, with the
// part of the window manager's frame that is seen; not the frame window's invisible borders.
TEST(X11Display, AWindowsBoundsAreWhatIsSeenOfItWithoutInvisibleBorders) {
  const xcb_atom_t cardinal = XCB_ATOM_CARDINAL;
  struct Case {
    const char* what;
    Rect frame;                                   // a window of the root window
    std::optional<Rect> client;                   // inside it, its own coordinates; none: unframed
    std::vector<std::uint32_t> gtk, net;          // the client's extents; empty: not set
    std::optional<Rect> bounds;
  };
  const Case cases[] = {
      // mutter, metacity: invisible borders of 18 px at the sides, 12 above and 26 below the
      // frame that is seen (2, 2, 28, 4 round the client).
      {"server-side frame with invisible borders", {100, 50, 340, 200}, Rect{20, 40, 220, 120}, {}, {2, 2, 28, 4},
       Rect{118, 62, 322, 174}},
      {"client-side frame, unframed", {10, 300, 110, 360}, std::nullopt, {5, 6, 7, 8}, {}, Rect{15, 307, 104, 352}},
      {"client-side frame in a frame of its size", {400, 300, 500, 360}, Rect{0, 0, 100, 60}, {5, 6, 7, 8},
       {0, 0, 0, 0}, Rect{405, 307, 494, 352}},
      {"a frame that says nothing: the whole window", {200, 250, 300, 300}, Rect{5, 20, 95, 45}, {}, {},
       std::nullopt},
      {"extents past the frame are cut to it", {20, 20, 80, 80}, Rect{10, 10, 50, 50}, {}, {1000, 5, 5, 1000},
       Rect{20, 25, 75, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client other;
    X11Display display;
    const xcb_window_t top = other.window(other.root(), c.frame.left, c.frame.top, c.frame.right - c.frame.left,
                                          c.frame.bottom - c.frame.top, 0x112233);
    xcb_window_t client = top;
    if (c.client) {
      client = other.window(top, c.client->left, c.client->top, c.client->right - c.client->left,
                            c.client->bottom - c.client->top, 0x445566);
    }
    other.set(client, "WM_STATE", other.atom("WM_STATE"), {1, 0});
    if (!c.gtk.empty()) other.set(client, "_GTK_FRAME_EXTENTS", cardinal, c.gtk);
    if (!c.net.empty()) other.set(client, "_NET_FRAME_EXTENTS", cardinal, c.net);
    const auto tops = display.top_levels();
    const TopLevel* t = find(tops, top);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->client, client);
    EXPECT_EQ(t->window_rect, c.frame);
    EXPECT_EQ(t->frame_bounds, c.bounds);
    EXPECT_EQ(display.frame_bounds(*t), c.bounds);
  }
}

TEST(X11Display, TheScreenSizeIsThePrimaryMonitorsAndTheActiveWindowIsRead) {
  Client other;
  X11Display display;
  EXPECT_EQ(display.screen_size().width, 640);
  EXPECT_EQ(display.screen_size().height, 480);
  EXPECT_FALSE(display.foreground());
  const xcb_window_t w = other.window(other.root(), 0, 0, 10, 10, 0);
  other.set(other.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {w});
  EXPECT_EQ(display.foreground(), WindowId{w});
  other.set(other.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {0});
  EXPECT_FALSE(display.foreground());
}

TEST(X11Display, AWindowsOwnContentIsReadOnlyWhileACompositingManagerRuns) {
  Client other;
  X11Display display;
  const xcb_window_t target = other.window(other.root(), 20, 20, 100, 60, 0x00336699);
  other.window(other.root(), 40, 30, 100, 60, 0x00FF0000);  // lies above part of it
  const auto tops = display.top_levels();
  const TopLevel* t = find(tops, target);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(display.open_window(*t), nullptr);  // no compositing manager

  const xcb_window_t manager = other.window(other.root(), 0, 0, 1, 1, 0, false);
  other.own("_NET_WM_CM_S0", manager);
  auto render = display.open_window(*t);
  ASSERT_NE(render, nullptr);
  auto image = render->create_image(30, 20);
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(render->render());
  ASSERT_TRUE(render->copy(*image, 50, 30));  // under the red window on the screen
  auto rows = image->bgrx();
  ASSERT_TRUE(rows);
  std::vector<std::uint8_t> rgba(30 * 20 * 4);
  ASSERT_TRUE(bgrx_to_rgba(*rows, 30, 20, rgba));
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ((std::vector<std::uint8_t>{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]}),
              (std::vector<std::uint8_t>{0x33, 0x66, 0x99, 255}))
        << i / 4;
  }
  EXPECT_FALSE(render->copy(*image, 90, 50));  // past the window's edge: refused
}

// Each thread has a connection of its own, which keeps the segment of its last image for the
// next one; the segments go with the connection, when the thread ends.
template <class F>
void on_a_thread_of_its_own(F&& f) {
  std::thread t(std::forward<F>(f));
  t.join();
}

// Another test of the same run may have left the segment its own thread keeps: `before` counts it.
bool no_segment_of_ours_left(int before) {
  for (int i = 0; i < 500; ++i) {
    X11Display later;
    (void)later.foreground();  // a round trip: the server has handled what came before
    if (our_segments() == before) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(X11Display, TheScreenIsReadAndEverySegmentGivenBack) {
  const int before = our_segments();
  Client other;
  other.window(other.root(), 10, 10, 30, 30, 0x00ABCDEF);
  on_a_thread_of_its_own([] {
    X11Display display;
    auto screen = display.open_screen();
    ASSERT_NE(screen, nullptr);
    for (int i = 0; i < 5; ++i) {
      auto image = screen->create_image(20, 20);
      ASSERT_NE(image, nullptr);
      ASSERT_TRUE(screen->copy(*image, 15, 15));
      auto rows = image->bgrx();
      ASSERT_TRUE(rows);
      EXPECT_EQ(rows->bytes[0], 0xEF);
      EXPECT_EQ(rows->bytes[1], 0xCD);
      EXPECT_EQ(rows->bytes[2], 0xAB);
    }
    EXPECT_EQ(screen->create_image(0, 10), nullptr);
    auto image = screen->create_image(10, 10);
    EXPECT_FALSE(screen->copy(*image, 635, 0));  // reaches past the screen
    auto monitors = display.monitors();
    ASSERT_TRUE(monitors);
    ASSERT_FALSE(monitors->empty());
    auto picture = display.capture_monitor(monitors->front());
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->width, 640u);
    EXPECT_EQ(picture->rgba.size(), 640u * 480u * 4u);
  });
  // Once the server has let go of them, no segment of ours is left.
  EXPECT_TRUE(no_segment_of_ours_left(before));
}

// One segment serves one image after the other, whatever their sizes: each image reads its own
// pixels, never what the last one left, and no more than one segment is kept.
TEST(X11Display, ImagesOfChangingSizesEachReadTheirOwnPixels) {
  const std::vector<long> before = our_segment_sizes();
  Client other;
  other.window(other.root(), 10, 10, 30, 30, 0x00ABCDEF);
  other.window(other.root(), 100, 100, 200, 150, 0x00123456);
  on_a_thread_of_its_own([&before] {
    X11Display display;
    auto screen = display.open_screen();
    ASSERT_NE(screen, nullptr);
    struct Case {
      std::uint32_t w, h;
      std::int32_t x, y;
      std::vector<std::array<int, 3>> probes;  // (x, y in the image, colour)
    };
    const Case cases[] = {
        {20, 20, 15, 15, {{0, 0, 0xABCDEF}, {19, 19, 0xABCDEF}}},
        {150, 100, 120, 120, {{0, 0, 0x123456}, {149, 99, 0x123456}}},
        {10, 10, 15, 15, {{0, 0, 0xABCDEF}, {9, 9, 0xABCDEF}}},  // in the larger segment kept
        {640, 480, 0, 0, {{20, 20, 0xABCDEF}, {150, 150, 0x123456}, {5, 5, 0x000000}}},
        {20, 20, 150, 150, {{0, 0, 0x123456}, {19, 19, 0x123456}}},
        {1, 1, 0, 0, {{0, 0, 0x000000}}},
    };
    for (const Case& c : cases) {
      auto image = screen->create_image(c.w, c.h);
      ASSERT_NE(image, nullptr);
      ASSERT_TRUE(screen->copy(*image, c.x, c.y)) << c.w << "x" << c.h;
      auto rows = image->bgrx();
      ASSERT_TRUE(rows);
      ASSERT_EQ(rows->bytes.size(), std::size_t{c.w} * c.h * 4);
      for (const auto& [px, py, colour] : c.probes) {
        const std::uint8_t* p = rows->bytes.data() + py * rows->stride + px * 4;
        EXPECT_EQ((p[2] << 16) | (p[1] << 8) | p[0], colour) << c.w << "x" << c.h << " at " << px << "," << py;
      }
    }
    // A segment larger than a lens frame is not kept: a 1000 x 1000 image's goes at once.
    (void)screen->create_image(1000, 1000);
    (void)display.foreground();
    std::vector<long> kept = our_segment_sizes();
    for (long size : before) std::erase(kept, size);
    EXPECT_EQ(kept, std::vector<long>{640 * 480 * 4});
  });
  EXPECT_TRUE(no_segment_of_ours_left(static_cast<int>(before.size())));
}

}  // namespace
}  // namespace vellorin::platform::x11
