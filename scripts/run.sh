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
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  export DISPLAY=":$n"
  echo "run: no display; starting a virtual X server on $DISPLAY (1920x1080) with openbox and xcompmgr"
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp & pids+=($!)
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 & pids+=($!)
  xcompmgr >/dev/null 2>&1 & pids+=($!)
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- build/vellorin "$@"
else
  build/vellorin "$@"
fi
