#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built (or the .deb given):
#   - its Depends hold the X11 and Wayland Qt platform plugins and, with their minimum versions, the
#     libraries the code loads on first use; its Recommends the PipeWire session;
#   - what apt would install for it on a system with nothing installed, Recommends off, holds the
#     platform plugins (apt's simulation over the machine's package lists; run `apt-get update` once);
#   - lintian --pedantic gives no error, warning or pedantic note;
#   - the desktop entry and the AppStream metadata pass their validators (--pedantic for the metadata).
# Installs the checkers it needs first (install-deps.sh --package).
# Prints each tool's output; exits non-zero on the first failed check.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --package
deb=${1:-$(ls -t build/release/veltro-dsp_*.deb 2>/dev/null | head -1)}
[ -n "$deb" ] && [ -f "$deb" ] || { echo "no package: run ./scripts/package.sh first" >&2; exit 1; }
deb=$(realpath "$deb")
fail() { echo "FAILED: $*" >&2; exit 1; }

echo "== $deb"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
has() { grep -qE "(^|, )$2( |,|$)" <<<"$1"; }
for p in qt6-qpa-plugins qt6-wayland; do has "$depends" "$p" || fail "Depends lacks $p"; done
for p in pipewire pipewire-pulse wireplumber; do has "$recommends" "$p" || fail "Recommends lacks $p"; done

# Every library the code loads on first use (by soname) is a dependency with the minimum version
# the build machine's package asks for.
for soname in $(grep -rhoE '"lib[A-Za-z0-9_.+-]+\.so\.[0-9]+"' src dsp-library --include='*.cpp' | tr -d '"' | sort -u); do
  package=$(dpkg-query -S "$(realpath -s "$(g++ -print-file-name="$soname")")" | cut -d: -f1)
  has "$depends" "$package \(>= [^)]+\)" || fail "Depends lacks $package (>= version), which $soname comes from"
done
echo "Depends holds every library loaded on first use with its minimum version"

echo "== dependency closure (apt simulation, nothing installed, no Recommends)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/status"
apt-get install -s --no-install-recommends -o Dir::State::status="$work/status" "$deb" >"$work/closure" 2>&1 ||
  { cat "$work/closure"; fail "apt cannot install the package on an empty system"; }
grep '^Inst ' "$work/closure" | awk '{print $2}' | sort >"$work/installed"
echo "$(wc -l <"$work/installed") packages"
for p in veltro-dsp qt6-qpa-plugins qt6-wayland libqt6gui6 libqt6widgets6 libfftw3-single3 libpipewire-0.3-0; do
  grep -qx "$p" "$work/installed" || fail "the closure lacks $p"
done
echo "holds qt6-qpa-plugins (X11), qt6-wayland (Wayland) and the linked libraries"

echo "== lintian --pedantic"
lintian --pedantic --info "$deb" | tee "$work/lintian" || true
if grep -qE '^(E|W|P): ' "$work/lintian"; then fail "lintian reports errors, warnings or pedantic notes"; fi
echo "no errors, warnings or pedantic notes"

echo "== installed files"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/veltro-dsp.desktop" && echo "desktop-file-validate: passed"
appstreamcli validate --pedantic --no-net "$work/root/usr/share/metainfo/ai.brindlecrest.veltro.dsp.metainfo.xml"
