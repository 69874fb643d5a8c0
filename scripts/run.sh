#!/usr/bin/env bash
# Builds and runs the program. Installs only what running needs and builds only the program
# and its page extension, none of the tests; a tree that is built already is not configured
# again (the build itself configures again when a CMakeLists.txt changed). Without a display it
# starts a virtual X server with a window manager and a compositing manager first, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh --run

# What this script builds (tests/build/run_targets.py checks that no test program is among them
# or what they need).
program_targets=(vellorin vellorin_page_extension)

if [ ! -f build/CMakeCache.txt ]; then
  # A new tree, without the tests (`cmake --preset default`, as scripts/test.sh runs it, turns
  # them on).
  scripts/configure.sh -DVELLORIN_TESTS=OFF
elif [ ! -f build/build.ninja ] && [ ! -f build/Makefile ]; then
  # A configure that did not finish: again, with the settings it has.
  cmake -S . -B build >/dev/null
fi
cmake --build build -j"$(nproc)" --target "${program_targets[@]}"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # The server takes the first free display and names it once it takes connections.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 & pids+=($!)
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  n=$(tr -dc 0-9 <"$display_file")
  rm -f "$display_file"
  if [ -z "$n" ]; then echo "run: the virtual X server did not start" >&2; exit 1; fi
  export DISPLAY=":$n"
  echo "run: no display; started a virtual X server on $DISPLAY (1920x1080) with openbox and xcompmgr"
  openbox >/dev/null 2>&1 & pids+=($!)
  xcompmgr >/dev/null 2>&1 & pids+=($!)
  # The program shows its overlay only once a compositing manager runs: it starts when
  # xcompmgr has taken the screen's compositing-manager selection.
  if ! /usr/bin/python3 - <<'PY'
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
display = x.XOpenDisplay(None)
if not display:
    sys.exit(1)
selection = x.XInternAtom(display, b"_NET_WM_CM_S0", 0)
deadline = time.monotonic() + 10
while not x.XGetSelectionOwner(display, selection):
    if time.monotonic() > deadline:
        sys.exit(1)
    time.sleep(0.05)
PY
  then
    echo "run: xcompmgr did not take the screen within 10 s; starting the program all the same" >&2
  fi
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- build/vellorin "$@"
else
  build/vellorin "$@"
fi
