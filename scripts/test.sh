#!/usr/bin/env bash
# Checks the layering of includes and that no file-scope using-directive of ours leaks into the
# files batched after it, that every file compiles alone (as the default build, without batches,
# compiles it), builds everything with warnings as errors and
# runs every test, then again under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the tests labelled "threads" under ThreadSanitizer.
# Each phase's wall and CPU time, and the total, are printed before the list of failures.
# A test that fails in a busy pass runs once more alone, and a real-audio test that fails runs
# once more; if it passes then, the summary says so by name.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}  # parallel jobs; JOBS=n in the environment sets fewer
export CTEST_OUTPUT_ON_FAILURE=1
status=0
failed=()
passed_alone=()
passed_on_retry=()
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
phase "file-scope check" ./scripts/check-file-scope.sh
# The passes below compile in batches, where a file may use what an earlier one included.
phase "includes check" ./scripts/check-includes.sh build/includes ||
  { status=1; failed+=("includes check: a file does not compile alone (see above)"); }

failed_tests() {  # suite name, build dir: the tests the last ctest run of that dir failed, one per line
  local log="$2/Testing/Temporary/LastTestsFailed.log"
  if [ -f "$log" ]; then
    while IFS= read -r line; do echo "$1: ${line#*:}"; done <"$log"
  else
    echo "$1: (no test list)"
  fi
}

# Runs a ctest pass. The tests that fail while the whole machine is busy with the pass run
# once more, alone and one at a time: a test that then passes is listed as such in the
# summary (its failed output stays in the log) and does not fail the suite.
run_tests() {  # suite name, build dir, ctest args...
  local name=$1 dir=$2
  shift 2
  phase "${name}: tests" ctest --test-dir "$dir" -j "$JOBS" --timeout 600 "$@" && return 0
  rerun_failed "$name" "$dir" "failed tests alone" passed_alone
}

# Runs the tests that the last ctest pass of a build dir failed once more, one at a time. Those
# that fail again fail the suite; those that pass go by name into the array named last.
rerun_failed() {  # suite name, build dir, phase name, name of the array of tests that passed then
  local name=$1 dir=$2 what=$3 first again=() t
  local -n passed_then=$4
  mapfile -t first < <(failed_tests "$name" "$dir")
  echo "=== ${name}: the ${#first[@]} failed test(s) once more, alone"
  if ! phase "${name}: ${what}" ctest --test-dir "$dir" --timeout 600 --rerun-failed; then
    status=1
    mapfile -t again < <(failed_tests "$name" "$dir")
    failed+=("${again[@]}")
  fi
  for t in "${first[@]}"; do
    [[ " ${again[*]} " == *" $t "* ]] || passed_then+=("$t")
  done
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
    run_tests "$name" "$dir" "${ctest_args[@]}"
    return
  fi
  run_tests "$name" "$dir" -LE realaudio
  # Real-audio tests measure timing on a live audio server: run them alone, one at a time.
  # The machine itself can miss real-time deadlines now and then, so a real-audio test
  # that fails runs once more; the output of the failed run stays in the log, and the
  # summary names every test that passed only then.
  echo "=== ${name}: real-audio tests"
  phase "${name}: real-audio tests" ctest --test-dir "$dir" --timeout 600 -L realaudio && return 0
  rerun_failed "$name real-audio" "$dir" "real-audio retry" passed_on_retry
}

# Line tables only (-g1): stack traces keep their files and lines, and the compiler and linker
# handle a third less. lld links faster than the default linker. Each target's sources are
# compiled in batches, so that headers are parsed once per batch rather than once per file.
relwithdebinfo=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# The test programs' own sources (set-up and checks) at -Og: it compiles about as fast as -O0
# (a third less than -O1 under the sanitizers) and runs their loops near -O1's speed; the
# libraries they test keep the pass's optimisation.
# VELTRO_TEST_PCH=1 compiles file by file with a precompiled header per target instead (to time the two).
common=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DVELTRO_TEST_OPTIMIZATION=-Og)
if [ "${VELTRO_TEST_PCH:-0}" = 1 ]; then
  common+=(-DVELTRO_UNITY_BUILD=OFF -DVELTRO_PCH=ON)
  main_extra=()
else
  common+=(-DVELTRO_UNITY_BUILD=ON -DVELTRO_PCH=OFF)
  # The main pass also checks each target's sources as one unit, so a file-scope name defined twice
  # in a target fails here whichever batches the two files fall into.
  main_extra=(-DVELTRO_UNITY_CHECK=ON)
fi
run_suite "main" build/ci all -- "${relwithdebinfo[@]}" "${common[@]}" "${main_extra[@]}"
# Debug keeps assertions on; -O1 keeps the sanitized run fast.
run_suite "asan+ubsan" build/asan all -- -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DVELTRO_SANITIZE=ON -DVELTRO_BUILD_BENCH=OFF "${common[@]}"
run_suite "tsan" build/tsan veltro_threads_tests -L threads -- "${relwithdebinfo[@]}" -DVELTRO_TSAN=ON \
  -DVELTRO_BUILD_BENCH=OFF "${common[@]}"

echo "=== fuzz: request reader (bounded run)"
phase "fuzz" ./scripts/fuzz.sh || { status=1; failed+=("fuzz: request reader"); }

print_phases
for t in "${passed_alone[@]}"; do echo "  failed with the others, passed alone: $t"; done
for t in "${passed_on_retry[@]}"; do echo "  failed, passed on retry: $t"; done
if [ $status -ne 0 ]; then
  echo "=== SOME TESTS FAILED"
  for f in "${failed[@]}"; do echo "  failed: $f"; done
else echo "=== ALL TEST SUITES PASSED"; fi
exit $status
