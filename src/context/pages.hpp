#pragma once
// The embedded web files: ten Brotli-compressed entries built into the program, and how a
// page request of the pages' origin finds its answer among them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"

namespace vellorin {

struct EmbeddedEntry {
  std::string_view key;                // "/" + the file's path inside the built page folder
  std::span<const std::uint8_t> data;  // one Brotli stream of the whole file
};

class EmbeddedPageTable final : public shell::PageServer {
 public:
  // `entries` must be sorted by key and outlive the table (constant data of the program).
  explicit EmbeddedPageTable(std::span<const EmbeddedEntry> entries) : entries_(entries) {}

  // The uncompressed bytes of the entry with exactly this key; nothing when no entry has the
  // key or its stream does not decode. Every call decodes anew.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // Answers a request for `address_path` (path, query and fragment, without the origin).
  std::optional<shell::PageResponse> serve(std::string_view address_path) const override;

  std::span<const EmbeddedEntry> entries() const { return entries_; }

 private:
  std::span<const EmbeddedEntry> entries_;
};

// The table over the files built into this executable (generated at build time).
EmbeddedPageTable embedded_page_table();

namespace pages_detail {
// The steps of a request, exposed for tests.
std::string requested_path(std::string_view address_path);  // steps 1-4: cut, trim, decode, default
std::string key_for(std::string_view requested);             // step 5
std::string content_type(std::string_view requested, std::span<const std::uint8_t> body);
}  // namespace pages_detail

}  // namespace vellorin
