#!/usr/bin/env bash
# Checks the layering of includes, builds everything with warnings as errors and
# runs every test, then again under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the tests labelled "threads" under ThreadSanitizer.
# Each phase's wall and CPU time, and the total, are printed before the list of failures.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
status=0
failed=()
phases=()
started=$EPOCHREALTIME
times_file=$(mktemp)

cpu_seconds() {  # user + system seconds of every finished child of this shell so far, into $cpu
  times >"$times_file"  # in this shell: a subshell's `times` would not see its parent's children
  cpu=$(awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } print s }' \
    "$times_file")
}

phase() {  # name, command...: runs the command as one timed phase and returns its status
  local name=$1 start=$EPOCHREALTIME cpu before rc=0
  shift
  cpu_seconds; before=$cpu
  "$@" || rc=$?
  cpu_seconds
  phases+=("$(awk -v n="$name" -v a="$start" -v b="$EPOCHREALTIME" -v c="$before" -v d="$cpu" \
    'BEGIN { printf "%-34s %8.0f s %9.0f s", n, b - a, d - c }')")
  echo "--- ${phases[-1]}"
  return $rc
}

quietly() { "$@" >/dev/null; }

print_phases() {
  local cpu
  phases_printed=1
  cpu_seconds
  echo "=== phase times (wall, CPU time of its commands)"
  for p in "${phases[@]}"; do echo "  $p"; done
  awk -v a="$started" -v b="$EPOCHREALTIME" -v c="$cpu" 'BEGIN { printf "  %-34s %8.0f s %9.0f s\n", "total", b - a, c }'
}
trap '[ -n "${phases_printed:-}" ] || print_phases; rm -f "$times_file"' EXIT

phase "install" ./scripts/install-deps.sh --test
phase "layering check" ./scripts/check-layering.sh

note_failures() {  # suite name, build dir: remembers which tests failed for the summary
  local log="$2/Testing/Temporary/LastTestsFailed.log"
  if [ -f "$log" ]; then
    while IFS= read -r line; do failed+=("$1: ${line#*:}"); done <"$log"
  else
    failed+=("$1: (no test list)")
  fi
}

run_suite() {  # name, build dir, build target ("all" for everything), ctest args..., -- cmake args...
  local name=$1 dir=$2 target=$3; shift 3
  local ctest_args=() cmake_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  cmake_args=("$@")
  echo "=== ${name}: configure and build (${dir})"
  phase "${name}: configure" quietly cmake -S . -B "$dir" -G Ninja -DVELTRO_WERROR=ON "${cmake_args[@]}"
  phase "${name}: build" cmake --build "$dir" -j "$JOBS" --target "$target"
  echo "=== ${name}: tests"
  if [ ${#ctest_args[@]} -gt 0 ]; then
    phase "${name}: tests" ctest --test-dir "$dir" -j "$JOBS" --timeout 600 "${ctest_args[@]}" ||
      { status=1; note_failures "$name" "$dir"; }
    return
  fi
  phase "${name}: tests" ctest --test-dir "$dir" -j "$JOBS" --timeout 600 -LE realaudio ||
    { status=1; note_failures "$name" "$dir"; }
  # Real-audio tests measure timing on a live audio server: run them alone, one at a time.
  # The machine itself can miss real-time deadlines now and then, so a real-audio test
  # that fails runs once more; the output of the failed run stays in the log.
  echo "=== ${name}: real-audio tests"
  phase "${name}: real-audio tests" ctest --test-dir "$dir" --timeout 600 -L realaudio --repeat until-pass:2 ||
    { status=1; note_failures "$name real-audio" "$dir"; }
}

run_suite "main" build/ci all -- -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Debug keeps assertions on; -O1 keeps the sanitized run fast.
run_suite "asan+ubsan" build/asan all -- -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DVELTRO_SANITIZE=ON -DVELTRO_BUILD_BENCH=OFF
run_suite "tsan" build/tsan veltro_threads_tests -L threads -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRO_TSAN=ON \
  -DVELTRO_BUILD_BENCH=OFF

echo "=== fuzz: request reader (bounded run)"
phase "fuzz" ./scripts/fuzz.sh || { status=1; failed+=("fuzz: request reader"); }

print_phases
if [ $status -ne 0 ]; then
  echo "=== SOME TESTS FAILED"
  for f in "${failed[@]}"; do echo "  failed: $f"; done
else echo "=== ALL TEST SUITES PASSED"; fi
exit $status
