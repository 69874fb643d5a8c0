// xdg-open started for real: a stub of that name first on PATH records its arguments.
#include "platform/linux/url_opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vellorin {
namespace {

namespace fs = std::filesystem;

// Returns the whole file as bytes, or an empty string when the file cannot be opened.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Children of this process that have ended and wait to be reaped.
int zombie_children() {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = read(entry.path() / "stat");
    // The command name in /proc stat sits in parentheses and may itself hold spaces or ')', so
    // parsing starts after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    // The fields after the name are state, then parent pid; only ended children of this test
    // process count.
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() && state == 'Z') {
      ++zombies;
    }
  }
  return zombies;
}

template <class F>
bool poll(F done) {
  // Checks every 10 ms and gives up with false after 20 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(XdgOpen, StartsTheHandlerWithExactlyTheAddressNoShellAndLeavesNoZombie) {
  const fs::path dir = fs::temp_directory_path() / ("vellorin-open-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path record = dir / "args";
  {
    std::ofstream stub(dir / "xdg-open");
    // The stub writes one line per argument to a temporary file and renames it, so the record
    // appears only when complete.
    stub << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record << ".tmp\nmv " << record
         << ".tmp " << record << "\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Putting the stub directory first makes the lookup of xdg-open find the stub.
  setenv("PATH", (dir.string() + ":" + path).c_str(), 1);

  // Through a shell, the $(...) would create the pwned file; passed as one argument it stays
  // literal text.
  const std::string address = "https://dl.example.org/a?b=$(touch " + (dir / "pwned").string() + ")&c='d';e";
  platform::linux_url::XdgOpen opener;
  ASSERT_TRUE(opener.open(address));
  ASSERT_TRUE(poll([&] { return fs::exists(record); }));
  EXPECT_EQ(read(record), address + "\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_TRUE(poll([] { return zombie_children() == 0; }));

  // A handler name missing from PATH must fail with the system message for a missing file.
  platform::linux_url::XdgOpen missing("vellorin-no-such-handler");
  auto failed = missing.open(address);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory");

  setenv("PATH", path.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellorin
