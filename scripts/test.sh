#!/usr/bin/env bash
# Checks the layering of includes and that no file-scope using-directive of ours leaks into the
# files batched after it, that every file compiles alone (as the default build, without batches,
# compiles it), builds everything with warnings as errors and
# runs every test, then again under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the tests labelled "threads" under ThreadSanitizer.
# Each phase's wall and CPU time, and the total, are printed before the list of failures.
# Work that waits for nothing runs beside the test passes at the lowest priority, on the cores
# they leave idle: the includes check from the start, each sanitizer pass's build while the pass
# before it runs its tests (the includes check below those builds). Its phases are listed as
# "(beside)".
# A test that fails in a busy pass runs once more alone, and a real-audio test that fails runs
# once more; if it passes then, the summary says so by name.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}  # parallel jobs; JOBS=n in the environment sets fewer
# Jobs of the background phases: as many, where memory holds both at once (about 1.5 GB per
# compiler run).
JOBS_BESIDE=$(awk -v j="$JOBS" '/^MemAvailable:/ { n = int($2 / 1572864) - j; print (n < 1 ? 1 : (n < j ? n : j)) }' /proc/meminfo)
export CTEST_OUTPUT_ON_FAILURE=1
status=0
failed=()
passed_alone=()
passed_on_retry=()
phases=()
started=$EPOCHREALTIME
times_file=$(mktemp)

times_cpu() {  # file written by `times`: the user + system seconds of the children it lists
  awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } print s }' "$1"
}

