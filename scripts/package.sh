#!/usr/bin/env bash
# Builds the Debian package in Release, in the start command's build folder:
# build/release/veltro-dsp_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
dir=build/release
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELTRO_BUILD_BENCH=OFF -DVELTRO_WERROR=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"
(cd "$dir" && cpack -G DEB)
ls "$dir"/veltro-dsp_*.deb
