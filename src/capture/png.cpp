#include "capture/png.hpp"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/files.hpp"

namespace vellorin {

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected("a picture without pixels cannot be written");
  if (width > std::numeric_limits<std::int32_t>::max() / 4 || rgba.size() / 4 / width < height)
    return std::unexpected("the picture is incomplete");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  const auto stride = static_cast<png_int_32>(width * 4);
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), stride, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected("the picture could not be encoded: " + why);
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), stride, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected("the picture could not be encoded: " + why);
  }
  out.resize(size);
  return out;
}

std::expected<void, std::string> write_image(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                                             std::uint32_t width, std::uint32_t height) {
  std::string extension = path.extension().string();
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".png") return std::unexpected("only PNG files can be written: the file name must end in .png");
  auto png = encode_png(rgba, width, height);
  if (!png) return std::unexpected(png.error());
  return platform::replace_file(path, *png);
}

}  // namespace vellorin
