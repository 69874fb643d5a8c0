// The program's run_app: the system's platform, the gtk shell and the embedded pages.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/platform.hpp"
#include "app/run_app.hpp"

namespace vellorin {

void run_app() {
  // A screen's picture (8 MB at 1920 x 1080: a screenshot, its crop, its PNG) gets a mapping of
  // its own, given back when it is freed. Left to itself the C library raises its mapping
  // threshold above the first such block it frees; from then on each thread that takes one
  // keeps those 8 MB in its own heap, free but never returned (one heap for each worker thread
  // that ever held a screenshot). A threshold that is set stays where it is. The trim threshold
  // is set with it, above a lens frame (1.5 MB at most, taken and freed by every frame), whose
  // pages stay in the heap as they did.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  // The other threads (the task pool's workers, the engine's, GLib's, the GL rasteriser's) share
  // one heap beside the main thread's. Left to itself the C library gives threads heaps of their
  // own, up to eight a core, each keeping what its threads freed; threads come and go, and what
  // they kept adds up. Set before the first thread starts: the limit is read once.
  mallopt(M_ARENA_MAX, 2);
  // What the program runs on, made once, before any of it is used.
  const platform::Platform& platform = system_platform();
  auto backend = shell::make_default_backend();
  int code = run_app_on(*backend, embedded_page_table(), create_context, assembled_parts(platform));
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Task threads and the update thread may still run: end without tearing static state down
  // under them.
  std::_Exit(code);
}

}  // namespace vellorin
