#pragma once
// A platform of fakes for tests: a fake of each service, owned here, and the capabilities of
// an X11 session until a test changes `platform.capabilities`. Every display the platform
// makes stands for `display`, so a test sets up one screen and reads one log whichever
// command or thread used it. Not copyable: `platform` refers to the members.

#include <atomic>

#include "platform/fake/display.hpp"
#include "platform/fake/http.hpp"
#include "platform/fake/known_folders.hpp"
#include "platform/fake/registry.hpp"
#include "platform/fake/url_opener.hpp"
#include "platform/platform.hpp"

namespace vellorin::platform::fake {

// A display that passes every call on to `display`, which must outlive it.
std::unique_ptr<Display> lend(Display& display);

class FakePlatform {
 public:
  FakePlatform() = default;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  FakeDisplay display;
  FakeRegistry registry;
  FakeKnownFolders known_folders;
  FakeHttp http;
  FakeUrlOpener url_opener;
  std::atomic<int> displays_made{0};

  Platform platform{[this] {
                      ++displays_made;
                      return lend(display);
                    },
                    registry, known_folders, http, url_opener, Capabilities{}};

  operator const Platform&() const { return platform; }
};

}  // namespace vellorin::platform::fake
