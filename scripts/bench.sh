#!/usr/bin/env bash
# Builds the program and the benchmarks' own programs, then prints every figure of the real
# program beside its baseline from the same run (bench/run.py; its options pass through, e.g.
# --runs 3 or --only start,bridge). Not part of the test run.
#
#   scripts/bench.sh --memory [--minutes 60]   # the memory over long use instead (bench/memory/run.py,
#                                              # an hour by default; its options pass through)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
# The project's own Node.js first, where scripts/bootstrap.sh installed one (the overlay's
# benchmarks run under node).
export PATH="$PWD/.tools/node/node_modules/.bin:$PATH"
scripts/configure.sh
if [[ "${1:-}" == "--memory" ]]; then
  shift
  cmake --build --preset default -j"$(nproc)" --target vellorin vellorin_page_extension
  VELLORIN_EXE="${VELLORIN_EXE:-$PWD/build/vellorin}" exec /usr/bin/python3 bench/memory/run.py "$@"
fi
cmake --build --preset default -j"$(nproc)" --target bench
exec /usr/bin/python3 bench/run.py --build build "$@"
