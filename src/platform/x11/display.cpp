/*
 * Reads the X11 screen, its monitors and its top-level windows over XCB, with one connection per
 * thread. connection() opens it lazily, learning in one batch of requests the pixel format, which
 * of the shared-memory, Composite (0.2 or later) and RandR (1.5 or later) extensions work, and the
 * atoms used later. X11Image holds pixels either in a shared-memory segment attached to the server
 * or in a vector filled from plain GetImage replies, and the Connection keeps one spare segment
 * for the next image. X11Screen copies from the root window and X11WindowRender from a named
 * Composite pixmap; every rectangle X11Display reports is measured from the primary monitor's
 * top-left corner. Requests are mostly sent in batches before their replies are waited for, so one
 * round trip serves many windows.
 */
#include "platform/x11/display.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vellorin::platform::x11 {

namespace {

// ---- replies ----

struct FreeReply {
  // XCB replies are allocated with malloc and are released with free.
  void operator()(void* p) const { std::free(p); }
};
template <class R>
using Reply = std::unique_ptr<R, FreeReply>;

// Takes a reply, dropping its error: nullptr when the request failed.
template <class R>
Reply<R> take(R* reply, xcb_generic_error_t** error) {
  std::free(*error);
  *error = nullptr;
  return Reply<R>(reply);
}

// fn is the request's name: the macro pastes _reply onto it, waits for that request's reply and
// drops any error, so a failed request reads as null.
#define VELLORIN_XCB_REPLY(fn, c, cookie)             \
  ([&] {                                              \
    xcb_generic_error_t* e_ = nullptr;                \
    auto* r_ = fn##_reply((c), (cookie), &e_);        \
    return take(r_, &e_);                             \
  }())

// True when a checked request without a reply succeeded.
bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  // Blocks until the server has handled the checked request; any error is freed and only whether
  // there was one is kept.
  xcb_generic_error_t* e = xcb_request_check(c, cookie);
  std::free(e);
  return e == nullptr;
}

// Sends a request whose outcome does not matter (a release) without leaving its error in the
// connection's queue.
void release(xcb_connection_t* c, xcb_void_cookie_t cookie) { xcb_discard_reply(c, cookie.sequence); }

// ---- the thread's connection ----

struct Connection {
  xcb_connection_t* c = nullptr;
  int screen_number = 0;
  xcb_window_t root = 0;
  // Read once from the connection setup, so a later change of the root's size is not seen by this
  // connection.
  std::uint16_t root_width = 0;
  std::uint16_t root_height = 0;
  // Pixels arrive as 32-bit B, G, R, X for depths 24 and 32.
  bool bgrx24 = false;
  bool bgrx32 = false;
  bool shm = false;
  bool composite = false;  // 0.2 or later: NameWindowPixmap
  bool randr = false;      // 1.5 or later: monitors
  // Each atom stays 0 when interning it failed; compositor_running and foreground check for 0 and
  // give up.
  xcb_atom_t wm_state = 0;
  xcb_atom_t net_wm_state = 0;
  xcb_atom_t net_wm_state_hidden = 0;
  xcb_atom_t gtk_frame_extents = 0;
  xcb_atom_t net_frame_extents = 0;
  xcb_atom_t net_active_window = 0;
  xcb_atom_t compositor_selection = 0;

  // The shared-memory segment that the last image on this connection let go of, kept for the
  // next one: the lens asks for a frame every 16 ms while it is dragged, and a new segment each
  // time (made, attached, filled on fresh pages, let go of and unmapped again) cost more than the
  // copy itself. Only one, and only one of a lens frame's size: a screenshot's goes at once.
  struct Segment {
    std::uint8_t* addr = nullptr;
    xcb_shm_seg_t seg = 0;
    std::size_t bytes = 0;
  };
  // 2 MiB: a 724 × 724 image (2,096,704 bytes) is kept, a 1920 × 1080 screenshot (8,294,400 bytes)
  // is not.
  static constexpr std::size_t kKeptSegmentAtMost = std::size_t{2} << 20;
  // Guards spare, which take_spare and give_back both change.
  std::mutex spare_mutex;
  Segment spare;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    // The server lets go of its side when the connection closes.
    if (spare.addr != nullptr) shmdt(spare.addr);
    if (c != nullptr) xcb_disconnect(c);
  }

  // The kept segment if it holds `bytes`; an empty one otherwise.
  Segment take_spare(std::size_t bytes) {
    std::lock_guard<std::mutex> g(spare_mutex);
    // A larger spare is handed out too; the image uses only the first bytes of it. Asking 1 MiB of
    // a 2 MiB spare succeeds, asking 3 MiB gets none and the spare stays.
    if (spare.addr == nullptr || spare.bytes < bytes) return {};
    return std::exchange(spare, Segment{});
  }

  // Keeps `s` for the next image, or lets go of it (or of the smaller one kept before it).
  void give_back(Segment s) {
    if (s.bytes <= kKeptSegmentAtMost) {
      std::lock_guard<std::mutex> g(spare_mutex);
      // After the swap s holds whichever segment is not kept: with 1 MiB kept and 1.5 MiB given
      // back, the 1.5 MiB one is kept and the 1 MiB one let go of.
      if (spare.addr == nullptr || spare.bytes < s.bytes) std::swap(spare, s);
    }
    if (s.addr == nullptr) return;
    // The server's side is detached and the request flushed before the local mapping goes.
    release(c, xcb_shm_detach_checked(c, s.seg));
    xcb_flush(c);
    shmdt(s.addr);
  }
};

