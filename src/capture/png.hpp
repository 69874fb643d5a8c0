#pragma once
// Writing pictures as PNG files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vellorin {

// An 8-bit RGBA PNG of width x height pixels (rgba: 4 bytes a pixel, rows from the top).
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height);

// Writes the picture at `path` in the format its extension names, compared without regard to
// letter case; only "png" is known. The format is decided before anything is written, so an
// unknown one leaves the file at `path` as it was; so does a failed write (see
// platform::replace_file).
std::expected<void, std::string> write_image(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                                             std::uint32_t width, std::uint32_t height);

}  // namespace vellorin
