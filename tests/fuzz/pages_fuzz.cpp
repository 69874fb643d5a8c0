// The page request resolver over a small table of its own (a corrupted entry among them):
// every address is answered, with the bytes of one of the entries and a known content type.

#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "context/pages.hpp"

namespace {

// content is what an answer should hold; stored is the bytes handed to the table.
struct File {
  std::string key;
  std::string content;
  std::vector<std::uint8_t> stored;
};

std::vector<std::uint8_t> compressed(const std::string& content) {
  // The buffer is the encoder's worst-case bound plus 16 bytes. The encoder overwrites size with
  // the length it wrote, and the buffer is cut to that length.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                        reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data());
  out.resize(size);
  return out;
}

struct Table {
  std::vector<File> files;
  std::vector<vellorin::EmbeddedEntry> entries;
  std::unique_ptr<vellorin::EmbeddedPageTable> table;
  Table() {
    files = {
        {"/assets/bus-x.css", "body{margin:0}", {}},
        {"/assets/broken.js", "", {}},
        {"/assets/index-x.js", "export const a = 1;", {}},
        {"/index.html", "<!DOCTYPE html><title>overlay</title>", {}},
        {"/toolbar.html", "<!doctype html><title>toolbar</title>", {}},
        {"/\xc3\xa9t\xc3\xa9.html", "<p>accents</p>", {}},
    };
    // The table receives its entries in ascending byte order of their keys.
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    // broken.js gets four bytes instead of its compressed content, so it is the corrupted entry.
    for (auto& f : files) f.stored = f.key == "/assets/broken.js" ? std::vector<std::uint8_t>{0x1b, 0xff, 0x00, 0x42}
                                                                   : compressed(f.content);
    for (const auto& f : files) entries.push_back({f.key, f.stored});
    table = std::make_unique<vellorin::EmbeddedPageTable>(entries);
  }
};

void broken(const char* what) {
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and shared by all inputs.
  static const Table t;
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  auto answer = t.table->serve(address);
  if (!answer) broken("an address went unanswered although /index.html is there");
  const std::string body(answer->body.begin(), answer->body.end());
  bool known = false;
  // broken.js is left out of the match, so an empty body never counts as a known entry.
  for (const auto& f : t.files) known |= f.key != "/assets/broken.js" && body == f.content;
  if (!known) broken("the answer is no entry's content");
  if (answer->content_type.empty()) broken("no content type");
  // The steps on their own, too.
  const std::string requested = vellorin::pages_detail::requested_path(address);
  (void)vellorin::pages_detail::key_for(requested);
  return 0;
}