// 0 when the server lists no pixmap format of that depth.
std::uint8_t bits_per_pixel(const xcb_setup_t* setup, std::uint8_t depth) {
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == depth) return it.data->bits_per_pixel;
  }
  return 0;
}

// True only for masks that put red, green and blue in the pixel's upper to lower three bytes,
// which a little-endian image stores as B, G, R.
bool root_visual_is_bgrx(const xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) {
        return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
      }
    }
  }
  return false;
}

bool extension_present(xcb_connection_t* c, xcb_extension_t* ext) {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, ext);
  return data != nullptr && data->present != 0;
}

// Any failure returns null; the Connection's destructor then closes what was opened.
std::unique_ptr<Connection> open_connection() {
  auto conn = std::make_unique<Connection>();
  conn->c = xcb_connect(nullptr, &conn->screen_number);
  if (conn->c == nullptr || xcb_connection_has_error(conn->c) != 0) return nullptr;
  xcb_connection_t* c = conn->c;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_t* screen = nullptr;
  int n = conn->screen_number;
  // The screen number comes from the display name that xcb_connect parsed; it picks the root among
  // those the setup lists.
  for (auto it = xcb_setup_roots_iterator(setup); it.rem > 0; xcb_screen_next(&it), --n) {
    if (n == 0) {
      screen = it.data;
      break;
    }
  }
  if (screen == nullptr) return nullptr;
  conn->root = screen->root;
  conn->root_width = screen->width_in_pixels;
  conn->root_height = screen->height_in_pixels;
  const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  // bgrx24 requires little-endian images, 32 bits per pixel at depth 24, a depth-24 root and a
  // matching visual; bgrx32 checks only byte order and bits per pixel.
  conn->bgrx24 = lsb && bits_per_pixel(setup, 24) == 32 && screen->root_depth == 24 && root_visual_is_bgrx(screen);
  conn->bgrx32 = lsb && bits_per_pixel(setup, 32) == 32;

  // Prefetching sends the QueryExtension requests now, so extension_present later waits on replies
  // already in flight instead of one round trip each.
  xcb_prefetch_extension_data(c, &xcb_shm_id);
  xcb_prefetch_extension_data(c, &xcb_composite_id);
  xcb_prefetch_extension_data(c, &xcb_randr_id);
  // The compositing manager's selection is per screen, such as _NET_WM_CM_S0 for screen 0.
  const std::string selection = "_NET_WM_CM_S" + std::to_string(conn->screen_number);
  struct Wanted {
    const char* name;
    xcb_atom_t* into;
  };
  const Wanted atoms[] = {{"WM_STATE", &conn->wm_state},
                          {"_NET_WM_STATE", &conn->net_wm_state},
                          {"_NET_WM_STATE_HIDDEN", &conn->net_wm_state_hidden},
                          {"_GTK_FRAME_EXTENTS", &conn->gtk_frame_extents},
                          {"_NET_FRAME_EXTENTS", &conn->net_frame_extents},
                          {"_NET_ACTIVE_WINDOW", &conn->net_active_window},
                          {selection.c_str(), &conn->compositor_selection}};
  std::vector<xcb_intern_atom_cookie_t> cookies;
  // All InternAtom requests go out before any reply is read; only_if_exists 0 creates an atom the
  // server does not know yet.
  for (const auto& a : atoms) cookies.push_back(xcb_intern_atom(c, 0, std::strlen(a.name), a.name));

  std::optional<xcb_shm_query_version_cookie_t> shm;
  std::optional<xcb_composite_query_version_cookie_t> composite;
  std::optional<xcb_randr_query_version_cookie_t> randr;
  if (extension_present(c, &xcb_shm_id)) shm = xcb_shm_query_version(c);
  // The client offers 0.4 and 1.5; the versions the server answers with are what is checked below.
  if (extension_present(c, &xcb_composite_id)) composite = xcb_composite_query_version(c, 0, 4);
  if (extension_present(c, &xcb_randr_id)) randr = xcb_randr_query_version(c, 1, 5);

  for (std::size_t i = 0; i < cookies.size(); ++i) {
    if (auto r = VELLORIN_XCB_REPLY(xcb_intern_atom, c, cookies[i])) *atoms[i].into = r->atom;
  }
  if (shm) conn->shm = VELLORIN_XCB_REPLY(xcb_shm_query_version, c, *shm) != nullptr;
  if (composite) {
    auto r = VELLORIN_XCB_REPLY(xcb_composite_query_version, c, *composite);
    conn->composite = r && (r->major_version > 0 || r->minor_version >= 2);
  }
  if (randr) {
    auto r = VELLORIN_XCB_REPLY(xcb_randr_query_version, c, *randr);
    conn->randr = r && (r->major_version > 1 || (r->major_version == 1 && r->minor_version >= 5));
  }
  // Any reply that failed through a broken connection shows up here, and then the whole connection
  // is refused.
  if (xcb_connection_has_error(c) != 0) return nullptr;
  return conn;
}

