#!/usr/bin/env bash
# Photographs every screen of the program into PNG files, without audio and without a person at the
# controls: builds the program as the start command does, runs it on the offscreen platform in review
# mode (simulated devices, the demonstration profile, a private home) and waits for its notes file.
#   operator-preview.sh [OUTPUT_FOLDER]      default: build/operator-preview
# The build folder and the build's parallel jobs can be chosen with VELTRO_BUILD_DIR (default
# build/release) and VELTRO_BUILD_JOBS (default: every core). Exits non-zero when the run wrote
# ERROR.txt or did not finish within 120 s.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/operator-preview}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
build_dir="${VELTRO_BUILD_DIR:-build/release}"
case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac
jobs="${VELTRO_BUILD_JOBS:-$(nproc)}"
limit=120

cd "$root"
./scripts/install-deps.sh
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELTRO_BUILD_BENCH=OFF \
    -DVELTRO_WERROR=OFF >/dev/null
fi
cmake --build "$build_dir" -j "$jobs" --target veltro-dsp
program="$build_dir/src/App/veltro-dsp"
profile="$build_dir/src/App/resources/review/Ravore Davo v2.json"

# A private home: the profile store holds the demonstration profile, and a runtime folder of its own
# keeps a running instance's lock out of the way.
scratch="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data/Veltro DSP/Profiles" "$scratch/cache" "$scratch/state"
mkdir -m 700 "$scratch/runtime"
cp "$profile" "$scratch/data/Veltro DSP/Profiles/"

# Only files this run writes count: the notes or error file of an earlier run stay, but are older.
started="$scratch/started"
touch "$started"
env -u DBUS_SESSION_BUS_ADDRESS -u VELTRO_OPERATOR_SKIP_CAPTURE \
  HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime" \
  QT_QPA_PLATFORM=offscreen VELTRO_AUDIO_BACKEND=simulated VELTRO_OPERATOR_PREVIEW_DIR="$out" \
  "$program" >"$scratch/program.log" 2>&1 &
pid=$!

written() { [ -f "$out/$1" ] && [ "$out/$1" -nt "$started" ]; }
result=timeout
for _ in $(seq 1 $((limit * 2))); do
  if written ERROR.txt; then result=error; break; fi
  if written SCREENSHOTS.txt; then result=done; break; fi
  if ! kill -0 "$pid" 2>/dev/null; then result=ended; break; fi
  sleep 0.5
done

if kill -0 "$pid" 2>/dev/null; then
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
fi
pid=""

echo "Operator preview in $out:"
ls -1 "$out" 2>/dev/null || true
case "$result" in
  done) exit 0 ;;
  error) echo "The preview failed: $(cat "$out/ERROR.txt")" >&2 ;;
  timeout) echo "The preview did not finish within $limit s." >&2 ;;
  ended) echo "The program ended before the preview finished:" >&2; cat "$scratch/program.log" >&2 ;;
esac
exit 1
