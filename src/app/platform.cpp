/*
 * Builds the program's single platform value on first use. The Linux services live together in one
 * struct that is never freed, and the platform is given its members. The session's capabilities
 * are read from the environment once, at that first call.
 */
#include "app/platform.hpp"

#include "app/session.hpp"
#include "platform/linux/http.hpp"
#include "platform/linux/known_folders.hpp"
#include "platform/linux/registry.hpp"
#include "platform/linux/url_opener.hpp"
#include "platform/x11/display.hpp"

namespace vellorin {
namespace {

// One instance of each Linux service the platform value is given.
struct SystemServices {
  platform::linux_registry::LinuxRegistry registry;
  platform::linux_folders::LinuxKnownFolders known_folders;
  platform::linux_http::CurlHttp http;
  platform::linux_url::XdgOpen url_opener;
};

}  // namespace

const platform::Platform& system_platform() {
  // Never destroyed: tasks and the update thread may use it until the process ends.
  static SystemServices* services = new SystemServices();
  // The display entry makes a new X11 display on each call. The function-local statics are created
  // only once, even if the first calls come from several threads.
  static const platform::Platform* made = new platform::Platform{
      [] { return std::unique_ptr<platform::Display>(std::make_unique<platform::x11::X11Display>()); },
      services->registry,
      services->known_folders,
      services->http,
      services->url_opener,
      session_capabilities_from_environment(),
  };
  return *made;
}

}  // namespace vellorin
