#!/usr/bin/env bash
# Builds the benchmarks in bench/ and runs them.
#   scripts/bench.sh [name]    every benchmark whose program name contains `name` (all without one)
#   scripts/bench.sh summary   the quick benchmarks, then one table of their headline figures
#                              (with DISPLAY naming an X server, the live windows are driven there too)
# They are built as Release (build/bench); VELTRO_BENCH_BUILD_TYPE=Debug|RelWithDebInfo|Release
# chooses another build type, built in a folder of its own; VELTRO_BENCH_DIR=<build folder> runs
# those of a build folder that has them (brought up to date there); VELTRO_BENCH_JOBS caps the jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test

type=${VELTRO_BENCH_BUILD_TYPE:-Release}
dir=build/bench
[ "$type" = Release ] || dir=build/bench-$(echo "$type" | tr '[:upper:]' '[:lower:]')
if [ -n "${VELTRO_BENCH_DIR:-}" ]; then
  # A build folder that holds the benchmarks already (each program prints what it was built as).
  dir=$VELTRO_BENCH_DIR
  echo "=== benchmarks as built in ${dir}"
else
  echo "=== benchmarks built as ${type} in ${dir} (VELTRO_BENCH_BUILD_TYPE chooses another build type)"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DBUILD_TESTING=OFF -DVELTRO_WERROR=OFF >/dev/null
fi
cmake --build "$dir" -j "${VELTRO_BENCH_JOBS:-$(nproc)}" --target veltro_benchmarks

# The benchmarks that finish in seconds, with their headline figures; each prints its figures as
# "summary|what|ours|peer or bound|ratio|aim: verdict|build" lines, gathered here into one table.
QUICK=(fir_convolver_bench dsp_process_bench latency_lock_bench read_documents_bench measurement_bench control_api_bench
  console_meter_ui_bench spectrum_view_ui_bench console_spectrum_ui_bench views_paint_ui_bench)
# The windows as users meet them (on the X server named by DISPLAY too, when there is one) and resizing.
LIVE=(views_live_ui_bench views_resize_ui_bench)
# The program itself with its windows: idle beside its tray, and memory over 10,000 processing stops
# and starts (about ten minutes); both want an X server (DISPLAY) for the tray.
PROGRAM=(idle_windows_bench stop_start_memory_bench)
if [ "${1:-}" = summary ]; then
  rows=$(mktemp) out=$(mktemp) status=0
  trap 'rm -f "$rows" "$out"' EXIT
  build="" started=$(uptime | sed 's/.*load average: //')
  for name in "${QUICK[@]}" "${LIVE[@]}" "${PROGRAM[@]}"; do
    b="$dir/bench/bench_$name"
    echo "=== $b"
    # Google Benchmark's own flags are for its programs; the API benchmark drives its own load.
    args=(--benchmark_min_time=0.2)
    [ "$name" = control_api_bench ] && args=(--quick)
    [ "$name" = views_live_ui_bench ] && args=(2)  # seconds per case
    before=$(cut -d' ' -f1 /proc/loadavg)
    why="printed no rows"
    "$b" "${args[@]}" 2>&1 | tee "$out" || { status=1; why=failed; echo "=== $name FAILED"; }
    # A program that failed or gave no figures stands in the table as a row of its own, not judged.
    if [ "$why" = failed ] || ! grep -q '^summary|' "$out"; then
      echo "summary|$name: no figures|-|-|-|its aims: not judged (the program $why)|-" >>"$out"
    fi
    # Each row carries the load (uptime's 1-minute average) as its program started and ended, and the cores.
    grep '^summary|' "$out" | sed "s/\$/|$before-$(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores/" >>"$rows" || true
    [ -n "$build" ] || build=$(grep -m1 '^build ' "$out" || true)
  done
  echo
  echo "=== summary (load average at start ${started}, at end $(uptime | sed 's/.*load average: //'), $(nproc) cores)"
  echo "=== ${build:-build unknown}"
  { echo "figure|ours|peer or bound|ratio|aim: verdict|build|load at its start-end"; sed 's/^summary|//' "$rows"; } | awk -F'|' '
    { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
    END { for (r = 1; r <= NR; r++) { line = "";
            for (i = 1; i <= 7; i++) if (i != 6) line = line sprintf("%-" width[i] "s  ", cell[r, i]);
            sub(/ +$/, "", line); print line }
          # Every row is counted: met, over, or not judged (any row whose aim has no verdict).
          over = 0; met = 0
          for (r = 2; r <= NR; r++) if (cell[r, 5] ~ /: OVER$/) over++; else if (cell[r, 5] ~ /: met$/) met++
          printf "=== %d rows: %d met, %d over their aim, %d not judged\n", NR - 1, met, over, NR - 1 - met - over }'
  exit $status
fi

for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -gt 0 ] && [[ "$b" != *"$1"* ]]; then continue; fi
  echo "=== $b"
  if [[ "$b" == *realaudio* ]]; then
    # Real-audio benchmarks run on a private headless session of their own.
    session=$(./scripts/pipewire-session.sh)
    sdir=${session##*VELTRO_PW_SESSION=}
    status=0
    (eval "$session" && "$b") || status=$?
    ./scripts/pipewire-session.sh stop "$sdir"
    [ "$status" -eq 0 ] || exit "$status"
    continue
  fi
  "$b" --benchmark_counters_tabular=true
done
