#!/usr/bin/env bash
# Configures build/ with the default preset; options pass through to cmake. A new tree is made
# for Ninja (unless CMAKE_GENERATOR names another generator): it finds a built tree up to date
# in a fraction of a second, where Make takes seconds. A tree that exists keeps its generator.
set -euo pipefail
cd "$(dirname "$0")/.."
generator=()
if [ ! -f build/CMakeCache.txt ] && [ -z "${CMAKE_GENERATOR:-}" ]; then generator=(-G Ninja); fi
cmake --preset default "${generator[@]}" "$@" >/dev/null
