#include "update/update.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/fake/http.hpp"
#include "platform/fake/url_opener.hpp"
#include "shell/fake/fake.hpp"

namespace vellorin {
namespace {

using platform::fake::FakeHttp;
using platform::fake::FakeUrlOpener;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- versions ----

TEST(ParseVersion, ReadsThreePiecesAfterTrimmingAndCuttingTheSuffix) {
  using V = VersionTriple;
  // The parser trims Unicode white space at both ends and cuts at the first '-' or '+'. It then
  // reads up to three dot-separated pieces of ASCII digits, each at most 4294967295; missing
  // pieces count as zero. For "1.0.3 -beta" the trim comes first, so the cut leaves "1.0.3 " and
  // the patch "3 " is not all digits.
  const struct {
    std::string text;
    std::optional<V> expected;
  } cases[] = {
      {"1.0.2", V{1, 0, 2}},
      {"1.0.3", V{1, 0, 3}},
      {"1.1", V{1, 1, 0}},
      {"2", V{2, 0, 0}},
      {"01.00.03", V{1, 0, 3}},
      {"1.0.2.9", V{1, 0, 2}},
      {"1.0.3.beta", V{1, 0, 3}},  // a fourth piece is not looked at
      {"1.0.3..", V{1, 0, 3}},
      {"1.0.3-beta", V{1, 0, 3}},
      {"1.0.3+build.7", V{1, 0, 3}},
      {"1.0.3-rc+x.y", V{1, 0, 3}},
      {"1.0.2-rc1", V{1, 0, 2}},
      {" 1.0.3 ", V{1, 0, 3}},
      {"\t\n\v\f\r1.0.3\r\n", V{1, 0, 3}},
      {"\u00A01.0.3\u3000", V{1, 0, 3}},
      {"\u2028\u1680\u20001.0.3\u200A\u202F\u205F\u0085\u2029", V{1, 0, 3}},
      {"4294967295.0.0", V{4294967295u, 0, 0}},
      {"0.4294967295.00004294967295", V{0, 4294967295u, 4294967295u}},
      // none
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"v1.0.3", std::nullopt},
      {"1..3", std::nullopt},
      {"1.0.", std::nullopt},
      {".1.0", std::nullopt},
      {"-1.0.3", std::nullopt},      // the cut leaves an empty major
      {"1.0.3 -beta", std::nullopt}, // the patch ends with a space
      {"1. 0.3", std::nullopt},
      {"4294967296.0.0", std::nullopt},
      {"1.4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"+1.0.3", std::nullopt},
      {"1.0.x", std::nullopt},
      {"1.0.\u0663", std::nullopt},  // a digit, but not an ASCII one
      {"\u200B1.0.3", std::nullopt}, // a zero-width space is no white space
      {"1.0.3\xC2", std::nullopt},   // a cut-off character is not trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_version(c.text), c.expected);
  }
}

TEST(ParseVersion, TriplesOrderByMajorThenMinorThenPatch) {
  const VersionTriple own{1, 0, 2};
  EXPECT_GT((VersionTriple{1, 0, 3}), own);
  EXPECT_GT((VersionTriple{1, 1, 0}), own);
  EXPECT_GT((VersionTriple{2, 0, 0}), (VersionTriple{1, 99, 99}));
  EXPECT_EQ((VersionTriple{1, 0, 2}), own);
  EXPECT_LT((VersionTriple{1, 0, 1}), own);
  EXPECT_LT((VersionTriple{0, 9, 9}), own);
}

// ---- the manifest ----

TEST(ParseUpdateManifest, AcceptsBothFormsAndRefusesEverythingElse) {
  using M = UpdateManifest;
  // A manifest is either an object or an array of exactly three values in the order version,
  // windows, macos. The version must be a string and the other two strings or null, and the
  // version is kept verbatim, spaces included. Each known key may appear once and is matched with
  // case. Unknown keys and their values are skipped but must still be valid JSON and UTF-8. Only
  // white space may surround the value, and a byte-order mark counts as no white space.
  const struct {
    std::string name;
    std::string body;
    std::optional<M> expected;
  } cases[] = {
      {"object", R"({"version":"1.0.3","windows":"https://h/a","macos":"https://h/b"})",
       M{"1.0.3", "https://h/a", "https://h/b"}},
      {"keys in any order", R"({"macos":null,"windows":"w","version":"2"})", M{"2", "w", std::nullopt}},
      {"only the version", R"({"version":" 1.0.3 "})", M{" 1.0.3 ", std::nullopt, std::nullopt}},
      {"extra keys, nested values",
       R"({"notes":{"version":1,"a":[{"windows":2}]},"version":"1.1","x":[1,[2]],"y":true})",
       M{"1.1", std::nullopt, std::nullopt}},
      {"white space around", " \t\r\n{\"version\":\"1\"}\n \r\n\t", M{"1", std::nullopt, std::nullopt}},
      {"empty address", R"({"version":"1.0.3","windows":""})", M{"1.0.3", "", std::nullopt}},
      {"array", R"(["1.0.3","https://h/a",null])", M{"1.0.3", "https://h/a", std::nullopt}},
      {"array of nulls", R"(["1.0.3",null,null])", M{"1.0.3", std::nullopt, std::nullopt}},
      {"escapes", R"({"version":"1.0.3\u0041","windows":"https:\/\/h\/\u00e9"})",
       M{"1.0.3A", "https://h/\u00e9", std::nullopt}},
      // invalid
      {"empty body", "", std::nullopt},
      {"only white space", " \n", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"version\":\"1\"}", std::nullopt},
      {"a string", R"("1.0.3")", std::nullopt},
      {"a number", "103", std::nullopt},
      {"null", "null", std::nullopt},
      {"true", "true", std::nullopt},
      {"no version", R"({"windows":"w"})", std::nullopt},
      {"version twice", R"({"version":"1","version":"2"})", std::nullopt},
      {"windows twice", R"({"version":"1","windows":"a","windows":"b"})", std::nullopt},
      {"macos twice, null counts", R"({"version":"1","macos":null,"macos":null})", std::nullopt},
      {"version a number", R"({"version":1.0})", std::nullopt},
      {"version null", R"({"version":null})", std::nullopt},
      {"windows a number", R"({"version":"1","windows":5})", std::nullopt},
      {"windows an object", R"({"version":"1","windows":{}})", std::nullopt},
      {"keys match with case", R"({"Version":"1"})", std::nullopt},
      {"trailing bytes", R"({"version":"1"} x)", std::nullopt},
      {"bytes after a NUL", std::string(R"({"version":"1"})") + '\0' + "garbage", std::nullopt},
      {"a second value", R"({"version":"1"}{})", std::nullopt},
      {"trailing comma", R"({"version":"1",})", std::nullopt},
      {"cut off", R"({"version":"1")", std::nullopt},
      {"a comment", R"({"version":"1"} // no)", std::nullopt},
      {"invalid UTF-8", "{\"version\":\"1.0.3\xFF\"}", std::nullopt},
      {"invalid UTF-8 in a skipped key", "{\"version\":\"1.0.3\",\"n\xC0\":1}", std::nullopt},
      {"array of two", R"(["1.0.3","w"])", std::nullopt},
      {"array of four", R"(["1.0.3","w",null,null])", std::nullopt},
      {"array with a number", R"([1,"w",null])", std::nullopt},
      {"array with a nested array", R"(["1",["w"],null])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_update_manifest(c.body);
    if (c.expected) {
      // A refused valid body prints the parser's error text.
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(*parsed, *c.expected);
    } else {
      EXPECT_FALSE(parsed);
    }
  }
}

TEST(ParseUpdateManifest, DeepNestingInASkippedValueIsNoProblem) {
  // That is 200,000 bytes of 100,000 nested arrays under a key the parser skips. The case passes
  // only if skipping copes with this depth and the version after it is still read.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  auto parsed = parse_update_manifest(R"({"x":)" + deep + R"(,"version":"1"})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->version, "1");
}

TEST(SerializeUpdateInfo, WritesVersionThenUrl) {
  // Quotes in the version are escaped, while é is written as raw UTF-8 bytes rather than as an
  // escape.
  EXPECT_EQ(serialize_update_info({"1.0.3 \"b\"", "https://h/\u00e9"}),
            R"({"version":"1.0.3 \"b\"","url":"https://h/é"})");
}

// ---- one check ----

const UpdateServer kServer{"dl.example.org", std::nullopt, std::chrono::milliseconds(10'000)};
// This is the address a check must request for kServer: https, the host, then
// /latest/version.json.
const std::string kManifest = "https://dl.example.org/latest/version.json";

// windows is inserted as raw JSON, so callers pass it quoted, as null, or as a pair of quotes for
// an empty address.
std::string manifest(const std::string& version, const std::string& windows = "\"https://dl.example.org/v\"") {
  return R"({"version":")" + version + R"(","windows":)" + windows + "}";
}

TEST(CheckForUpdate, FindsOnlyANewerVersionWithAWindowsAddress) {
  // Only a 2xx status counts: 200, 204 and 299 are read, while 199, 300, 304, 404 and 500 give
  // none even with a newer manifest. The returned version is the manifest's text as written, so "
  // 1.0.3-beta " keeps its spaces. The comparison uses the parsed triple, so 1.0.2-rc1 equals the
  // built-in version.
  const struct {
    std::string name;
    long status;
    std::string body;
    std::optional<UpdateInfo> expected;
  } cases[] = {
      {"patch", 200, manifest("1.0.3"), UpdateInfo{"1.0.3", "https://dl.example.org/v"}},
      {"minor", 204, manifest("1.1"), UpdateInfo{"1.1", "https://dl.example.org/v"}},
      {"major", 299, manifest("2"), UpdateInfo{"2", "https://dl.example.org/v"}},
      {"suffix kept", 200, manifest(" 1.0.3-beta "), UpdateInfo{" 1.0.3-beta ", "https://dl.example.org/v"}},
      {"a fourth piece", 200, manifest("1.0.3.zz"), UpdateInfo{"1.0.3.zz", "https://dl.example.org/v"}},
      {"largest", 200, manifest("4294967295.0.0"), UpdateInfo{"4294967295.0.0", "https://dl.example.org/v"}},
      {"empty address", 200, manifest("1.0.3", R"("")"), UpdateInfo{"1.0.3", ""}},
      {"array form", 200, R"(["1.0.3","https://x/",null])", UpdateInfo{"1.0.3", "https://x/"}},
      {"equal", 200, manifest("1.0.2"), std::nullopt},
      {"equal with a suffix", 200, manifest("1.0.2-rc1"), std::nullopt},
      {"equal with a fourth piece", 200, manifest("1.0.2.9"), std::nullopt},
      {"older", 200, manifest("1.0.1"), std::nullopt},
      {"not parsable", 200, manifest("v1.0.3"), std::nullopt},
      {"too large", 200, manifest("4294967296.0.0"), std::nullopt},
      {"windows null", 200, manifest("1.0.3", "null"), std::nullopt},
      {"windows absent", 200, R"({"version":"1.0.3"})", std::nullopt},
      {"only macos", 200, R"({"version":"1.0.3","macos":"https://x/"})", std::nullopt},
      {"not a manifest", 200, "<html>", std::nullopt},
      {"304", 304, manifest("1.0.3"), std::nullopt},
      {"404", 404, manifest("1.0.3"), std::nullopt},
      {"500", 500, manifest("1.0.3"), std::nullopt},
      {"199", 199, manifest("1.0.3"), std::nullopt},
      {"300", 300, manifest("1.0.3"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttp http;
    http.answer(kManifest, c.status, c.body);
    EXPECT_EQ(check_for_update(http, kServer), c.expected);
    // Each check requests the manifest exactly once, with no retry.
    EXPECT_THAT(http.requests(), ElementsAre(kManifest));
  }
}

TEST(CheckForUpdate, BuildsOneClientPerCheckWithTheLimitAndGivesNoneOnFailures) {
  FakeHttp http;
  http.answer(kManifest, 200, manifest("1.0.3"));
  UpdateServer server = kServer;
  server.request_limit = std::chrono::milliseconds(250);
  server.extra_ca_file = "/tmp/ca.pem";
  ASSERT_TRUE(check_for_update(http, server));
  ASSERT_TRUE(check_for_update(http, server));
  // Two checks made two clients, so a client is built per check from the server's settings: its
  // request_limit, 10 redirects, a body cap of 1024 * 1024 = 1,048,576 bytes and its extra CA
  // file.
  const auto clients = http.clients();
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].total_limit, std::chrono::milliseconds(250));
  EXPECT_EQ(clients[0].max_redirects, 10);
  EXPECT_EQ(clients[0].body_cap, 1024u * 1024u);
  EXPECT_EQ(clients[0].extra_ca_file, "/tmp/ca.pem");

  // A failed request, a refused client and a client that throws all end in none, with neither an
  // error nor an exception reaching the caller.
  http.fail(kManifest, "could not resolve host");
  EXPECT_EQ(check_for_update(http, server), std::nullopt);
  http.answer(kManifest, 200, manifest("1.0.3"));
  http.refuse_clients = "no client";
  EXPECT_EQ(check_for_update(http, server), std::nullopt);
  http.refuse_clients.reset();
  // during_request throws from inside the request, so the exception must be caught within
  // check_for_update for the check to return none.
  http.during_request = [](std::string_view) { throw std::runtime_error("client failed"); };
  EXPECT_EQ(check_for_update(http, server), std::nullopt);
  // The built-in version is read by the same rules: one that cannot be read finds nothing.
  http.during_request = nullptr;
  EXPECT_EQ(check_for_update(http, server, "one"), std::nullopt);
}

// ---- the loop ----

// A fake clock that the requests advance by their duration and the sleeps by their
// interval; the loop stops after `checks` checks.
struct Loop {
  shell::fake::FakeApp app;
  FakeHttp http;
  // This is the fake clock; only the requests and the sleeps move it.
  std::chrono::seconds now{0};
  std::vector<std::chrono::seconds> request_times;
  std::vector<std::chrono::seconds> sleeps;

  Loop() {
    app.managed().emplace<UpdateState>();
    // Every request, whether it answers or fails, records the clock and then costs 7 seconds.
    http.during_request = [this](std::string_view) {
      request_times.push_back(now);
      now += std::chrono::seconds(7);
    };
  }
  // checks counts all requests since the Loop was made, so successive calls are cumulative: run(1)
  // followed by run(2) makes one check each. The callback decides after sleeping, so each run ends
  // with one extra sleep.
  void run(std::size_t checks) {
    run_update_checks(app, http, kServer, [&](std::chrono::seconds interval) {
      sleeps.push_back(interval);
      now += interval;
      return request_times.size() < checks;
    });
  }
  // Queued answers are served one per request, in the order they were queued.
  void reply(long status, std::string body) { http.queue(platform::HttpResponse{status, std::move(body)}); }
  std::optional<UpdateInfo> latest() { return update_info(app); }
  // Every event must be an update event; their payloads are returned in emission order.
  std::vector<std::string> payloads() {
    std::vector<std::string> out;
    for (const auto& e : app.events()) {
      EXPECT_EQ(e.event, "vellorin://update");
      out.push_back(e.payload);
    }
    return out;
  }
};

TEST(UpdateCheckLoop, ChecksAtOnceThenSixHoursAfterTheEndOfEachCheck) {
  Loop loop;
  loop.http.fail(kManifest, "unreachable");
  loop.run(3);
  using s = std::chrono::seconds;
  // Trace: the first request is at 0 and the clock moves to 7; a sleep of 21,600 s (six hours)
  // gives 21,607. The next request ends at 21,614 and the sleep gives 43,214. The interval runs
  // from the end of a check, not its start.
  EXPECT_THAT(loop.request_times, ElementsAre(s(0), s(21'607), s(43'214)));
  EXPECT_THAT(loop.sleeps, ElementsAre(s(21'600), s(21'600), s(21'600)));
  // Failed checks store nothing and emit nothing.
  EXPECT_EQ(loop.latest(), std::nullopt);
  EXPECT_THAT(loop.app.events(), IsEmpty());
}

TEST(UpdateCheckLoop, KeepsTheLastRecordAndAnnouncesOnlyANewVersionText) {
  Loop loop;
  loop.reply(200, manifest("1.1.0", R"("https://dl.example.org/a")"));
  loop.reply(200, manifest("1.1.0", R"("https://dl.example.org/b")"));
  loop.reply(200, manifest("1.2.0"));
  loop.http.queue(std::unexpected(std::string("timed out")));
  loop.reply(200, manifest("1.0.2"));
  loop.reply(200, manifest("1.2.0 "));  // another text for the same triple is announced
  // The six answers are used one per check: run(1) takes the first, run(2) the second, run(5) the
  // third to fifth and run(6) the sixth.
  loop.run(1);
  EXPECT_EQ(loop.latest(), (UpdateInfo{"1.1.0", "https://dl.example.org/a"}));
  EXPECT_THAT(loop.payloads(), ElementsAre(R"({"version":"1.1.0","url":"https://dl.example.org/a"})"));

  loop.run(2);  // the same version at another address: stored, not announced
  EXPECT_EQ(loop.latest(), (UpdateInfo{"1.1.0", "https://dl.example.org/b"}));
  EXPECT_EQ(loop.payloads().size(), 1u);

  loop.run(5);  // 1.2.0 announced; a failure and an older version change nothing
  EXPECT_EQ(loop.latest(), (UpdateInfo{"1.2.0", "https://dl.example.org/v"}));
  EXPECT_THAT(loop.payloads(), ElementsAre(R"({"version":"1.1.0","url":"https://dl.example.org/a"})",
                                           R"({"version":"1.2.0","url":"https://dl.example.org/v"})"));
  // The sixth answer gives the third payload, and the record now holds the untrimmed text.
  loop.run(6);
  EXPECT_EQ(loop.payloads().size(), 3u);
  EXPECT_EQ(loop.latest()->version, "1.2.0 ");
}

TEST(UpdateCheckLoop, ABrokenLockDropsTheRecordAndAFailedEmitKeepsIt) {
  Loop loop;
  // Emitting fails, yet the record is still stored: storing does not depend on the announcement
  // reaching a window.
  loop.app.failures.fail("emit", "no windows");
  loop.reply(200, manifest("1.1.0"));
  loop.run(1);
  EXPECT_EQ(loop.latest(), (UpdateInfo{"1.1.0", "https://dl.example.org/v"}));

  // mark_broken makes the lock around the record unusable. After that, a newer version neither
  // replaces the record nor gets announced, even though emitting works again.
  loop.app.state<UpdateState>()->latest.mark_broken();
  loop.app.failures.heal("emit");
  loop.reply(200, manifest("1.2.0"));
  loop.run(2);
  EXPECT_THAT(loop.app.events(), IsEmpty());
  EXPECT_EQ(loop.latest(), std::nullopt);  // what update_info answers for a broken lock
}

// ---- the commands ----

struct Stored {
  shell::fake::FakeApp app;
  FakeUrlOpener opener;
  Stored() { app.managed().emplace<UpdateState>(); }
  // record_update stores the record with no check; every stored version is 1.1.0 and only the
  // address varies.
  void store(std::string url) { record_update(app, UpdateInfo{"1.1.0", std::move(url)}); }
};

TEST(UpdateInfoCommand, AnswersACopyOfTheRecordOrNone) {
  Stored s;
  EXPECT_EQ(update_info(s.app), std::nullopt);
  s.store("https://dl.example.org/x");
  EXPECT_EQ(update_info(s.app), (UpdateInfo{"1.1.0", "https://dl.example.org/x"}));
  // A record behind a broken lock reads as none, and so does an app that never had an UpdateState.
  s.app.state<UpdateState>()->latest.mark_broken();
  EXPECT_EQ(update_info(s.app), std::nullopt);
  shell::fake::FakeApp without_state;
  EXPECT_EQ(update_info(without_state), std::nullopt);
}

TEST(OpenDownload, OpensOnlyAnAddressOnTheUpdateServer) {
  // download_prefix is the server's https origin followed by a slash. open_download opens a stored
  // address only if it starts with exactly these bytes, compared with case, so an explicit port or
  // an upper-case scheme fails.
  const std::string prefix = kServer.download_prefix();
  ASSERT_EQ(prefix, "https://dl.example.org/");
  // After the prefix, control bytes such as tab, newline, NUL and DEL refuse the address, as do a
  // space and the Unicode white space U+0085, U+00A0 and U+3000. Other bytes, shell characters and
  // percent escapes included, pass through.
  const struct {
    std::string url;
    bool opened;
  } cases[] = {
      {"https://dl.example.org/", true},
      {"https://dl.example.org/vellorin-1.1.0.exe", true},
      {"https://dl.example.org/a/b?x=1&y=%20#frag", true},
      {"https://dl.example.org/$(reboot);`x`'\"", true},  // one argument, no shell reads it
      {"https://dl.example.org/\u00e9", true},
      {"HTTPS://dl.example.org/x", false},
      {"https://DL.example.org/x", false},
      {"http://dl.example.org/x", false},
      {"https://dl.example.org.evil.net/x", false},
      {"https://dl.example.org@evil.net/", false},
      {"https://other.example.org/x", false},
      {"https://dl.example.org", false},
      {"https://dl.example.org?x", false},
      {"https://dl.example.org:443/x", false},
      {"", false},
      {"https://dl.example.org.", false},  // every byte of the prefix but the last
      {" https://dl.example.org/x", false},
      // control characters and white space anywhere after the prefix
      {"https://dl.example.org/a b", false},
      {"https://dl.example.org/a\tb", false},
      {"https://dl.example.org/a\nb", false},
      {std::string("https://dl.example.org/a\0b", 25), false},
      {"https://dl.example.org/a\x7F", false},
      {"https://dl.example.org/a\u0085", false},
      {"https://dl.example.org/a\u00A0", false},
      {"https://dl.example.org/a\u3000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Stored s;
    s.store(c.url);
    auto result = open_download(s.app, s.opener, prefix);
    if (c.opened) {
      EXPECT_TRUE(result) << result.error();
      // An accepted address starts exactly one process: xdg-open with the address as its single
      // argument.
      EXPECT_THAT(s.opener.started, ElementsAre(ElementsAre("xdg-open", c.url)));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "bad url");
      EXPECT_THAT(s.opener.started, IsEmpty());
    }
  }
}

TEST(OpenDownload, NoUpdateWithoutARecordOrWithABrokenLockAndTheOpenersErrorPassedOn) {
  Stored s;
  // Without a record the error is "no update" and the opener is never asked.
  auto none = open_download(s.app, s.opener, "https://dl.example.org/");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no update");

  s.store("https://dl.example.org/x");
  // The opener's own error text is returned unchanged.
  s.opener.failure = "No such file or directory";
  auto failed = open_download(s.app, s.opener, "https://dl.example.org/");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory");

  s.app.state<UpdateState>()->latest.mark_broken();
  s.opener.failure.reset();
  // A broken lock is treated like a missing record.
  auto broken = open_download(s.app, s.opener, "https://dl.example.org/");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "no update");
  EXPECT_THAT(s.opener.started, IsEmpty());
}

// ---- the update server ----

TEST(UpdateServer, TheEnvironmentMovesItOnlyToThisMachineAndOnlyWithTheTestHook) {
  const struct {
    std::string name;
    std::map<std::string, std::string> env;
    std::string host;
    std::optional<std::string> ca;
    long limit_ms;
  } cases[] = {
      {"the build's server", {}, "updates.example.net", std::nullopt, 10'000},
      {"without the hook nothing counts",
       {{"VELLORIN_TEST_UPDATE_HOST", "127.0.0.1:8443"}, {"VELLORIN_TEST_UPDATE_TIMEOUT_MS", "100"}},
       "updates.example.net", std::nullopt, 10'000},
      {"an empty hook is no hook", {{"VELLORIN_TEST_HOOK", ""}, {"VELLORIN_TEST_UPDATE_HOST", "127.0.0.1"}},
       "updates.example.net", std::nullopt, 10'000},
      {"loopback with the hook",
       {{"VELLORIN_TEST_HOOK", "/run/h.sock"},
        {"VELLORIN_TEST_UPDATE_HOST", "127.0.0.1:8443"},
        {"VELLORIN_TEST_UPDATE_CA", "/tmp/ca.pem"},
        {"VELLORIN_TEST_UPDATE_TIMEOUT_MS", "300"}},
       "127.0.0.1:8443", "/tmp/ca.pem", 300},
      {"localhost", {{"VELLORIN_TEST_HOOK", "1"}, {"VELLORIN_TEST_UPDATE_HOST", "localhost"}}, "localhost",
       std::nullopt, 10'000},
      {"[::1]", {{"VELLORIN_TEST_HOOK", "1"}, {"VELLORIN_TEST_UPDATE_HOST", "[::1]:65535"}}, "[::1]:65535",
       std::nullopt, 10'000},
      {"another machine",
       {{"VELLORIN_TEST_HOOK", "1"}, {"VELLORIN_TEST_UPDATE_HOST", "evil.example"}, {"VELLORIN_TEST_UPDATE_CA", "/x"}},
       "updates.example.net", std::nullopt, 10'000},
      {"loopback lookalikes", {{"VELLORIN_TEST_HOOK", "1"}, {"VELLORIN_TEST_UPDATE_HOST", "127.0.0.1.evil.example"}},
       "updates.example.net", std::nullopt, 10'000},
      {"a path after the host", {{"VELLORIN_TEST_HOOK", "1"}, {"VELLORIN_TEST_UPDATE_HOST", "127.0.0.1/x"}},
       "updates.example.net", std::nullopt, 10'000},
      {"user info", {{"VELLORIN_TEST_HOOK", "1"}, {"VELLORIN_TEST_UPDATE_HOST", "127.0.0.1:1@evil.example"}},
       "updates.example.net", std::nullopt, 10'000},
      {"port out of range", {{"VELLORIN_TEST_HOOK", "1"}, {"VELLORIN_TEST_UPDATE_HOST", "127.0.0.1:65536"}},
       "updates.example.net", std::nullopt, 10'000},
      {"a longer limit is not taken", {{"VELLORIN_TEST_HOOK", "1"}, {"VELLORIN_TEST_UPDATE_TIMEOUT_MS", "10001"}},
       "updates.example.net", std::nullopt, 10'000},
      {"a limit that is no number", {{"VELLORIN_TEST_HOOK", "1"}, {"VELLORIN_TEST_UPDATE_TIMEOUT_MS", "5s"}},
       "updates.example.net", std::nullopt, 10'000},
      {"a CA without the host", {{"VELLORIN_TEST_HOOK", "1"}, {"VELLORIN_TEST_UPDATE_CA", "/tmp/ca.pem"}},
       "updates.example.net", std::nullopt, 10'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The timeout must be a plain number of milliseconds no larger than the default of 10,000;
    // otherwise the default stays.
    auto server = update_server_from("updates.example.net", [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(server.host, c.host);
    EXPECT_EQ(server.extra_ca_file, c.ca);
    EXPECT_EQ(server.request_limit.count(), c.limit_ms);
    EXPECT_EQ(server.manifest_url(), "https://" + c.host + "/latest/version.json");
    EXPECT_EQ(server.download_prefix(), "https://" + c.host + "/");
  }
}

}  // namespace
}  // namespace vellorin
