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
  "$b" --benchmark_counters_tabular=true
done