cpu_seconds() {  # user + system seconds of every finished child of this shell so far, into $cpu
  times >"$times_file"  # in this shell: a subshell's `times` would not see its parent's children
  cpu=$(times_cpu "$times_file")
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

# Background phases: each runs at the lowest priority in a process group of its own, not as a
# child of this shell (so that its CPU time is not counted in the foreground phase that happens to
# reap it, and so that it can be paused as a whole); bg_wait prints its output and adds its phase
# line. The group stays in this shell's session: where the kernel groups processes by session
# (autogroup, on by default), a session of its own would get as much of the machine as the
# foreground passes, whatever its nice value.
bg_dir=$(mktemp -d)
bg_cpu=0
declare -A bg_pid=() bg_name=() bg_start_time=()
trap '[ -n "${phases_printed:-}" ] || print_phases; bg_each -KILL; rm -rf "$times_file" "$bg_dir"' EXIT
# A run that is stopped still ends its background phases (through the trap above).
trap 'exit 143' TERM
trap 'exit 130' INT

bg_start() {  # key, phase name, command...
  local key=$1
  bg_name[$key]=$2
  shift 2
  bg_start_time[$key]=$EPOCHREALTIME
  (perl -e 'setpgrp(0, 0) or die "setpgrp: $!"; exec @ARGV or die "exec: $!"' \
    bash -c 'out=$1; shift; rc=0; "$@" || rc=$?; times >"$out.times"; echo "$rc $EPOCHREALTIME" >"$out.end"' \
    _ "$bg_dir/$key" nice -n 19 "$@" </dev/null >"$bg_dir/$key.log" 2>&1 &
    echo $! >"$bg_dir/$key.pid")
  bg_pid[$key]=$(cat "$bg_dir/$key.pid")
}

bg_each() {  # signal: sent to every background phase still running
  local key
  for key in "${!bg_pid[@]}"; do kill "$1" -- "-${bg_pid[$key]}" 2>/dev/null || true; done
}

# A process and all its descendants, parents first (ninja starts each command in a process group
# of its own, so the phase's group alone does not hold them).
process_tree() {  # pid
  local child
  echo "$1"
  for child in $(pgrep -P "$1"); do process_tree "$child"; done
}

# A phase waited for is what holds the run up: where the system allows it, its processes run from
# now on at this shell's own priority (on a machine busy with other work, one at the lowest would
# barely move), and the children they start inherit it. Twice, for a child started meanwhile.
bg_hurry() {  # key
  local pid ok=1 pass own
  own=$(nice)
  for pass in 1 2; do
    for pid in $(process_tree "${bg_pid[$1]}"); do
      # One that ended meanwhile is no refusal.
      chrt --other -p 0 "$pid" >/dev/null 2>&1 && renice -n "$own" -p "$pid" >/dev/null 2>&1 ||
        { kill -0 "$pid" 2>/dev/null && ok=0; }
    done
  done
  [ "$ok" = 1 ] || echo "(${bg_name[$1]} keeps its low priority where this user may not raise it)"
}

bg_wait() {  # key: waits for the phase, prints its output and its line; returns its status
  local key=$1 rc=1 end=$EPOCHREALTIME cpu=0
  [ -f "$bg_dir/$key.end" ] || bg_hurry "$key"
  # Not a child of this shell: its end is the file it writes.
  while [ ! -f "$bg_dir/$key.end" ] && kill -0 "${bg_pid[$key]}" 2>/dev/null; do sleep 1; done
  unset "bg_pid[$key]"
  [ -f "$bg_dir/$key.end" ] && read -r rc end <"$bg_dir/$key.end"
  [ -f "$bg_dir/$key.times" ] && cpu=$(times_cpu "$bg_dir/$key.times")
  bg_cpu=$(awk -v a="$bg_cpu" -v b="$cpu" 'BEGIN { print a + b }')
  cat "$bg_dir/$key.log"
  phases+=("$(awk -v n="${bg_name[$key]} (beside)" -v a="${bg_start_time[$key]}" -v b="$end" -v c="$cpu" \
    'BEGIN { printf "%-34s %8.0f s %9.0f s", n, b - a, c }')")
  echo "--- ${phases[-1]}"
  return "$rc"
}

print_phases() {
  local cpu
  phases_printed=1
  cpu_seconds
  echo "=== phase times (wall, CPU time of its commands)"
  for p in "${phases[@]}"; do echo "  $p"; done
  awk -v a="$started" -v b="$EPOCHREALTIME" -v c="$cpu" -v d="$bg_cpu" \
    'BEGIN { printf "  %-34s %8.0f s %9.0f s\n", "total", b - a, c + d }'
}

# A run writes about 16 GB (the sanitizer build most of it); short of space, builds and tests that
# write files fail in ways that do not say why, so the free space is said at the start and the end.
free_space() {  # the space free on the build's file system, in GB
  df -Pk . | awk 'NR == 2 { printf "%.1f", $4 / 1048576 }'
}
space=$(free_space)
echo "=== ${space} GB free on the build's file system"
awk -v f="$space" 'BEGIN { exit !(f < 20) }' && echo "=== less than the 20 GB a run may need: it may fail for want of space"

phase "install" ./scripts/install-deps.sh --test
phase "layering check" ./scripts/check-layering.sh
phase "file-scope check" ./scripts/check-file-scope.sh

# The passes below compile in batches, where a file may use what an earlier one included; the
# includes check compiles each file alone, and each target's sources as one unit (so that a
# file-scope name defined twice in a target fails whichever batches the two files fall into),
# beside them. Nothing waits for it until the end, so it
# runs only on cores that nothing else wants (SCHED_IDLE), below the sanitizer builds beside, which
# the next test pass waits for.
# The passes compile the first file of each batch alone already (the sanitizer pass's batches
# shifted against the main pass's), so it checks only the others (--batched); compiled with a
# precompiled header (VELTRO_TEST_PCH=1), no file is alone.
idle=()
chrt --idle 0 true 2>/dev/null && idle=(chrt --idle 0)
batched=(--batched)
[ "${VELTRO_TEST_PCH:-0}" = 1 ] && batched=()
bg_start includes "includes check" "${idle[@]}" env JOBS="$JOBS_BESIDE" ./scripts/check-includes.sh "${batched[@]}" build/includes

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
  bg_each -STOP  # alone: the background phases wait meanwhile
  if ! phase "${name}: ${what}" ctest --test-dir "$dir" --timeout 600 --rerun-failed; then
    status=1
    mapfile -t again < <(failed_tests "$name" "$dir")
    failed+=("${again[@]}")
  fi
  bg_each -CONT
  for t in "${first[@]}"; do
    [[ " ${again[*]} " == *" $t "* ]] || passed_then+=("$t")
  done
}

