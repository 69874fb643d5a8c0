#include <cstdio>
#include <string_view>

#include "app/run_app.hpp"

#ifndef VELLORIN_VERSION
#error "VELLORIN_VERSION is set by the build (the project's version)"
#endif

namespace {

constexpr char kUsage[] =
    "Usage: vellorin [--help | --version]\n"
    "\n"
    "Draws on top of everything on the screen: a transparent, click-through overlay covers the\n"
    "primary monitor and a floating toolbar drives it. One instance runs per user and X display;\n"
    "starting it again there brings that instance's toolbar forward.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n";

// The options are read before anything else: --help and --version answer without a display and
// without reaching a running instance. Other arguments (not options) go to the running instance
// as before, which ignores them. Returns the exit code when the process ends here, else -1.
int read_options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg.front() != '-') continue;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("vellorin %s\n", VELLORIN_VERSION);
      return 0;
    }
    std::fprintf(stderr, "vellorin: unknown option %.*s\n\n%s", static_cast<int>(arg.size()), arg.data(), kUsage);
    return 2;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = read_options(argc, argv); code >= 0) return code;
  vellorin::run_app();
}
