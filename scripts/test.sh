#!/usr/bin/env bash
# Builds everything and runs every test: host unit tests (also under AddressSanitizer and
# UBSan), the pages' unit and browser tests, the end-to-end tests of the real program under a
# virtual X server (a few of them also against the program built with the sanitizers), and a
# short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh

jobs=$(nproc)
status=0
ctest --preset default -j"$jobs" --output-on-failure || status=1

cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs" --target all_unit_tests vellorin
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan -j"$jobs" --output-on-failure || status=1
# The real program built with the sanitizers (with the pages of the build above) under the
# desktop tests of its start-up, bridge, faults and captures; a sanitizer's report aborts it.
ctest --preset asan-desktop -j"$jobs" || status=1

# The libFuzzer targets, 20 s each: a crash fails the run.
scripts/fuzz.sh 20 || status=1

exit $status
