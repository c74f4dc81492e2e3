#!/usr/bin/env bash
# Builds the Debian package in Release, in the start command's build folder:
# build/release/veltro-dsp_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
dir=build/release
# Debian's hardening: stack protector, fortified calls, read-only relocations bound at load.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELTRO_BUILD_BENCH=OFF -DVELTRO_WERROR=OFF \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$dir" -j "${VELTRO_BUILD_JOBS:-$(nproc)}"
(cd "$dir" && cpack -G DEB)
ls "$dir"/veltro-dsp_*.deb
