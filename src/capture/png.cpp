#include "capture/png.hpp"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/files.hpp"

namespace vellorin {

namespace {

// zlib's level 5 and only the three cheap row filters (none, sub, up): on screenshots the files
// come within a few per cent of libpng's defaults (level 6, all five filters tried on every
// row) in about two thirds of the time.
constexpr int kCompressionLevel = 5;

// Where libpng writes: the file's bytes, growing, and the text of an error. The text is copied:
// libpng may hand over a message made on its own stack.
struct Sink {
  std::vector<std::uint8_t> bytes;
  char error[160] = "out of memory";
};

void write_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    sink->bytes.insert(sink->bytes.end(), data, data + size);
  } catch (...) {  // nothing may leave through libpng
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");
}

void flush_bytes(png_structp) {}

// An error ends the encoding through libpng's jump buffer, its text kept; warnings are dropped.
void on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message != nullptr ? message : "failed");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// One pass over the rows. Holds nothing with a destructor and changes no local after setjmp:
// an error comes back here through longjmp.
bool encode_rows(Sink& sink, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, write_bytes, flush_bytes);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FAST_FILTERS);
  png_set_compression_level(png, kCompressionLevel);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  const std::size_t stride = std::size_t(width) * 4;
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + std::size_t(y) * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected("a picture without pixels cannot be written");
  if (width > std::numeric_limits<std::int32_t>::max() / 4 || rgba.size() / 4 / width < height)
    return std::unexpected("the picture is incomplete");
  Sink sink;
  sink.bytes.reserve(rgba.size() / 8);
  if (!encode_rows(sink, rgba.data(), width, height))
    return std::unexpected(std::string("the picture could not be encoded: ") + sink.error);
  return std::move(sink.bytes);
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
