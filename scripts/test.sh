#!/usr/bin/env bash
# Builds everything and runs every test: host unit tests (also under AddressSanitizer and
# UBSan), the pages' unit and browser tests, and the end-to-end tests of the real program
# under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh

jobs=$(nproc)
status=0
ctest --preset default -j"$jobs" --output-on-failure || status=1

cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs" --target all_unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan -j"$jobs" --output-on-failure || status=1

exit $status
