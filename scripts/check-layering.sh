#!/usr/bin/env bash
# Fails on any #include that points against the layering:
#   Platform <- Models <- Profiles <- DSP <- Audio <- Measurement, Network <- Controller <- Views <- App
# (B may include A when A is left of B), the lock-free primitives in Audio/Realtime include nothing of
# ours, the view core in Views/Core includes no Qt header and nothing of Views outside Core, and the DSP
# library includes nothing of ours at all.
# Usage: check-layering.sh [source root]   (default: the repository this script belongs to)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

FOLDERS="Platform Models Profiles DSP Audio Measurement Network Controller Views App"
declare -A ALLOWED=(
  [Platform]="Platform"
  [Models]="Platform Models"
  [Profiles]="Platform Models Profiles"
  [DSP]="Platform Models Profiles DSP"
  [Audio]="Platform Models Profiles DSP Audio"
  [Measurement]="Platform Models Profiles DSP Audio Measurement"
  [Network]="Platform Models Profiles DSP Audio Network"
  [Controller]="Platform Models Profiles DSP Audio Measurement Network Controller"
  [Views]="Platform Models Profiles DSP Audio Measurement Network Controller Views"
  [App]="Platform Models Profiles DSP Audio Measurement Network Controller Views App"
)
folder_pattern=$(tr ' ' '|' <<<"$FOLDERS")
include_re="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($folder_pattern)/"

failures=0
report() {  # file:line:text, message
  echo "$1" >&2
  echo "    $2" >&2
  failures=$((failures + 1))
}

# Every include of one of our folders, as file:line:text.
our_includes() {
  [ -d "$1" ] || return 0
  grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' "$include_re" "$1" || true
}

while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  file=${hit%%:*}
  rel=${file#src/}
  from=${rel%%/*}
  [[ $rel == */* ]] || from=App  # the entry point may sit directly in src/
  [[ ${hit#*:*:} =~ $include_re ]] && target=${BASH_REMATCH[1]}
  allowed=${ALLOWED[$from]:-}
  if [ -z "$allowed" ]; then
    report "$hit" "src/$from is not a known layer"
  elif [[ " $allowed " != *" $target "* ]]; then
    report "$hit" "$from may not include $target"
  elif [[ $rel == Audio/Realtime/* && ${hit#*:*:} != *[\"\<]Audio/Realtime/* ]]; then
    report "$hit" "Audio/Realtime includes nothing of ours"
  fi
done < <(our_includes src)

while IFS= read -r hit; do
  [ -n "$hit" ] && report "$hit" "the DSP library includes nothing of ours"
done < <(our_includes dsp-library)

# The view core is Qt-free: no Qt header (QtWidgets/..., <QString>, "qglobal.h"), no view outside Core.
if [ -d src/Views/Core ]; then
  qt_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*[>"]|q[a-z]+\.h[>"])'
  while IFS= read -r hit; do
    [ -n "$hit" ] && report "$hit" "the view core includes no Qt header"
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' "$qt_re" src/Views/Core || true)
  views_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]Views/'
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    [[ ${hit#*:*:} =~ [\<\"]Views/Core/ ]] || report "$hit" "the view core includes nothing of Views outside Core"
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' "$views_re" src/Views/Core || true)
fi

if [ "$failures" -gt 0 ]; then
  echo "Layering check: $failures include(s) against the allowed direction" >&2
  exit 1
fi
echo "Layering check: passed"