// The calling thread's connection, or nullptr when the display cannot be reached. Objects
// that outlive a call keep it alive even when a later call finds it broken and opens another.
std::shared_ptr<Connection> connection() {
  // Each thread has its own, released at thread exit unless an image or window render still holds
  // it.
  thread_local std::shared_ptr<Connection> held;
  if (held && xcb_connection_has_error(held->c) != 0) held.reset();
  if (!held) held = open_connection();
  return held;
}

// ---- images ----

constexpr std::uint32_t kMaxSide = 32767;

// The upper bound is kMaxSide, 32767, so every accepted value casts to int16 exactly; 40000 is
// refused.
bool fits_int16(std::int64_t v) { return v >= std::numeric_limits<std::int16_t>::min() && v <= kMaxSide; }

class X11Image final : public Image {
 public:
  static std::unique_ptr<X11Image> create(std::shared_ptr<Connection> held, std::uint32_t width,
                                          std::uint32_t height) {
    // Sides up to 32767 keep the uint16 casts in copy_from exact.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    std::unique_ptr<X11Image> image(new X11Image(held, width, height));
    // Without a segment shared with the server the image is filled by plain GetImage replies.
    Connection& conn = *held;
    if (!conn.shm) return image;
    // A kept segment large enough is reused, skipping shmget, shmat and the attach round trip.
    if (Connection::Segment kept = conn.take_spare(image->bytes_); kept.addr != nullptr) {
      image->segment_ = kept;
      return image;
    }
    // Private and open only to this user; on failure the image has no segment and uses plain
    // replies.
    const int shmid = shmget(IPC_PRIVATE, image->bytes_, IPC_CREAT | 0600);
    if (shmid < 0) return image;
    void* addr = shmat(shmid, nullptr, 0);
    // No id is asked for when shmat failed; xcb_generate_id returns all ones when it has none
    // left, which the next line refuses.
    const xcb_shm_seg_t seg = addr != reinterpret_cast<void*>(-1) ? xcb_generate_id(conn.c) : 0;
    const bool attached = seg != 0 && seg != std::numeric_limits<std::uint32_t>::max() &&
                          succeeded(conn.c, xcb_shm_attach_checked(conn.c, seg, shmid, 0));
    // Marked for removal now: the segment goes once both sides have let go of it, also when
    // the process ends without doing so.
    shmctl(shmid, IPC_RMID, nullptr);
    if (attached) {
      image->segment_ = {static_cast<std::uint8_t*>(addr), seg, image->bytes_};
    } else {
      if (addr != reinterpret_cast<void*>(-1)) shmdt(addr);
      // A server that cannot attach our segments (on another machine) never will.
      if (seg != 0) conn.shm = false;
    }
    return image;
  }

  X11Image(const X11Image&) = delete;
  X11Image& operator=(const X11Image&) = delete;
  ~X11Image() override {
    // conn_ is still valid here because held_ keeps the Connection alive until after this body.
    if (segment_.addr != nullptr) conn_.give_back(segment_);
  }

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  // None until a copy has produced B, G, R, X pixels; rows are packed at four bytes per pixel.
  std::optional<BgrxRows> bgrx() const override {
    if (!bgrx_) return std::nullopt;
    const std::uint8_t* data = segment_.addr != nullptr ? segment_.addr : plain_.data();
    return BgrxRows{std::span<const std::uint8_t>(data, bytes_), std::size_t{width_} * 4};
  }

  // Copies from `drawable` at (x, y), its own coordinates. False when the server refused.
  bool copy_from(xcb_drawable_t drawable, std::int64_t x, std::int64_t y) {
    // Cleared first, so a failed or unusable copy never leaves older pixels reported as BGRX.
    bgrx_ = false;
    if (!fits_int16(x) || !fits_int16(y)) return false;
    const auto x16 = static_cast<std::int16_t>(x);
    const auto y16 = static_cast<std::int16_t>(y);
    const auto w16 = static_cast<std::uint16_t>(width_);
    const auto h16 = static_cast<std::uint16_t>(height_);
    std::uint8_t depth = 0;
    if (segment_.addr != nullptr) {
      // All planes (~0u), written at offset 0 of the attached segment.
      auto cookie =
          xcb_shm_get_image(conn_.c, drawable, x16, y16, w16, h16, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_.seg, 0);
      auto r = VELLORIN_XCB_REPLY(xcb_shm_get_image, conn_.c, cookie);
      if (!r) return false;
      // A reply smaller than four bytes per pixel, such as from a 16-bit drawable, still counts as
      // a copy, but bgrx_ stays false so bgrx() gives none.
      if (r->size < bytes_) return true;  // copied, in a format of its own
      depth = r->depth;
    } else {
      auto cookie = xcb_get_image(conn_.c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x16, y16, w16, h16, ~0u);
      auto r = VELLORIN_XCB_REPLY(xcb_get_image, conn_.c, cookie);
      if (!r) return false;
      const int length = xcb_get_image_data_length(r.get());
      // Same rule as for the segment: too few bytes means another pixel format.
      if (length < 0 || static_cast<std::size_t>(length) < bytes_) return true;
      const std::uint8_t* data = xcb_get_image_data(r.get());
      // Only the first bytes_ of the reply are kept.
      plain_.assign(data, data + bytes_);
      depth = r->depth;
    }
    // The drawable's depth picks which of the connection's format checks applies.
    bgrx_ = (depth == 24 && conn_.bgrx24) || (depth == 32 && conn_.bgrx32);
    return true;
  }

