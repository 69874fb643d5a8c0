#!/usr/bin/env bash
# Configures and builds everything (pages and tests included) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/configure.sh
cmake --build --preset default -j"$(nproc)"
