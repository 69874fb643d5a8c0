#pragma once
// The update check: a thread of its own that fetches the update manifest at start and
// then six hours after the end of each check, keeps the last newer version it found in the
// managed `Update` state and tells the pages when that version's text changed; and the two
// commands that serve the record (`update_info`) and open its download (`open_download`).
//
// Everything here is quiet: a failed check is one that found nothing, it is not reported,
// logged or retried before the next interval.
//
// Threads: update_check_loop runs on the update thread and only touches the managed
// `Update` state (under its lock, only to compare and replace) and App::emit (after the
// lock is released); the commands run on the main thread and hold the lock only to copy.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.hpp"
#include "platform/url_opener.hpp"
#include "records.hpp"
#include "shell/shell.hpp"

namespace vellorin {

inline constexpr std::string_view update_event = "vellorin://update";
// The program's own version, the base of the comparison; read by parse_version like the
// manifest's.
inline constexpr std::string_view own_version_text = "1.0.2";
inline constexpr std::chrono::seconds update_check_interval{21'600};
inline constexpr std::chrono::milliseconds update_request_limit{10'000};
inline constexpr std::size_t update_body_cap = 1024 * 1024;

// ---- versions ----

struct VersionTriple {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// "1.0.3" -> (1, 0, 3). White space (every Unicode White_Space character) at both ends is
// trimmed and everything from the first "-" or "+" on is cut; then up to three pieces
// split at ".": the major must be there, a missing minor or patch counts 0, an empty one
// fails, a fourth piece and beyond are not looked at. Each piece used: ASCII digits only
// (leading zeros allowed), at most 4294967295.
std::optional<VersionTriple> parse_version(std::string_view text);

// ---- the manifest ----

struct UpdateManifest {
  std::string version;                 // as received
  std::optional<std::string> windows;  // the download address; none: absent or null
  std::optional<std::string> macos;    // read, not used
  bool operator==(const UpdateManifest&) const = default;
};

// Either a JSON object with the string `version` and, each at most once, `windows` and
// `macos` as string or null (other keys skipped whatever their value; one of the three
// twice is invalid), or an array of exactly those three in that order. Nothing but JSON
// white space before or after it (no byte-order mark). The error text says why.
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view body);

// {"version","url"}: the payload of `vellorin://update` and the answer of `update_info`.
std::string serialize_update_info(const UpdateInfo& info);

// ---- the update server ----

struct UpdateServer {
  std::string host;  // host name, with ":port" when it is not the default
  std::optional<std::string> extra_ca_file;
  std::chrono::milliseconds request_limit = update_request_limit;

  std::string manifest_url() const { return "https://" + host + "/latest/version.json"; }
  // What a download address must begin with to be opened.
  std::string download_prefix() const { return "https://" + host + "/"; }
};

using EnvLookup = std::function<const char*(const char* name)>;

// The server named by the build setting VELLORIN_UPDATE_HOST. For tests, and only while
// the test hook is on (VELLORIN_TEST_HOOK set and not empty), the environment may change it:
//   VELLORIN_TEST_UPDATE_HOST        a loopback host with an optional port (127.0.0.1,
//                                    localhost, [::1]; e.g. 127.0.0.1:8443) in its place
//   VELLORIN_TEST_UPDATE_CA          a PEM file of the test server's CA (with the host only)
//   VELLORIN_TEST_UPDATE_TIMEOUT_MS  a shorter request limit, 1 to 10000 ms
// A value that breaks these rules is ignored. No other server can be put in through the
// environment, so neither the manifest nor the download prefix can be moved off the
// build's server except to this machine, in a test run.
UpdateServer update_server_from(std::string_view build_host, const EnvLookup& env);
// update_server_from the build setting and the process's environment, read once.
const UpdateServer& update_server();

// ---- one check ----

// GET of the manifest address with `client`: the manifest, or none for a transport failure,
// a status outside 200 to 299 or a body that is no manifest.
std::optional<UpdateManifest> fetch_update_manifest(platform::HttpClient& client, std::string_view manifest_url);

// One complete check against `server` with a new client of `http` (dropped afterwards):
// the record of a version newer than own_version_text that has a `windows` address, else
// none. Never fails.
std::optional<UpdateInfo> check_for_update(platform::Http& http, const UpdateServer& server,
                                           std::string_view own_version = own_version_text);

// Stores a found record in the managed `Update` state, replacing what it held, and emits
// `vellorin://update` when the version text differs from the stored one (or none was
// stored). With a broken lock (or no state) the record is dropped. True when it emitted.
bool record_update(shell::App& app, const UpdateInfo& info);

// ---- the thread ----

// Waits `interval`; false ends the checks (only tests stop them).
using UpdateSleep = std::function<bool(std::chrono::seconds interval)>;

// Checks, records, sleeps update_check_interval, and again, until `sleep` says false.
// Nothing that goes wrong in a check leaves it: it counts as a check that found nothing.
void run_update_checks(shell::App& app, platform::Http& http, const UpdateServer& server, const UpdateSleep& sleep);

// The body of the update thread: run_update_checks against update_server() with `http`
// (the platform's), forever.
[[noreturn]] void update_check_loop(shell::App& app, platform::Http& http);

// Starts the update thread with `http`, which lives as long as the process, detached: it is
// never joined or stopped and ends with the process. An error when no thread can be started.
shell::Status start_update_thread(shell::App& app, platform::Http& http);

// ---- the commands ----

// A copy of the stored record; none while there is none or the lock is broken.
std::optional<UpdateInfo> update_info(shell::App& app);

// Opens the stored record's address with `opener` when it begins with `prefix` byte for
// byte and holds no control character or white space: "no update" without a record (or
// with a broken lock), "bad url" for any other address, the opener's error when it cannot
// start.
// The command passes the platform's opener and update_server()'s prefix.
shell::Status open_download(shell::App& app, platform::UrlOpener& opener, std::string_view prefix);

}  // namespace vellorin
