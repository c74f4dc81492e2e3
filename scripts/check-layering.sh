#!/usr/bin/env bash
# Fails on any #include that points against the layering:
#   Platform <- Models <- Profiles <- DSP <- Audio <- Measurement, Network <- Controller <- Views <- App
# (B may include A when A is left of B); inside a folder with ordered subfolders (SUBLAYERS) a file of
# one subfolder includes only its own and those left of it, or the folder's own top files (the
# lock-free primitives in Platform/Realtime so include nothing of ours outside it); the view core
# (the Core folder of each Views subfolder) includes no Qt header and nothing of Views outside the
# view core; the DSP library includes nothing of ours at all. A cycle between folders or ordered
# subfolders is named as such.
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
  [Views]="Support Widgets EQEditor MixerPages MixerWindow TrayPanel RoomWizard OperatorWindow"
)
folder_pattern=$(tr ' ' '|' <<<"$FOLDERS")
include_re="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($folder_pattern)/"

failures=0
edges=""  # "used user" per include between two folders or two ordered subfolders, for the cycle check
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
  [ "$target_sub" = "$sub" ] || edges+="$top/$target_sub $top/$sub"$'\n'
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
  [ "$from" = "$target" ] || edges+="$target $from"$'\n'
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

# The view core is Qt-free: no Qt header (QtWidgets/..., <QString>, "qglobal.h") and nothing of Views
# outside the Core folders, in every Views/<folder>/Core.
qt_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*[>"]|q[a-z]+\.h[>"])'
views_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]Views/'
for core in src/Views/*/Core; do
  [ -d "$core" ] || continue
  while IFS= read -r hit; do
    [ -n "$hit" ] && report "$hit" "the view core includes no Qt header"
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' "$qt_re" "$core" || true)
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    [[ ${hit#*:*:} =~ [\<\"]Views/[^/\"\>]+/Core/ ]] || report "$hit" "the view core includes nothing of Views outside the view core"
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' "$views_re" "$core" || true)
done

# A cycle breaks the order above too; this names the folders that take part in it.
cycle=""
name_cycle() { [ -z "$cycle" ] || report "include cycle between folders:" "${cycle# }"; cycle=""; }
while IFS= read -r line; do
  if [[ $line == *"input contains a loop"* ]]; then name_cycle; else cycle+=" ${line#tsort: }"; fi
done < <(printf '%s' "$edges" | sort -u | tsort 2>&1 >/dev/null || true)
name_cycle

if [ "$failures" -gt 0 ]; then
  echo "Layering check: $failures include(s) against the allowed direction" >&2
  exit 1
fi
echo "Layering check: passed"
