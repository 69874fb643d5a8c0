#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang 19 with AddressSanitizer and UBSan) and
# runs each for the given number of seconds (default 60):
#   scripts/fuzz.sh [seconds] [target...]      targets: pages json commands accelerator
# Each starts from its kept seeds (tests/fuzz/corpus/<target>) and dictionary; what it finds
# new goes to build-fuzz/corpus/<target>, a crashing input to build-fuzz/crashes/<target>/.
# Prints one line per target with its runs; fails when any target found a crash (or an input
# that takes over 10 s).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then targets=(pages json commands accelerator); fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${FUZZ_BUILD_JOBS:-$(nproc)}" --target fuzz_targets >/dev/null

status=0
for t in "${targets[@]}"; do
  exe=build-fuzz/fuzz/fuzz_$t
  if [ ! -x "$exe" ]; then
    echo "fuzz: no target $t" >&2
    status=1
    continue
  fi
  work=build-fuzz/corpus/$t
  crashes=build-fuzz/crashes/$t
  mkdir -p "$work" "$crashes"
  log=build-fuzz/fuzz-$t.log
  set +e
  "$exe" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -dict="tests/fuzz/$t.dict" \
    -artifact_prefix="$crashes/" "$work" "tests/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$rc" -ne 0 ]; then
    echo "fuzz $t: FAILED after ${runs:-?} runs (exit $rc); input in $crashes/, output in $log"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|broken:)" "$log" | head -5 || true
    status=1
  else
    echo "fuzz $t: ${runs:-?} runs in ${seconds} s, nothing found (corpus: $(ls "$work" | wc -l) inputs)"
  fi
done
exit $status
