#!/usr/bin/env bash
# Builds the request reader fuzzer with clang in its own build folder and runs
# it for a bounded time (FUZZ_SECONDS, default 30) from the checked-in seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
dir=build/fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVELTRO_FUZZ=ON -DVELTRO_BUILD_BENCH=OFF -DVELTRO_WERROR=ON >/dev/null
cmake --build "$dir" --target fuzz_request_reader
corpus=$(mktemp -d)
mkdir -p "$corpus/seeds"
trap 'rm -rf "$corpus"' EXIT
cp tests/Network/Http/fuzz/seeds/* "$corpus/seeds"/
status=0
"$dir"/tests/Network/Http/fuzz/fuzz_request_reader -max_total_time="$seconds" -max_len=8192 \
  -print_final_stats=1 "$corpus/seeds" >"$corpus/fuzz.log" 2>&1 || status=$?
grep -E "^(stat::|Done|==|SUMMARY)" "$corpus/fuzz.log" || true
if [ $status -ne 0 ]; then tail -40 "$corpus/fuzz.log"; echo "=== FUZZER FOUND A FAULT"; fi
exit $status
