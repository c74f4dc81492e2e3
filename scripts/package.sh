#!/usr/bin/env bash
# Builds the Debian package in Release, in the start command's build folder:
# build/release/veltro-dsp_<version>_<arch>.deb.
# The same source gives the same package, byte for byte: every time stamp in it is the last
# commit's (SOURCE_DATE_EPOCH, which a caller may set instead), the compressed documents carry
# none, and build paths are mapped out of the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
dir=build/release
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "$0: not a git checkout: set SOURCE_DATE_EPOCH to the release's time" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
# Debian's hardening: stack protector, fortified calls, read-only relocations bound at load.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELTRO_BUILD_BENCH=OFF -DVELTRO_WERROR=OFF \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$dir" -j "${VELTRO_BUILD_JOBS:-$(nproc)}"
# CPack installs into its staging folder and writes the list of what it installed, as /usr paths,
# over the build folder's install_manifest.txt: the list of a `cmake --install` into ~/.local,
# which the README's removal reads, is put back (or none is left).
manifest=$dir/install_manifest.txt
kept=$(mktemp)
had_manifest=0
[ -f "$manifest" ] && cp -p "$manifest" "$kept" && had_manifest=1
restore_manifest() {
  if [ "$had_manifest" -eq 1 ]; then mv -f "$kept" "$manifest"; else rm -f "$manifest" "$kept"; fi
}
trap restore_manifest EXIT
(cd "$dir" && cpack -G DEB)
ls "$dir"/veltro-dsp_*.deb
