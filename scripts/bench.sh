#!/usr/bin/env bash
# Builds and runs every benchmark in bench/ (optimised build).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELTRO_WERROR=OFF >/dev/null
cmake --build build/bench -j "$(nproc)"
for b in build/bench/bench/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -gt 0 ] && [[ "$b" != *"$1"* ]]; then continue; fi
  echo "=== $b"
  if [[ "$b" == *realaudio* ]]; then
    # Real-audio benchmarks run on a private headless session of their own.
    session=$(./scripts/pipewire-session.sh)
    dir=${session##*VELTRO_PW_SESSION=}
    status=0
    (eval "$session" && "$b") || status=$?
    ./scripts/pipewire-session.sh stop "$dir"
    [ "$status" -eq 0 ] || exit "$status"
    continue
  fi
  "$b" --benchmark_counters_tabular=true
done
