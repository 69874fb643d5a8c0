// The PNG writer: what it writes reads back as the same pixels, and what it cannot write is
// refused with a text, also when libpng itself gives up half way.

#include "capture/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <optional>
#include <string>
#include <vector>

namespace vellorin {
namespace {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

std::optional<Picture> decode(const std::vector<std::uint8_t>& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Picture p{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) return std::nullopt;
  return p;
}

// Flat runs, gradients, noise and every alpha value, so that each row filter has its turn.
Picture pattern(std::uint32_t width, std::uint32_t height) {
  Picture p{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      std::uint8_t* px = &p.rgba[(std::size_t(y) * width + x) * 4];
      const bool flat = (y / 8) % 3 == 0;
      px[0] = flat ? 200 : std::uint8_t(x * 3 + y);
      px[1] = flat ? 200 : std::uint8_t(y * 5);
      px[2] = flat ? 40 : std::uint8_t(seed >> 24);
      px[3] = std::uint8_t(x + y * width);
    }
  }
  return p;
}

TEST(EncodePng, ReadsBackAsTheSamePixels) {
  for (auto [w, h] : {std::pair{1u, 1u}, {3u, 2u}, {1u, 300u}, {257u, 33u}, {640u, 48u}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const Picture in = pattern(w, h);
    auto file = encode_png(in.rgba, w, h);
    ASSERT_TRUE(file) << file.error();
    auto out = decode(*file);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, w);
    EXPECT_EQ(out->height, h);
    EXPECT_EQ(out->rgba, in.rgba);
  }
}

TEST(EncodePng, RefusesWhatItCannotWrite) {
  const std::vector<std::uint8_t> four(4 * 4 * 4, 0x80);
  EXPECT_EQ(encode_png(four, 0, 4).error(), "a picture without pixels cannot be written");
  EXPECT_EQ(encode_png(four, 4, 0).error(), "a picture without pixels cannot be written");
  EXPECT_EQ(encode_png(four, 4, 5).error(), "the picture is incomplete");
  EXPECT_EQ(encode_png(std::span(four).first(63), 4, 4).error(), "the picture is incomplete");

  // Wider than libpng writes (its limit is a million pixels a row): refused from inside libpng.
  const std::vector<std::uint8_t> wide(std::size_t(1'000'001) * 4, 0);
  auto refused = encode_png(wide, 1'000'001, 1);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("the picture could not be encoded: ")) << refused.error();
  EXPECT_GT(refused.error().size(), std::string("the picture could not be encoded: ").size());
}

}  // namespace
}  // namespace vellorin