configure() {  # name, build dir, cmake args...
  local name=$1 dir=$2
  shift 2
  phase "${name}: configure" quietly cmake -S . -B "$dir" -G Ninja -DVELTRO_WERROR=ON "$@"
}

# A pass's build in the foreground, at full priority.
build() {  # name, build dir, target
  echo "=== $1: build ($2)"
  phase "$1: build" cmake --build "$2" -j "$JOBS" --target "$3"
}

# A pass's build beside the tests of the pass before it; returns when it has finished.
build_beside() {  # key of a bg_start, name
  echo "=== $2: build (beside the tests before it)"
  bg_wait "$1"
}

# The tools' tests (scripts and checks of the source tree) do not depend on the build: the main
# pass runs them, the sanitizer passes leave them out.
test_suite() {  # name, build dir, ctest args... (none: every test, the real-audio ones alone)
  local name=$1 dir=$2 skip=realaudio
  shift 2
  echo "=== ${name}: tests"
  if [ $# -gt 0 ]; then
    run_tests "$name" "$dir" "$@"
    return
  fi
  [ "$name" = main ] || skip="realaudio|tools"
  run_tests "$name" "$dir" -LE "$skip"
  # Real-audio tests measure timing on a live audio server: run them alone, one at a time.
  # The machine itself can miss real-time deadlines now and then, so a real-audio test
  # that fails runs once more; the output of the failed run stays in the log, and the
  # summary names every test that passed only then.
  # The bounded fuzz run takes a core of its own beside them: they mostly wait on the server.
  if [ "$name" = main ]; then
    bg_start fuzz "fuzz" ./scripts/fuzz.sh
    bg_hurry fuzz
  fi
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
# Sixteen test cases run in one process (a test of ctest's; the real-audio ones one to a process):
# under the sanitizers a process start costs about as much as a case.
common=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DVELTRO_TEST_OPTIMIZATION=-Og
  -DVELTRO_TEST_CASES_PER_PROCESS=16)
if [ "${VELTRO_TEST_PCH:-0}" = 1 ]; then
  common+=(-DVELTRO_UNITY_BUILD=OFF -DVELTRO_PCH=ON)
else
  common+=(-DVELTRO_UNITY_BUILD=ON -DVELTRO_PCH=OFF)
fi
# Debug keeps assertions on; -O1 keeps the sanitized run fast. Its batches are shifted, so that it
# compiles other files alone than the main pass does, and the includes check needs to do fewer.
asan=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1"
  -DVELTRO_SANITIZE=ON -DVELTRO_BUILD_BENCH=OFF -DVELTRO_BATCH_SHIFTED=ON "${common[@]}")
tsan=("${relwithdebinfo[@]}" -DVELTRO_TSAN=ON -DVELTRO_BUILD_BENCH=OFF "${common[@]}")

configure "main" build/ci "${relwithdebinfo[@]}" "${common[@]}"
build "main" build/ci all
configure "asan+ubsan" build/asan "${asan[@]}"
bg_start asan "asan+ubsan: build" cmake --build build/asan -j "$JOBS_BESIDE" --target all
test_suite "main" build/ci
build_beside asan "asan+ubsan"
configure "tsan" build/tsan "${tsan[@]}"
bg_start tsan "tsan: build" cmake --build build/tsan -j "$JOBS_BESIDE" --target veltro_threads_tests
test_suite "asan+ubsan" build/asan
build_beside tsan "tsan"
test_suite "tsan" build/tsan -L threads

echo "=== fuzz: request reader (bounded run, beside the real-audio tests)"
bg_wait fuzz || { status=1; failed+=("fuzz: request reader"); }

echo "=== includes check (beside the passes)"
bg_wait includes || { status=1; failed+=("includes check: a file does not compile alone (see above)"); }

print_phases
echo "  $(free_space) GB free on the build's file system at the end"
for t in "${passed_alone[@]}"; do echo "  failed with the others, passed alone: $t"; done
for t in "${passed_on_retry[@]}"; do echo "  failed, passed on retry: $t"; done
if [ $status -ne 0 ]; then
  echo "=== SOME TESTS FAILED"
  for f in "${failed[@]}"; do echo "  failed: $f"; done
else echo "=== ALL TEST SUITES PASSED"; fi
exit $status