 private:
  // held_ is declared before conn_, so it is set first and conn_ can bind to the Connection it
  // holds.
  X11Image(std::shared_ptr<Connection> held, std::uint32_t width, std::uint32_t height)
      : held_(std::move(held)), conn_(*held_), width_(width), height_(height),
        bytes_(std::size_t{width} * height * 4) {}

  std::shared_ptr<Connection> held_;
  Connection& conn_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::size_t bytes_;
  Connection::Segment segment_;  // none: filled by plain GetImage replies
  std::vector<std::uint8_t> plain_;
  bool bgrx_ = false;
};

// Images made by another implementation give null, and copying into them fails.
X11Image* ours(Image& image) { return dynamic_cast<X11Image*>(&image); }

// ---- rectangles ----

Rect moved(Rect r, std::int32_t dx, std::int32_t dy) {
  // Measures r from (dx, dy): with the primary at (1920, 0), root x 2000 becomes 80.
  return Rect{r.left - dx, r.top - dy, r.right - dx, r.bottom - dy};
}

// The window's whole rectangle on the root window, its border included.
Rect outer_rect(const xcb_get_geometry_reply_t& g) {
  // The border lies on both sides: x 10, width 100 and border 2 give right 114.
  const std::int32_t border = 2 * std::int32_t{g.border_width};
  return Rect{g.x, g.y, g.x + std::int32_t{g.width} + border, g.y + std::int32_t{g.height} + border};
}

// The extents (left, right, top, bottom) of a _GTK_FRAME_EXTENTS or _NET_FRAME_EXTENTS reply;
// none when the reply holds no such value.
struct Extents {
  std::int32_t left, right, top, bottom;
};
std::optional<Extents> extents_of(const xcb_get_property_reply_t* r) {
  // Four 32-bit values are 16 bytes; anything shorter or of another format is no value.
  if (r == nullptr || r->format != 32 || xcb_get_property_value_length(r) < 16) return std::nullopt;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
  // Clamping each part to 32767 keeps the sums in seen_part within int32 and stops a huge value
  // turning negative.
  auto part = [](std::uint32_t e) { return static_cast<std::int32_t>(std::min<std::uint32_t>(e, kMaxSide)); };
  return Extents{part(v[0]), part(v[1]), part(v[2]), part(v[3])};
}

