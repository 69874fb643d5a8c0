/*
 * Tests the embedded page table. Files are Brotli-compressed into entries shaped like the built
 * table. The tests then check serve and get, and the pages_detail helpers, for path decoding and
 * normalising, fallback to the index page, content type by extension and by sniffing the body,
 * independence from the locale, and damaged or large entries. serve falls back to index.html when
 * it finds no usable entry, while get reports the entry as absent.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "context/pages.hpp"

namespace vellorin {
namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  // The buffer is sized by BrotliEncoderMaxCompressedSize plus some slack. n goes in as the
  // buffer's capacity and comes back as the number of bytes written, so the vector is then shrunk
  // to n.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t n = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &n, out.data()));
  out.resize(n);
  return out;
}

// A table shaped like the built one: both pages, scripts, the stylesheet.
struct Fixture {
  // files holds each path with its compressed bytes, and entries is built from files.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  std::vector<EmbeddedEntry> entries;
  explicit Fixture(std::vector<std::pair<std::string, std::string>> texts) {
    // Texts are sorted by path before compressing, so the entries are in ascending path order.
    std::sort(texts.begin(), texts.end());
    for (auto& [k, v] : texts) files.emplace_back(k, compress(v));
    for (auto& [k, v] : files) entries.push_back({k, v});
  }
  EmbeddedPageTable table() const { return EmbeddedPageTable(entries); }
};

const std::string kIndex = "<!doctype html>\n<html><body class=\"overlay-body\"></body></html>";
const std::string kToolbar = "\n\t<!DOCTYPE html><html><body class=\"toolbar-body\"></body></html>";
const std::string kBus = "export const bus = 1;";
const std::string kCss = "body{margin:0}";

// Besides the pages and assets, this includes a literal "/assets/.." entry and a non-ASCII name,
// so tests can check that lookup uses the key as written and after percent-decoding.
Fixture standard() {
  return Fixture({{"/index.html", kIndex},
                  {"/toolbar.html", kToolbar},
                  {"/assets/bus-CQEcOJk_.js", kBus},
                  {"/assets/bus-BJuZmnGF.css", kCss},
                  {"/assets/page.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
                  {"/assets/..", "dot-dot"},
                  {"/assets/ü.js", "umlaut"}});
}

TEST(EmbeddedPages, RequestsFindTheirEntryAndType) {
  auto fx = standard();
  auto table = fx.table();
  // The empty path and "/" give the index. Query and fragment are cut at the first '?' or '#'. A
  // trailing slash, a backslash, %2F, doubled slashes and "." segments are normalised. Unknown or
  // upper-case paths fall back to the index. "/assets/.." matches only its literal entry. %C3%BC
  // reaches the ü entry, while bad escapes miss and fall back.
  struct Case {
    const char* path;
    const std::string* body;  // nullptr: see `literal`
    const char* literal;
    const char* type;
  } cases[] = {
      {"", &kIndex, nullptr, "text/html"},
      {"/", &kIndex, nullptr, "text/html"},
      {"/toolbar", &kToolbar, nullptr, "text/html"},
      {"/toolbar.html", &kToolbar, nullptr, "text/html"},
      {"/index.html?x=1#top", &kIndex, nullptr, "text/html"},
      {"/toolbar.html#a?b", &kToolbar, nullptr, "text/html"},
      {"/assets/", &kIndex, nullptr, "text/html"},
      {"/assets/bus-CQEcOJk_.js", &kBus, nullptr, "text/javascript"},
      {"/assets/bus-CQEcOJk_.js/", &kBus, nullptr, "text/javascript"},
      {"/assets%2Fbus-BJuZmnGF.css", &kCss, nullptr, "text/css"},
      {"/assets\\bus-BJuZmnGF.css", &kCss, nullptr, "text/css"},
      {"//assets/./bus-BJuZmnGF.css", &kCss, nullptr, "text/css"},
      {"/INDEX.HTML", &kIndex, nullptr, "text/html"},
      {"/missing.js", &kIndex, nullptr, "text/html"},
      {"/assets/../index.html", &kIndex, nullptr, "text/html"},  // ".." stays in the key: no entry
      {"/assets/..", nullptr, "dot-dot", "text/html"},
      {"/assets/%C3%BC.js", nullptr, "umlaut", "text/javascript"},
      {"/assets/%zz.js", &kIndex, nullptr, "text/html"},
      {"/assets/%C3.js", &kIndex, nullptr, "text/html"},
      {"/assets/page.svg", nullptr, "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>", "image/svg+xml"},
  };
  for (const auto& c : cases) {
    auto r = table.serve(c.path);
    // For every path here, serve gives a response, because a miss falls back to the index page.
    ASSERT_TRUE(r) << c.path;
    std::string body(r->body.begin(), r->body.end());
    EXPECT_EQ(body, c.body ? *c.body : std::string(c.literal)) << c.path;
    EXPECT_EQ(r->content_type, c.type) << c.path;
  }
}

TEST(EmbeddedPages, PathStepsDecodeAndSplitAsSpecified) {
  using namespace pages_detail;
  // requested_path drops the leading slash, keeps an incomplete escape such as "%2" as text, and
  // decodes "%41" to "A". Decoded bytes that are not valid UTF-8 become replacement characters:
  // one for a cut-short sequence and one per byte of an encoded surrogate.
  EXPECT_EQ(requested_path("/a%2"), "a%2");
  EXPECT_EQ(requested_path("/a%41"), "aA");
  EXPECT_EQ(requested_path("/%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(requested_path("/%E2%82"), "\xEF\xBF\xBD");            // cut-short sequence: one replacement
  EXPECT_EQ(requested_path("/%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  // key_for turns backslashes into slashes, collapses doubled slashes and "." segments, keeps
  // "..", and adds a leading slash.
  EXPECT_EQ(key_for("a\\b//./c/../d"), "/a/b/c/../d");
}

TEST(EmbeddedPages, SniffingHonoursPatternsAndTheirTerminator) {
  using namespace pages_detail;
  auto type = [](std::string_view path, std::string_view body) {
    return content_type(path, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
  };
  // An HTML pattern found after leading whitespace overrides the file extension, but only if a
  // space or '>' follows it. A PNG signature wins even for .mjs. An .svg path keeps its type even
  // with an HTML body. A path with no known extension defaults to text/html.
  EXPECT_EQ(type("x.js", "  <script>1</script>"), "text/html");
  EXPECT_EQ(type("x.js", "<scripts>"), "text/javascript");  // not followed by space or '>'
  EXPECT_EQ(type("x.css", "<!-- c -->"), "text/html");
  EXPECT_EQ(type("x.css", "<b"), "text/css");  // nothing after the pattern
  EXPECT_EQ(type("x.svg", "<html>"), "image/svg+xml");
  EXPECT_EQ(type("x.mjs", "\x89PNG\r\n\x1A\n...."), "image/png");
  EXPECT_EQ(type("noext", "plain"), "text/html");
  EXPECT_EQ(type("x.unknownext", "plain"), "text/html");
}

// The toolkit takes the user's locale at start-up; in a Turkish one the C library's case mapping
// of 'i' and 'I' is not ASCII's, and the patterns must still match in any letter case.
TEST(EmbeddedPages, SniffingFoldsLetterCaseTheSameInTurkishLocales) {
  using namespace pages_detail;
  auto type = [](std::string_view body) {
    return content_type("x.js", {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
  };
  // LC_CTYPE is saved as a std::string and restored before FAIL() returns, as in the
  // numeric-locale test.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  for (const char* name : {"tr_TR.UTF-8", "tr_TR.ISO-8859-9"}) {
    if (std::setlocale(LC_CTYPE, name) == nullptr) {
      std::setlocale(LC_CTYPE, before.c_str());
      FAIL() << name << " is not installed (scripts/bootstrap.sh makes it)";
    }
    for (const char* html : {"<script>", "<iframe src=x>", "<title>t</title>", "<ScRiPt>", "\n <div>", "<body>"})
      EXPECT_EQ(type(html), "text/html") << name << ": " << html;
    // Only ASCII letters fold: the Latin-5 dotless i and a UTF-8 capital dotted I are not "I".
    for (const char* other : {"<scr\xFDpt>", "<\xC4\xB0" "FRAME>", "<t\xDDtle>"})
      EXPECT_EQ(type(other), "text/javascript") << name << ": " << other;
  }
  std::setlocale(LC_CTYPE, before.c_str());
}

TEST(EmbeddedPages, CorruptedOrTruncatedEntriesAreServedAsMissing) {
  auto fx = standard();
  // Corrupt the stylesheet and cut the bus script short.
  for (auto& [k, v] : fx.files) {
    // Replacing the stylesheet with four 0xFF bytes and halving the script both leave entries that
    // must not decode into any data.
    if (k == "/assets/bus-BJuZmnGF.css") v.assign({0xFF, 0xFF, 0xFF, 0xFF});
    if (k == "/assets/bus-CQEcOJk_.js") v.resize(v.size() / 2);
  }
  // entries is rebuilt from the edited files before the table is made.
  fx.entries.clear();
  for (auto& [k, v] : fx.files) fx.entries.push_back({k, v});
  auto table = fx.table();
  // get reports a damaged entry as absent; serve then falls back to the index page, as it does for
  // any missing path.
  EXPECT_FALSE(table.get("/assets/bus-BJuZmnGF.css"));
  EXPECT_FALSE(table.get("/assets/bus-CQEcOJk_.js"));
  auto r = table.serve("/assets/bus-BJuZmnGF.css");
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string(r->body.begin(), r->body.end()), kIndex);
  EXPECT_EQ(r->content_type, "text/html");
}

TEST(EmbeddedPages, LargeFilesDecodeAcrossManyWindows) {
  std::string big;
  // Builds a body of 20000 lines with varying numbers, so decoding has to run across many windows,
  // as the test name says.
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i * 7919 % 10007) + "\n";
  Fixture fx({{"/index.html", kIndex}, {"/big.js", big}});
  auto got = fx.table().get("/big.js");
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->begin(), got->end()), big);
  // get matches the path's letter case exactly and adds no ".js", so "/BIG.js" and "/big" both
  // miss.
  EXPECT_FALSE(fx.table().get("/BIG.js"));
  EXPECT_FALSE(fx.table().get("/big"));
}

}  // namespace
}  // namespace vellorin
