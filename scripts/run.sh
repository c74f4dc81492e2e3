#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELTRO_BUILD_BENCH=OFF -DVELTRO_WERROR=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target veltro-dsp
exec ./build/release/src/App/veltro-dsp "$@"
