#!/usr/bin/env bash
# Builds and runs the program. Without a display it starts a virtual X server with a window
# manager and a compositing manager first, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh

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
