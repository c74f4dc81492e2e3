#!/usr/bin/env bash
# Checks that every file includes what it uses, as the default build (no batches) needs: every
# source file of every target is compiled on its own, and every header of the program's libraries
# as the only include of a file of its own, with the targets' flags and warnings as errors. Nothing
# is linked or optimised; the compiler cache and the build folder's own records make a second run
# recompile only what changed.
#   check-includes.sh [build folder]   (default build/includes)
# Prints the compiler's errors and exits non-zero when a file does not compile alone.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/includes}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$dir" -G Ninja -DVELTRO_WERROR=ON -DVELTRO_UNITY_BUILD=OFF -DVELTRO_HEADER_CHECK=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 >/dev/null
# Every object file, and the generated files they wait for; no library or program.
mapfile -t objects < <(ninja -C "$dir" -t targets all | awk -F': ' '$1 ~ /\.o$/ { print $1 }')
[ ${#objects[@]} -gt 0 ] || { echo "$0: no object files in $dir" >&2; exit 1; }
echo "compiling ${#objects[@]} files alone"
ninja -C "$dir" -j "$jobs" -k 0 "${objects[@]}" >"$dir/check-includes.log" 2>&1 || {
  # The failed commands' output only, not the progress lines.
  grep -v '^\[[0-9]*/[0-9]*\] ' "$dir/check-includes.log" >&2
  echo "FAILED: some files do not compile alone: each must include what it uses" >&2
  exit 1
}
echo "every file compiles alone"
