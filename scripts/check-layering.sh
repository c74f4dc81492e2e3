#!/usr/bin/env bash
# Fails on any #include that points against the layering:
#   Platform <- Models <- Profiles <- DSP <- Audio <- Measurement, Network <- Controller <- Views <- App
# (B may include A when A is left of B); inside a folder with ordered subfolders (SUBLAYERS) a file of
# one subfolder includes only its own and those left of it, or the folder's own top files (the
# lock-free primitives in Platform/Realtime so include nothing of ours outside it); the view core in Views/Core includes no Qt header and nothing of Views outside Core, and the DSP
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
# Subfolders in dependency order: a file in one may include its own subfolder, those left of it and
# the files directly in the folder.
declare -A SUBLAYERS=(
  [Platform]="Realtime Text Core Async Files Audio Process Desktop"
  [Measurement]="Analysis Files Recording Session"
  [Network]="Http Documents Routes NowPlaying"
  [Controller]="Core Master Buses Processing Profiles Operator Launch Api"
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

# An include within one layered folder: subfolder to subfolder only leftwards.
check_sublayer() {  # file:line:text, path below src/
  local hit=$1 rel=$2 top=${2%%/*} sub inc target_sub order
  order=" ${SUBLAYERS[$top]} "
  sub=${rel#*/}
  [[ $sub == */* ]] || return 0  # a file directly in the folder may include any of its subfolders
  sub=${sub%%/*}
  local re="[\"<]$top/([^\">]*)[\">]"
  [[ ${hit#*:*:} =~ $re ]] && inc=${BASH_REMATCH[1]}
  [[ $inc == */* ]] || return 0  # the folder's own top files
  target_sub=${inc%%/*}
  if [[ $order != *" $sub "* ]]; then
    report "$hit" "src/$top/$sub is not a known subfolder of $top"
  elif [[ $order != *" $target_sub "* ]]; then
    report "$hit" "src/$top/$target_sub is not a known subfolder of $top"
  else
    local left=${order%%" $sub "*}
    [ "$target_sub" = "$sub" ] || [[ "$left " == *" $target_sub "* ]] ||
      report "$hit" "$top/$sub may not include $top/$target_sub"
  fi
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
  elif [ "$from" = "$target" ] && [ -n "${SUBLAYERS[$from]:-}" ]; then
    check_sublayer "$hit" "$rel"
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