// The part of a window that is seen, on the root window: the client's own rectangle (`client`)
// less the shadow a client that draws its own frame paints around it (_GTK_FRAME_EXTENTS), plus
// the frame that the window manager draws around it, as far as it is seen (_NET_FRAME_EXTENTS).
// The window manager's frame window itself holds more than that: mutter's and metacity's
// reach 10 to 30 px further out on every side, invisible, to be grabbed for a resize. Cut to the
// whole window (`outer`). None when neither property says anything of the window (then the
// whole window counts), or when nothing of it is left.
std::optional<Rect> seen_part(Rect outer, Rect client, const xcb_get_property_reply_t* gtk_extents,
                              const xcb_get_property_reply_t* net_extents) {
  const auto shadow = extents_of(gtk_extents);
  const auto frame = extents_of(net_extents);
  if (!shadow && !frame) return std::nullopt;
  Rect r = client;
  // Example: a client spanning 100 to 900 with 20 px of shadow on each side spans 120 to 880; a 4
  // px frame on the left moves that edge to 116.
  if (shadow) r = Rect{r.left + shadow->left, r.top + shadow->top, r.right - shadow->right, r.bottom - shadow->bottom};
  if (frame) r = Rect{r.left - frame->left, r.top - frame->top, r.right + frame->right, r.bottom + frame->bottom};
  r = Rect{std::max(r.left, outer.left), std::max(r.top, outer.top), std::min(r.right, outer.right),
           std::min(r.bottom, outer.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
  return r;
}

// The client's rectangle on the root window: where it lies inside its frame (`at`, from a
// TranslateCoordinates reply) with its own size; the frame's rectangle when either is unknown.
Rect client_rect(Rect frame, const xcb_translate_coordinates_reply_t* at, const xcb_get_geometry_reply_t* g) {
  if (at == nullptr || g == nullptr) return frame;
  return Rect{at->dst_x, at->dst_y, at->dst_x + std::int32_t{g->width}, at->dst_y + std::int32_t{g->height}};
}

std::optional<Rect> primary_on_root(Connection& conn) {
  const Rect whole{0, 0, conn.root_width, conn.root_height};
  if (!conn.randr) return whole;
  // The 1 asks for active monitors only.
  auto r = VELLORIN_XCB_REPLY(xcb_randr_get_monitors, conn.c, xcb_randr_get_monitors(conn.c, conn.root, 1));
  if (!r) return whole;
  std::optional<Rect> first;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    const auto& m = *it.data;
    const Rect rect{m.x, m.y, m.x + std::int32_t{m.width}, m.y + std::int32_t{m.height}};
    // The primary monitor wins; without one the first listed, and without any the whole root.
    if (m.primary != 0) return rect;
    if (!first) first = rect;
  }
  return first ? first : whole;
}

// ---- the screen ----

class X11Screen final : public ScreenSource {
 public:
  X11Screen(std::shared_ptr<Connection> held, Rect primary)
      : held_(std::move(held)), conn_(*held_), primary_(primary) {}
  std::unique_ptr<Image> create_image(std::uint32_t width, std::uint32_t height) override {
    return X11Image::create(held_, width, height);
  }
  bool copy(Image& into, std::int32_t x, std::int32_t y) override {
    X11Image* image = ours(into);
    // x and y are relative to the primary monitor; the 64-bit sums cannot overflow before
    // fits_int16 checks them.
    return image != nullptr &&
           image->copy_from(conn_.root, std::int64_t{primary_.left} + x, std::int64_t{primary_.top} + y);
  }

 private:
  std::shared_ptr<Connection> held_;
  Connection& conn_;
  Rect primary_;
};

// ---- one window's content ----

bool compositor_running(Connection& conn) {
  if (conn.compositor_selection == 0) return false;
  auto r = VELLORIN_XCB_REPLY(xcb_get_selection_owner, conn.c,
                              xcb_get_selection_owner(conn.c, conn.compositor_selection));
  // A compositing manager owns this selection while it runs.
  return r && r->owner != 0;
}

class X11WindowRender final : public WindowRender {
 public:
  X11WindowRender(std::shared_ptr<Connection> held, xcb_window_t window)
      : held_(std::move(held)), conn_(*held_), window_(window) {}
  X11WindowRender(const X11WindowRender&) = delete;
  X11WindowRender& operator=(const X11WindowRender&) = delete;
  // Frees the named pixmap and undoes the redirect open_window made; the flush sends both even
  // when nothing else follows on this connection.
  ~X11WindowRender() override {
    if (pixmap_ != 0) release(conn_.c, xcb_free_pixmap_checked(conn_.c, pixmap_));
    release(conn_.c, xcb_composite_unredirect_window_checked(conn_.c, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    xcb_flush(conn_.c);
  }

  std::unique_ptr<Image> create_image(std::uint32_t width, std::uint32_t height) override {
    return X11Image::create(held_, width, height);
  }
  bool render() override {
    // The pixmap is named once per object; later calls reuse it.
    if (pixmap_ != 0) return true;
    const xcb_pixmap_t pixmap = xcb_generate_id(conn_.c);
    // All ones means XCB had no id left.
    if (pixmap == std::numeric_limits<std::uint32_t>::max()) return false;
    if (!succeeded(conn_.c, xcb_composite_name_window_pixmap_checked(conn_.c, window_, pixmap))) return false;
    pixmap_ = pixmap;
    return true;
  }
  bool copy(Image& into, std::int32_t x, std::int32_t y) override {
    X11Image* image = ours(into);
    // x and y here are in the window's own coordinates, not offset by the primary monitor.
    return pixmap_ != 0 && image != nullptr && image->copy_from(pixmap_, x, y);
  }

 private:
  std::shared_ptr<Connection> held_;
  Connection& conn_;
  xcb_window_t window_;
  xcb_pixmap_t pixmap_ = 0;
};

// ---- the window walk ----

xcb_get_property_cookie_t ask_property(Connection& conn, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                       std::uint32_t longs) {
  // Asks for up to `longs` 32-bit units from offset 0, of the given type, without deleting the
  // property.
  return xcb_get_property(conn.c, 0, w, property, type, 0, longs);
}

bool has_value(const xcb_get_property_reply_t* r) { return r != nullptr && r->type != XCB_ATOM_NONE; }

// The first window that bears WM_STATE among the descendants of each `frames` entry, breadth
// first, up to three levels down; the frame itself where none does. One round of requests per
// level for all frames together.
std::vector<xcb_window_t> clients_of(Connection& conn, const std::vector<xcb_window_t>& frames) {
  // Starts as the frames themselves, so a frame whose client is not found stands for itself.
  std::vector<xcb_window_t> clients = frames;
  std::vector<std::size_t> open;  // indexes of frames still looked for
  std::vector<std::vector<xcb_window_t>> level(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    open.push_back(i);
    level[i] = {frames[i]};
  }
  // Three levels: children, grandchildren and their children.
  for (int depth = 0; depth < 3 && !open.empty(); ++depth) {
    std::vector<std::vector<xcb_query_tree_cookie_t>> trees(frames.size());
    // Every QueryTree of this level goes out before any reply is read.
    for (std::size_t i : open)
      for (xcb_window_t w : level[i]) trees[i].push_back(xcb_query_tree(conn.c, w));
    std::vector<std::vector<xcb_window_t>> next(frames.size());
    for (std::size_t i : open) {
      for (auto cookie : trees[i]) {
        if (auto t = VELLORIN_XCB_REPLY(xcb_query_tree, conn.c, cookie)) {
          const xcb_window_t* kids = xcb_query_tree_children(t.get());
          next[i].insert(next[i].end(), kids, kids + xcb_query_tree_children_length(t.get()));
        }
      }
    }
    std::vector<std::vector<xcb_get_property_cookie_t>> states(frames.size());
    for (std::size_t i : open)
      for (xcb_window_t w : next[i]) states[i].push_back(ask_property(conn, w, conn.wm_state, conn.wm_state, 2));
    std::vector<std::size_t> still;
    for (std::size_t i : open) {
      bool found = false;
      // Every reply is taken, even after a match, so none stays queued; the first child in server
      // order wins.
      for (std::size_t k = 0; k < states[i].size(); ++k) {
        auto r = VELLORIN_XCB_REPLY(xcb_get_property, conn.c, states[i][k]);
        if (!found && has_value(r.get())) {
          clients[i] = next[i][k];
          found = true;
        }
      }
      if (!found) {
        level[i] = std::move(next[i]);
        // A frame with no deeper windows drops out of the search.
        if (!level[i].empty()) still.push_back(i);
      }
    }
    open = std::move(still);
  }
  return clients;
}

bool iconic(const xcb_get_property_reply_t* wm_state) {
  if (!has_value(wm_state) || wm_state->format != 32 || xcb_get_property_value_length(wm_state) < 4) return false;
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(wm_state)) == 3;  // IconicState
}

bool hidden(const xcb_get_property_reply_t* net_state, xcb_atom_t hidden_atom) {
  if (!has_value(net_state) || net_state->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(net_state));
  // The length is in bytes, four per atom.
  const int count = xcb_get_property_value_length(net_state) / 4;
  return std::find(atoms, atoms + count, hidden_atom) != atoms + count;
}

bool viewable(const xcb_get_window_attributes_reply_t* a) {
  // An input-only window has no pixels to show.
  return a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
}

}  // namespace

// ---- X11Display ----

X11Display::X11Display() = default;
X11Display::~X11Display() = default;

std::optional<Rect> X11Display::primary() {
  // Read once per X11Display: a failed first try leaves it none for this object's whole life.
  if (!primary_read_) {
    primary_read_ = true;
    if (auto conn = connection()) primary_ = primary_on_root(*conn);
  }
  return primary_;
}

ScreenSize X11Display::screen_size() {
  auto p = primary();
  if (!p) return {};
  // Example: primary {1920, 0, 3840, 1080} gives 1920 × 1080.
  return ScreenSize{p->right - p->left, p->bottom - p->top};
}

std::unique_ptr<ScreenSource> X11Display::open_screen() {
  auto conn = connection();
  auto p = primary();
  if (conn == nullptr || !p) return nullptr;
  return std::make_unique<X11Screen>(conn, *p);
}

std::vector<TopLevel> X11Display::top_levels() {
  auto conn = connection();
  auto p = primary();
  if (conn == nullptr || !p) return {};
  xcb_connection_t* c = conn->c;
  auto tree = VELLORIN_XCB_REPLY(xcb_query_tree, c, xcb_query_tree(c, conn->root));
  if (!tree) return {};
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  // Bottom first as the server lists them; the walk wants the top first.
  std::vector<xcb_window_t> frames(kids, kids + xcb_query_tree_children_length(tree.get()));
  std::reverse(frames.begin(), frames.end());
  const std::size_t n = frames.size();

  std::vector<xcb_get_window_attributes_cookie_t> attr_cookies;
  std::vector<xcb_get_geometry_cookie_t> geometry_cookies;
  std::vector<xcb_get_property_cookie_t> state_cookies;
  for (xcb_window_t w : frames) {
    attr_cookies.push_back(xcb_get_window_attributes(c, w));
    geometry_cookies.push_back(xcb_get_geometry(c, w));
    // Three requests per window go out together before any reply is read.
    state_cookies.push_back(ask_property(*conn, w, conn->wm_state, conn->wm_state, 2));
  }
  std::vector<Reply<xcb_get_window_attributes_reply_t>> attrs;
  std::vector<Reply<xcb_get_geometry_reply_t>> geometry;
  std::vector<Reply<xcb_get_property_reply_t>> wm_states;
  for (std::size_t i = 0; i < n; ++i) {
    attrs.push_back(VELLORIN_XCB_REPLY(xcb_get_window_attributes, c, attr_cookies[i]));
    geometry.push_back(VELLORIN_XCB_REPLY(xcb_get_geometry, c, geometry_cookies[i]));
    wm_states.push_back(VELLORIN_XCB_REPLY(xcb_get_property, c, state_cookies[i]));
  }

  // The clients of the frames that are seen and bear no WM_STATE themselves.
  std::vector<xcb_window_t> framed;
  std::vector<std::size_t> framed_at;
  for (std::size_t i = 0; i < n; ++i) {
    // A seen window without WM_STATE is taken as a frame, and its client is looked for below it.
    if (viewable(attrs[i].get()) && !has_value(wm_states[i].get())) {
      framed.push_back(frames[i]);
      framed_at.push_back(i);
    }
  }
  std::vector<xcb_window_t> clients = frames;
  const auto found = clients_of(*conn, framed);
  for (std::size_t k = 0; k < framed.size(); ++k) clients[framed_at[k]] = found[k];

  std::vector<std::optional<xcb_get_window_attributes_cookie_t>> client_attr_cookies(n);
  std::vector<std::optional<xcb_get_property_cookie_t>> client_state_cookies(n);
  std::vector<std::optional<xcb_translate_coordinates_cookie_t>> client_at_cookies(n);
  std::vector<std::optional<xcb_get_geometry_cookie_t>> client_geometry_cookies(n);
  std::vector<xcb_get_property_cookie_t> net_state_cookies;
  std::vector<xcb_get_property_cookie_t> extents_cookies;
  std::vector<xcb_get_property_cookie_t> frame_extents_cookies;
  for (std::size_t i = 0; i < n; ++i) {
    // Extra requests only for frames whose client is a different window.
    if (clients[i] != frames[i]) {
      client_attr_cookies[i] = xcb_get_window_attributes(c, clients[i]);
      client_state_cookies[i] = ask_property(*conn, clients[i], conn->wm_state, conn->wm_state, 2);
      client_at_cookies[i] = xcb_translate_coordinates(c, clients[i], conn->root, 0, 0);
      client_geometry_cookies[i] = xcb_get_geometry(c, clients[i]);
    }
    // State and extents are read from the client window, or from the frame itself where no client
    // was found.
    net_state_cookies.push_back(ask_property(*conn, clients[i], conn->net_wm_state, XCB_ATOM_ATOM, 64));
    extents_cookies.push_back(ask_property(*conn, clients[i], conn->gtk_frame_extents, XCB_ATOM_CARDINAL, 4));
    frame_extents_cookies.push_back(ask_property(*conn, clients[i], conn->net_frame_extents, XCB_ATOM_CARDINAL, 4));
  }

  std::vector<TopLevel> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    TopLevel t;
    t.id = frames[i];
    t.client = clients[i];
    bool seen = viewable(attrs[i].get());
    Reply<xcb_get_property_reply_t> client_state;
    Reply<xcb_translate_coordinates_reply_t> client_at;
    Reply<xcb_get_geometry_reply_t> client_geometry;
    if (client_attr_cookies[i]) {
      auto a = VELLORIN_XCB_REPLY(xcb_get_window_attributes, c, *client_attr_cookies[i]);
      // Seen only when both the frame and its client are viewable.
      seen = seen && viewable(a.get());
      client_state = VELLORIN_XCB_REPLY(xcb_get_property, c, *client_state_cookies[i]);
      client_at = VELLORIN_XCB_REPLY(xcb_translate_coordinates, c, *client_at_cookies[i]);
      client_geometry = VELLORIN_XCB_REPLY(xcb_get_geometry, c, *client_geometry_cookies[i]);
    }
    auto net_state = VELLORIN_XCB_REPLY(xcb_get_property, c, net_state_cookies[i]);
    auto extents = VELLORIN_XCB_REPLY(xcb_get_property, c, extents_cookies[i]);
    auto frame_extents = VELLORIN_XCB_REPLY(xcb_get_property, c, frame_extents_cookies[i]);
    t.visible = seen;
    // Minimised when _NET_WM_STATE holds the hidden atom or either window's WM_STATE is iconic.
    t.minimised = hidden(net_state.get(), conn->net_wm_state_hidden) || iconic(wm_states[i].get()) ||
                  iconic(client_state.get());
    t.cloaked = false;
    if (geometry[i]) {
      const Rect outer = outer_rect(*geometry[i]);
      // A client whose position or size could not be read falls back to the frame's rectangle.
      const Rect client = client_attr_cookies[i] ? client_rect(outer, client_at.get(), client_geometry.get()) : outer;
      t.window_rect = moved(outer, p->left, p->top);
      // frame_bounds stays unset when seen_part finds no extents or nothing left.
      if (auto b = seen_part(outer, client, extents.get(), frame_extents.get())) {
        t.frame_bounds = moved(*b, p->left, p->top);
      }
    }
    out.push_back(t);
  }
  return out;
}

