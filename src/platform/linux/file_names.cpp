/*
 * Conversions between file-system names and text through GLib; every string GLib returns is owned
 * by a GText, which releases it with g_free.
 */
#include "platform/file_names.hpp"

#include <glib.h>

#include <memory>
#include <string_view>

namespace vellorin::platform {

namespace {

struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;

constexpr std::string_view kFileScheme = "file://";

}  // namespace

std::string display_name(const std::filesystem::path& path) {
  GText shown(g_filename_display_name(path.c_str()));
  // A null result from GLib gives an empty string.
  return shown ? std::string(shown.get()) : std::string();
}

std::string folder_text(const std::filesystem::path& folder) {
  const std::string& bytes = folder.native();
  // Bytes that are valid UTF-8 are kept as they are, so only other names become URIs.
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
  GText uri(g_filename_to_uri(bytes.c_str(), nullptr, nullptr));  // absolute paths only
  // When no URI can be made, as for a relative path, the raw bytes are returned.
  return uri ? std::string(uri.get()) : bytes;
}

std::filesystem::path folder_from_text(const std::string& text) {
  if (!std::string_view(text).starts_with(kFileScheme)) return std::filesystem::path(text);
  GText bytes(g_filename_from_uri(text.c_str(), nullptr, nullptr));
  return bytes ? std::filesystem::path(bytes.get()) : std::filesystem::path();
}

}  // namespace vellorin::platform
