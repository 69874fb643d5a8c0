#pragma once
// The program's platform value (platform/platform.hpp): the display through X11, the registry
// and the known folders from the user's files, HTTP through libcurl, the URL opener xdg-open,
// and the capabilities of the session that the environment names (app/session.hpp).

#include "platform/platform.hpp"

namespace vellorin {

// Made on the first call, which run_app makes before the shell starts, and kept for the
// process's life (the environment is read then, once). Any thread after that.
const platform::Platform& system_platform();

}  // namespace vellorin
