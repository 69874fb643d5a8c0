// The pixels a transparent view takes from the engine's frame: what the engine painted (the box
// round it, each painted pixel, the background as transparent) and nothing it left out.

#include "shell/gtk/frame_damage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vellorin::shell::gtk {
namespace {

struct Image {
  int width, height, stride;
  std::vector<std::uint8_t> bytes;
  Image(int w, int h, int pad = 0) : width(w), height(h), stride((w + pad) * 4), bytes(std::size_t(stride) * h) {}
  std::uint32_t& at(int x, int y) { return reinterpret_cast<std::uint32_t*>(bytes.data() + std::size_t(stride) * y)[x]; }
  std::uint8_t* data() { return bytes.data(); }
};

constexpr std::uint32_t kInk = 0xffff3b30u;
constexpr std::uint32_t kHalfInk = 0x80801d18u;

TEST(FrameDamage, PaintedBoxHoldsEveryPixelWithAnAlphaAndNothingElse) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> painted;
    PixelBox want;
  };
  const Case cases[] = {
      {"nothing painted", {}, {}},
      {"one pixel at the origin", {{0, 0}}, {0, 0, 1, 1}},
      {"one pixel in the last column of the last row", {{36, 22}}, {36, 22, 37, 23}},
      {"two pixels far apart", {{3, 20}, {30, 2}}, {3, 2, 31, 21}},
      {"a column in an odd position (the word-wise scan's tail)", {{35, 5}, {35, 6}}, {35, 5, 36, 7}},
  };
  for (const auto& c : cases) {
    Image frame(37, 23, 3);  // odd width and a padded stride
    for (auto [x, y] : c.painted) frame.at(x, y) = kViewBackgroundPixel;
    PixelBox box = painted_box(frame.data(), frame.stride, frame.width, frame.height);
    EXPECT_EQ(box.empty(), c.want.empty()) << c.name;
    if (!c.want.empty()) {
      EXPECT_EQ(box.x0, c.want.x0) << c.name;
      EXPECT_EQ(box.y0, c.want.y0) << c.name;
      EXPECT_EQ(box.x1, c.want.x1) << c.name;
      EXPECT_EQ(box.y1, c.want.y1) << c.name;
    }
  }
}

TEST(FrameDamage, ColourWithoutAlphaCountsAsNotPainted) {
  // Premultiplied pixels never have colour without alpha; only the alpha tells.
  Image frame(8, 8);
  frame.at(4, 4) = 0x00ffffffu;
  EXPECT_TRUE(painted_box(frame.data(), frame.stride, frame.width, frame.height).empty());
}

TEST(FrameDamage, TakePaintedReplacesPaintedPixelsKeepsTheRestAndClearsTheBackground) {
  Image picture(6, 4), frame(6, 4);
  picture.at(1, 1) = kInk;  // committed ink the frame left alone
  picture.at(2, 1) = kInk;  // ink the frame erased: the page's background there now
  picture.at(3, 1) = kInk;  // ink the frame painted over with half-transparent ink
  frame.at(2, 1) = kViewBackgroundPixel;
  frame.at(3, 1) = kHalfInk;
  frame.at(4, 2) = kInk;  // new ink
  PixelBox box = painted_box(frame.data(), frame.stride, frame.width, frame.height);
  take_painted(picture.data(), frame.data(), frame.stride, frame.height, box);
  EXPECT_EQ(picture.at(1, 1), kInk);
  EXPECT_EQ(picture.at(2, 1), 0u);
  EXPECT_EQ(picture.at(3, 1), kHalfInk);
  EXPECT_EQ(picture.at(4, 2), kInk);
  EXPECT_EQ(picture.at(0, 0), 0u);
}

TEST(FrameDamage, AnUpsideDownFrameLandsTheRightWayUp) {
  Image picture(5, 4), frame(5, 4);
  frame.at(1, 0) = kInk;  // the frame's first row is the picture's last
  frame.at(3, 3) = kViewBackgroundPixel;
  picture.at(3, 0) = kInk;
  PixelBox box = upside_down(painted_box(frame.data(), frame.stride, frame.width, frame.height), frame.height);
  EXPECT_EQ(box.y0, 0);
  EXPECT_EQ(box.y1, 4);
  take_painted(picture.data(), frame.data(), frame.stride, frame.height, box, true);
  EXPECT_EQ(picture.at(1, 3), kInk);
  EXPECT_EQ(picture.at(1, 0), 0u);
  EXPECT_EQ(picture.at(3, 0), 0u);  // erased
}

TEST(FrameDamage, ClearBoxEmptiesOnlyTheBox) {
  Image frame(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) frame.at(x, y) = kInk;
  clear_box(frame.data(), frame.stride, {1, 1, 3, 2});
  EXPECT_EQ(frame.at(0, 1), kInk);
  EXPECT_EQ(frame.at(1, 1), 0u);
  EXPECT_EQ(frame.at(2, 1), 0u);
  EXPECT_EQ(frame.at(3, 1), kInk);
  EXPECT_EQ(frame.at(1, 0), kInk);
  EXPECT_EQ(frame.at(1, 2), kInk);
  PixelBox all = united({}, {1, 1, 2, 2});
  all = united(all, {0, 2, 1, 3});
  EXPECT_EQ(all.x0, 0);
  EXPECT_EQ(all.y0, 1);
  EXPECT_EQ(all.x1, 2);
  EXPECT_EQ(all.y1, 3);
}

TEST(FrameDamage, CopyShiftedPutsEachPixelWhereItWasMovedAndLeavesTheRest) {
  // A 3 x 2 image with a pixel of its own in each place, into a 4 x 3 one filled with kHalfInk.
  struct Case {
    const char* name;
    int dx, dy;
  };
  const Case cases[] = {
      {"in place", 0, 0},           {"moved right and down", 2, 1}, {"moved left and up", -2, -1},
      {"moved past the right edge", 4, 0}, {"moved past the top", 0, -2},
  };
  for (const auto& c : cases) {
    Image from(3, 2, 1), to(4, 3);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) from.at(x, y) = 0xff000000u | std::uint32_t(y * 16 + x + 1);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) to.at(x, y) = kHalfInk;
    copy_shifted(to.data(), to.stride, to.width, to.height, from.data(), from.stride, from.width, from.height, c.dx,
                 c.dy);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const int fx = x - c.dx, fy = y - c.dy;
        const bool copied = fx >= 0 && fx < 3 && fy >= 0 && fy < 2;
        EXPECT_EQ(to.at(x, y), copied ? from.at(fx, fy) : kHalfInk) << c.name << " at " << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace vellorin::shell::gtk