std::optional<Rect> X11Display::window_rect(const TopLevel& window) {
  auto conn = connection();
  auto p = primary();
  if (conn == nullptr || !p) return std::nullopt;
  // Geometry is relative to the parent, which is the root for the frames top_levels lists.
  auto g = VELLORIN_XCB_REPLY(xcb_get_geometry, conn->c,
                              xcb_get_geometry(conn->c, static_cast<xcb_window_t>(window.id)));
  if (!g) return std::nullopt;
  return moved(outer_rect(*g), p->left, p->top);
}

std::optional<Rect> X11Display::frame_bounds(const TopLevel& window) {
  auto conn = connection();
  auto p = primary();
  if (conn == nullptr || !p) return std::nullopt;
  const auto frame = static_cast<xcb_window_t>(window.id);
  const auto client = static_cast<xcb_window_t>(window.client);
  // A client of 0, or equal to the frame, means the window is its own client.
  const bool framed = client != 0 && client != frame;
  auto gc = xcb_get_geometry(conn->c, frame);
  auto ec = ask_property(*conn, client, conn->gtk_frame_extents, XCB_ATOM_CARDINAL, 4);
  auto fc = ask_property(*conn, client, conn->net_frame_extents, XCB_ATOM_CARDINAL, 4);
  std::optional<xcb_translate_coordinates_cookie_t> ac;
  std::optional<xcb_get_geometry_cookie_t> cc;
  if (framed) {
    ac = xcb_translate_coordinates(conn->c, client, conn->root, 0, 0);
    cc = xcb_get_geometry(conn->c, client);
  }
  // Every reply is taken before the geometry is checked, so none stays queued.
  auto g = VELLORIN_XCB_REPLY(xcb_get_geometry, conn->c, gc);
  auto extents = VELLORIN_XCB_REPLY(xcb_get_property, conn->c, ec);
  auto frame_extents = VELLORIN_XCB_REPLY(xcb_get_property, conn->c, fc);
  Reply<xcb_translate_coordinates_reply_t> at;
  Reply<xcb_get_geometry_reply_t> client_geometry;
  if (framed) {
    at = VELLORIN_XCB_REPLY(xcb_translate_coordinates, conn->c, *ac);
    client_geometry = VELLORIN_XCB_REPLY(xcb_get_geometry, conn->c, *cc);
  }
  if (!g) return std::nullopt;
  const Rect outer = outer_rect(*g);
  const Rect inner = framed ? client_rect(outer, at.get(), client_geometry.get()) : outer;
  auto b = seen_part(outer, inner, extents.get(), frame_extents.get());
  if (!b) return std::nullopt;
  return moved(*b, p->left, p->top);
}

