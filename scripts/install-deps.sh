#!/usr/bin/env bash
# Installs the Debian 12 packages a command needs, only when some are missing.
#   install-deps.sh          build and runtime packages (what the start command needs)
#   install-deps.sh --test   also the test-only tools (the test and benchmark commands)
#   install-deps.sh --package  also the package checker's tools (scripts/check-package.sh)
set -euo pipefail

BUILD_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libfftw3-dev nlohmann-json3-dev libsndfile1-dev libsoxr-dev libasio-dev
  libcurl4-openssl-dev qt6-base-dev libsystemd-dev libpipewire-0.3-dev libicu-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-xkb-dev
  qt6-wayland fonts-dejavu-core
)
# Test frameworks, oracles, a headless audio server, a headless X server with key presses, a window
# manager and the accessibility bus with its Python reader,
# the decimal-comma locale, the JSON tool the includes check reads the compile commands with,
# clang for the fuzzer, the validators of the installed desktop files, the faster linker the
# test command links with, and the FIR benchmark's portable FFT.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev lld libkissfft-dev
  pipewire wireplumber pipewire-bin dbus sox locales
  xvfb libxcb-xtest0-dev jq openbox xdotool at-spi2-core python3-pyatspi
  desktop-file-utils appstream
  clang-14 libclang-rt-14-dev
  chromium
)
# The Debian package's checker, the desktop entry's and the metadata's validators.
PACKAGE_TOOLS=(lintian desktop-file-utils appstream)

wanted=("${BUILD_PACKAGES[@]}")
with_tests=0
case "${1:-}" in
  --test)
    with_tests=1
    wanted+=("${TEST_PACKAGES[@]}")
    # The console's tests need Node and npm; a machine that already has the commands
    # (perhaps a newer Node than Debian's) keeps them.
    command -v node >/dev/null || wanted+=(nodejs)
    command -v npm >/dev/null || wanted+=(npm)
    ;;
  --package) wanted+=("${PACKAGE_TOOLS[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--test | --package]" >&2; exit 2 ;;
esac

# One query for all packages; a package dpkg has never heard of is simply absent from its answer.
declare -A installed=()
while read -r name status; do
  [ "$status" = installed ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo env DEBIAN_FRONTEND=noninteractive "$@"
  else
    echo "$0: need root to run: $*" >&2
    echo "$0: run this command as root, or install sudo" >&2
    exit 1
  fi
}

# While another package manager holds its locks, apt-get waits for it, saying so, at most
# VELTRO_APT_LOCK_WAIT seconds (default 600): apt's own wait for the dpkg lock, and a retry every
# 5 s while the package lists' or archives' lock is held (apt does not wait for those).
lock_wait=${VELTRO_APT_LOCK_WAIT:-600}
apt_get() {
  local deadline=$((SECONDS + lock_wait)) log status
  log=$(mktemp)
  while :; do
    status=0
    as_root apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>"$log" || status=$?
    cat "$log" >&2
    if [ "$status" -ne 0 ] && grep -q 'Could not get lock' "$log" && [ "$SECONDS" -lt "$deadline" ]; then
      echo "$0: another package manager holds its lock; waiting for it (at most $((deadline - SECONDS)) s more)" >&2
      sleep 5
      continue
    fi
    rm -f "$log"
    return "$status"
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale for the locale-independence tests.
if [ "$with_tests" -eq 1 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  as_root sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi

# The console's browser-test packages, when missing or older than their lock file.
if [ "$with_tests" -eq 1 ]; then
  console_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/console"
  if [ ! -d "$console_tests/node_modules" ] || [ "$console_tests/package-lock.json" -nt "$console_tests/node_modules" ]; then
    (cd "$console_tests" && npm ci --no-audit --no-fund --ignore-scripts)
    touch "$console_tests/node_modules"
  fi
fi
