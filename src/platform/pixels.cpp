/*
 * Converts 32-bit B, G, R, X rows with any stride into packed RGBA after checking that both
 * buffers are large enough.
 */
#include "platform/capture.hpp"

#include <cstdint>

namespace vellorin::platform {

bool bgrx_to_rgba(const BgrxRows& rows, std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> out) {
  if (height == 0 || width == 0) return true;
  const std::size_t row_bytes = std::size_t{width} * 4;
  // The division keeps the multiplication from wrapping; out must hold width × height × 4 bytes,
  // 24 for a 2 × 3 image.
  if (row_bytes > SIZE_MAX / height || out.size() < row_bytes * height) return false;
  if (rows.stride < row_bytes) return false;
  // The last row needs only its own pixels, not a whole stride.
  if (rows.bytes.size() < rows.stride * (std::size_t{height} - 1) + row_bytes) return false;
  std::uint8_t* dst = out.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = rows.bytes.data() + rows.stride * y;
    for (std::uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = 255;
    }
  }
  return true;
}

}  // namespace vellorin::platform