std::unique_ptr<WindowRender> X11Display::open_window(const TopLevel& window) {
  auto conn = connection();
  // Needs Composite 0.2 or later and a running compositing manager.
  if (conn == nullptr || !conn->composite || !compositor_running(*conn)) return nullptr;
  const auto id = static_cast<xcb_window_t>(window.id);
  // Automatic redirection; X11WindowRender's destructor undoes it.
  if (!succeeded(conn->c, xcb_composite_redirect_window_checked(conn->c, id, XCB_COMPOSITE_REDIRECT_AUTOMATIC)))
    return nullptr;
  return std::make_unique<X11WindowRender>(conn, id);
}

std::optional<WindowId> X11Display::foreground() {
  auto conn = connection();
  if (conn == nullptr || conn->net_active_window == 0) return std::nullopt;
  auto r = VELLORIN_XCB_REPLY(xcb_get_property, conn->c,
                              ask_property(*conn, conn->root, conn->net_active_window, XCB_ATOM_WINDOW, 1));
  if (!has_value(r.get()) || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
  const xcb_window_t w = *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
  // A window id of 0 means no window is active.
  if (w == 0) return std::nullopt;
  return WindowId{w};
}

std::expected<std::vector<MonitorInfo>, std::string> X11Display::monitors() {
  auto conn = connection();
  auto p = primary();
  if (conn == nullptr || !p) return std::unexpected("the display is not available");
  std::vector<MonitorInfo> out;
  if (conn->randr) {
    auto r = VELLORIN_XCB_REPLY(xcb_randr_get_monitors, conn->c, xcb_randr_get_monitors(conn->c, conn->root, 1));
    if (r) {
      std::vector<xcb_get_atom_name_cookie_t> names;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const auto& m = *it.data;
        MonitorInfo info;
        info.bounds = moved(Rect{m.x, m.y, m.x + std::int32_t{m.width}, m.y + std::int32_t{m.height}}, p->left, p->top);
        info.primary = m.primary != 0;
        out.push_back(info);
        // Name requests go out during the walk; their replies are taken afterwards, by index.
        names.push_back(xcb_get_atom_name(conn->c, m.name));
      }
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (auto n = VELLORIN_XCB_REPLY(xcb_get_atom_name, conn->c, names[i]))
          out[i].name.assign(xcb_get_atom_name_name(n.get()), xcb_get_atom_name_name_length(n.get()));
      }
    }
  }
  // Without RandR, after a failed reply or with an empty list, the whole root is one monitor named
  // screen.
  if (out.empty()) {
    out.push_back(MonitorInfo{"screen", moved(Rect{0, 0, conn->root_width, conn->root_height}, p->left, p->top),
                              true});
  }
  return out;
}

