#pragma once
// The platform the program runs on, as one value: the display, the per-user settings store,
// the known folders, HTTP, the URL opener, and what the session gives (its capabilities).
//
// It is made once at start-up (app/platform.hpp makes the system's; the host's unit tests
// make one of fakes, platform/fake/platform.hpp) and handed to what needs it: the command
// bodies, the start-up, the update check and the overlay's rules for the session. Nothing
// outside app/ reads the environment to learn what it runs on; a second window system is a
// second way of filling this value.
//
// Lifetime and threads: the value and the services it names live for the whole process
// (tasks and the update thread keep using them) and may be used from any thread. A display
// is made for each use, on the thread that uses it (platform/capture.hpp).

#include <functional>
#include <memory>
#include <string_view>

#include "platform/capture.hpp"
#include "platform/http.hpp"
#include "platform/known_folders.hpp"
#include "platform/registry.hpp"
#include "platform/url_opener.hpp"

namespace vellorin::platform {

// What the session gives the program's windows. The defaults are those of an X11 session.
struct Capabilities {
  // The window system lets the mouse through where a window's input shape is empty. Without
  // it a click-through overlay would take every click and pass it to nobody, so the overlay
  // is left off the screen while it lets the mouse through (overlay/session.hpp).
  bool input_shapes = true;
  // Where input shapes are not honoured as they change: the window system takes a window's
  // input shape when the window is mapped, and keeps it until the window is mapped again (a
  // change while it stays on the screen is not applied). There the overlay is mapped again
  // after each change of what it lets through, and stays on the screen with its drawings while
  // it lets the mouse through.
  bool input_shapes_at_map = false;
  // A system-wide shortcut fires whichever window has the keyboard (not only the program's
  // own and its neighbours on the same display server).
  bool system_wide_shortcuts = true;
  // The screen and other programs' windows can be read with their pixels (the lens and
  // screenshots show them).
  bool window_captures = true;
  // Windows can be put on the compositor's layers (above every normal window, placed by the
  // program). Not on X11, where the window manager stacks and places them.
  bool layer_surfaces = false;
  // The session's own compositor puts every window together, so the overlay's transparency
  // does not wait for a compositing manager on the display server (app/compositing.hpp).
  bool session_composites = false;
  // One line for standard error at start: what the session does not give; empty when it
  // gives what the program needs.
  std::string_view limits_notice;
};

struct Platform {
  // A display for the calling thread, made for one use (a command, a capture): it reads the
  // monitors afresh.
  std::function<std::unique_ptr<Display>()> open_display;
  Registry& registry;
  KnownFolders& known_folders;
  Http& http;
  UrlOpener& url_opener;
  Capabilities capabilities;
};

}  // namespace vellorin::platform