// Answered from the flag monitors() set, with no request.
std::expected<bool, std::string> X11Display::is_primary(const MonitorInfo& monitor) { return monitor.primary; }

std::expected<RgbaImage, std::string> X11Display::capture_monitor(const MonitorInfo& monitor) {
  auto conn = connection();
  auto p = primary();
  if (conn == nullptr || !p) return std::unexpected("the display is not available");
  // Widths in 64 bits so a pair of extreme edges cannot overflow.
  const std::int64_t w = std::int64_t{monitor.bounds.right} - monitor.bounds.left;
  const std::int64_t h = std::int64_t{monitor.bounds.bottom} - monitor.bounds.top;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return std::unexpected("the monitor has no pixels");
  auto image = X11Image::create(conn, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  if (!image) return std::unexpected("no room for the monitor's picture");
  // Bounds are relative to the primary monitor; adding its corner back gives root coordinates.
  if (!image->copy_from(conn->root, std::int64_t{monitor.bounds.left} + p->left,
                        std::int64_t{monitor.bounds.top} + p->top))
    return std::unexpected("the monitor could not be read");
  RgbaImage out;
  out.width = image->width();
  out.height = image->height();
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  auto rows = image->bgrx();
  // Fails when the copy was not in 32-bit BGRX, such as from a 16-bit screen.
  if (!rows || !bgrx_to_rgba(*rows, out.width, out.height, out.rgba))
    return std::unexpected("the monitor's pixel format is not supported");
  return out;
}

}  // namespace vellorin::platform::x11
