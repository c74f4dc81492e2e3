#!/usr/bin/env bash
# Fails on any #include that points against the layering:
#   Platform <- Models <- Profiles <- DSP <- Audio <- Measurement, Network <- Controller <- Views <- App
# (B may include A when A is left of B); inside a folder with ordered subfolders (SUBLAYERS) a file of
# one subfolder includes only its own and those left of it, or the folder's own top files (the
# lock-free primitives in Platform/Realtime so include nothing of ours outside it); a folder of Views
# includes only its own and the folders its allowed set names (VIEWS_ALLOWED: the windows include the
# pages, the widgets and Support, never each other; the bound controls the drawing kit, never the
# reverse; a mixer page its own, Common and the bus detail sheet); the view core (every Core folder in Views)
# includes no Qt header and nothing of Views outside the view core; the DSP library includes nothing
# of ours at all. A cycle between folders or ordered subfolders is named as such.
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
# The folders of Views and what a file in each may include besides its own folder. Widgets is three
# folders, one per kind, and MixerPages one per page with Common, the pieces several pages place (a
# file directly in a group belongs to none of its folders).
VIEWS_GROUPS="Widgets MixerPages"
views_widgets="Support Widgets/Kit Widgets/Controls Widgets/LiveViews"
views_mixer_pages="MixerPages/Common MixerPages/BusDetail MixerPages/Strips MixerPages/Mixer"
views_mixer_pages+=" MixerPages/Crossover MixerPages/Timing MixerPages/Hardware"
views_pages="$views_widgets EQEditor $views_mixer_pages RoomWizard Routing Profiles Settings"
declare -A VIEWS_ALLOWED=(
  [Support]=""
  [Widgets/Kit]="Support"
  [Widgets/Controls]="Support Widgets/Kit"
  [Widgets/LiveViews]="Support Widgets/Kit Widgets/Controls"
  [EQEditor]="$views_widgets"
  [MixerPages/Common]="$views_widgets EQEditor"
  [MixerPages/BusDetail]="$views_widgets EQEditor MixerPages/Common"
  [MixerPages/Strips]="$views_widgets EQEditor MixerPages/Common MixerPages/BusDetail"
  [MixerPages/Mixer]="$views_widgets EQEditor MixerPages/Common MixerPages/BusDetail"
  [MixerPages/Crossover]="$views_widgets EQEditor MixerPages/Common"
  [MixerPages/Timing]="$views_widgets EQEditor MixerPages/Common"
  [MixerPages/Hardware]="$views_widgets EQEditor MixerPages/Common"
  [RoomWizard]="$views_widgets"
  [Routing]="$views_widgets MixerPages/Crossover"
  [Profiles]="$views_widgets"
  [Settings]="$views_widgets MixerPages/Hardware"
  [MixerWindow]="$views_pages"
  [TrayPanel]="$views_pages"
  [OperatorWindow]="$views_pages"
)
folder_pattern=${FOLDERS// /|}
include_re="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($folder_pattern)/"

failures=0
declare -A edges=()  # "used user" per include between two folders or two ordered subfolders, for the cycle check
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
  [ "$target_sub" = "$sub" ] || edges["$top/$target_sub $top/$sub"]=1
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

# The folder of Views that a path below Views/ lies in, into `vfolder` ("" for a file directly in
# Views): its first folder, or its first two where the first is a group.
views_folder() {
  local path=$1 first rest
  vfolder=""
  [[ $path == */* ]] || return 0
  first=${path%%/*}
  rest=${path#*/}
  if [[ " $VIEWS_GROUPS " == *" $first "* && $rest == */* ]]; then vfolder="$first/${rest%%/*}"; else vfolder=$first; fi
}

# An include within Views: only the own folder and those of its allowed set.
check_views() {  # file:line:text, path below src/
  local hit=$1 rel=$2 from to inc=""
  views_folder "${rel#Views/}"; from=$vfolder
  [ -n "$from" ] || return 0  # a file directly in Views may include any of its folders
  local re='["<]Views/([^">]*)[">]'
  [[ ${hit#*:*:} =~ $re ]] && inc=${BASH_REMATCH[1]}
  views_folder "$inc"; to=$vfolder
  [ -n "$to" ] || return 0  # the folder's own top files
  [ "$to" = "$from" ] || edges["Views/$to Views/$from"]=1
  if [ -z "${VIEWS_ALLOWED[$from]+known}" ]; then
    report "$hit" "src/Views/$from is not a known folder of Views"
  elif [ -z "${VIEWS_ALLOWED[$to]+known}" ]; then
    report "$hit" "src/Views/$to is not a known folder of Views"
  elif [ "$to" != "$from" ] && [[ " ${VIEWS_ALLOWED[$from]} " != *" $to "* ]]; then
    report "$hit" "Views/$from may not include Views/$to"
  fi
}

# Read from a file: bash reads a pipe a byte at a time.
includes=$(mktemp)
trap 'rm -f "$includes"' EXIT
our_includes src >"$includes"
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  file=${hit%%:*}
  rel=${file#src/}
  from=${rel%%/*}
  [[ $rel == */* ]] || from=App  # the entry point may sit directly in src/
  [[ ${hit#*:*:} =~ $include_re ]] && target=${BASH_REMATCH[1]}
  allowed=${ALLOWED[$from]:-}
  [ "$from" = "$target" ] || edges["$target $from"]=1
  if [ -z "$allowed" ]; then
    report "$hit" "src/$from is not a known layer"
  elif [[ " $allowed " != *" $target "* ]]; then
    report "$hit" "$from may not include $target"
  elif [ "$from" = Views ] && [ "$target" = Views ]; then
    check_views "$hit" "$rel"
  elif [ "$from" = "$target" ] && [ -n "${SUBLAYERS[$from]:-}" ]; then
    check_sublayer "$hit" "$rel"
  fi
done <"$includes"

while IFS= read -r hit; do
  [ -n "$hit" ] && report "$hit" "the DSP library includes nothing of ours"
done < <(our_includes dsp-library)

# The view core is Qt-free: no Qt header (QtWidgets/..., <QString>, "qglobal.h") and nothing of Views
# outside the Core folders, in every Core folder of Views.
qt_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*[>"]|q[a-z]+\.h[>"])'
views_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]Views/'
# One grep each over every Core folder: a process costs more than the search.
cores=()
[ -d src/Views ] && mapfile -t cores < <(find src/Views -type d -name Core | sort)
if [ ${#cores[@]} -gt 0 ]; then
  while IFS= read -r hit; do
    [ -n "$hit" ] && report "$hit" "the view core includes no Qt header"
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' "$qt_re" "${cores[@]}" || true)
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    [[ ${hit#*:*:} =~ [\<\"]Views/([^/\"\>]+/)+Core/ ]] || report "$hit" "the view core includes nothing of Views outside the view core"
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' "$views_re" "${cores[@]}" || true)
fi

# Below App the controller's root is out of reach of the widgets, the pages, the view core and the
# windows App hands their collaborators (the tray panel, the Operator window, the mixer window): they
# take the collaborators they use, never DspAppState whole.
views_windows=""
root_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]Controller/DspAppState\.hpp[">]'
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  file=${hit%%:*}
  views_folder "${file#src/Views/}"
  [[ $file == */Core/* || " $views_windows " != *" $vfolder "* ]] &&
    report "$hit" "the widgets, the pages, the view core, the tray panel and the Operator window include no Controller/DspAppState.hpp"
done < <([ -d src/Views ] && grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' "$root_re" src/Views || true)

# The drawing kit and the bound controls know nothing of the controller: they are handed what they
# read and do.
controller_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]Controller/'
for plain in Widgets/Kit Widgets/Controls; do
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    report "$hit" "Views/$plain includes nothing of the controller"
  done < <([ -d "src/Views/$plain" ] && grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' "$controller_re" "src/Views/$plain" || true)
done

# The controller's collaborators publish their state read-only: a public field is an OwnedObservable
# (read and subscribed to by everyone, written by its owner alone), never an Observable or
# AlwaysNotifying anyone may write. The compiler refuses a write of an OwnedObservable by anyone but
# its owner; this also names such a write: in src outside the controller, and inside it in a file
# other than its owner's (a file is named after its type: the owner's own writes need no object).
declare -A owners=()  # field name -> the types that own a field of that name
if [ -d src/Controller ]; then
  while IFS= read -r hit; do
    report "$hit" "a collaborator's public field is an OwnedObservable (read-only outside the controller)"
  done < <(find src/Controller -name '*.hpp' -print0 | sort -z | xargs -0 -r awk '
    FNR == 1 { depth = 0; delete access }
    {
      line = $0; sub(/\/\/.*/, "", line)
      if (match(line, /^[[:space:]]*(class|struct)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[^;]*\{/)) {
        access[depth + 1] = (line ~ /^[[:space:]]*struct/) ? "public" : "private"
      }
      if (line ~ /^[[:space:]]*public:/) access[depth] = "public"
      else if (line ~ /^[[:space:]]*(private|protected):/) access[depth] = "private"
      else if (depth >= 1 && access[depth] == "public" &&
               line ~ /^[[:space:]]*(Observable|AlwaysNotifying)<.*>[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*(\{.*\})?;/)
        printf "%s:%d:%s\n", FILENAME, FNR, $0
      n = split(line, chars, "")
      for (i = 1; i <= n; i++) { if (chars[i] == "{") depth++; else if (chars[i] == "}") depth-- }
    }' || true)
  # "field Owner" for each declaration OwnedObservable<T, Owner[, Notify::...]> field: the owner is
  # the last type argument but the notification.
  while read -r field owner; do
    [ -n "$field" ] && owners[$field]+=" $owner "
  done < <(grep -rhoE --include='*.hpp' 'OwnedObservable<.*>&?[[:space:]]+[A-Za-z_][A-Za-z0-9_]*(\(\))?[[:space:]]*(\{|;)' src/Controller |
    sed -E -e 's/^OwnedObservable<(.*)>&?[[:space:]]+([A-Za-z_][A-Za-z0-9_]*)(\(\))?[[:space:]]*[{;]$/\2 \1/' \
      -e 's/,[[:space:]]*Notify::[A-Za-z]+$//' -e 's/^([^ ]+) .*[<,[:space:]]([A-Za-z_][A-Za-z0-9_]*)$/\1 \2/' |
    grep -v '^[A-Za-z0-9_]*_ ' || true)
fi
if [ ${#owners[@]} -gt 0 ]; then
  published=$(printf '%s\n' "${!owners[@]}" | sort | tr '\n' '|')
  published=${published%|}
  write_re="(\.|->)($published)(\(\))?\.(set|setAlways|mutate)\("
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    file=${hit%%:*}
    if [[ $file != src/Controller/* ]]; then
      report "$hit" "a collaborator's field is written only by the controller: call its owner's operation"
      continue
    fi
    [[ ${hit#*:*:} =~ $write_re ]] || continue
    field=${BASH_REMATCH[2]} type=${file##*/}; type=${type%.*}
    [[ ${owners[$field]} == *" $type "* ]] && continue
    read -ra named <<<"${owners[$field]}"
    report "$hit" "$field is written by ${named[*]} alone: call its owner's operation"
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' "$write_re" src || true)
fi

# A measurement session's published fields (SessionObservable) are written by the session alone; a
# page changes them through the session's operations, which check what they are given. The compiler
# refuses such a write elsewhere; this also names one in src outside Measurement/Session.
session_fields=""
[ -d src/Measurement/Session ] && session_fields=$(grep -rhoE --include='*.hpp' \
  'SessionObservable<.*>&?[[:space:]]+[A-Za-z_][A-Za-z0-9_]*(\(\))?[[:space:]]*(\{|;)' src/Measurement/Session |
  sed -E 's/.*[>&[:space:]]([A-Za-z_][A-Za-z0-9_]*)(\(\))?[[:space:]]*[{;]$/\1/' | grep -v '_$' | sort -u | tr '\n' '|' || true)
session_fields=${session_fields%|}
if [ -n "$session_fields" ]; then
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    [[ $hit == src/Measurement/Session/* ]] ||
      report "$hit" "a measurement session's field is written only by the session: call its operation"
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' \
    "(\.|->)($session_fields)(\(\))?\.(set|setAlways|mutate)\(" src || true)
fi

# A view's destructor deletes nothing by hand: its children go with it, and what must go before the
# state they read is a member declared after that state (members go in reverse order). A layout
# deleting the items it took (takeAt) is a layout's own duty.
while IFS= read -r hit; do
  [ -n "$hit" ] && report "$hit" "a view's destructor deletes no child: declare what goes first last"
done < <([ -d src/Views ] && find src/Views -name '*.cpp' -print0 | sort -z | xargs -0 -r awk '
  FNR == 1 { inside = 0 }
  { line = $0; sub(/\/\/.*/, "", line) }
  !inside && line ~ /::~[A-Za-z_][A-Za-z0-9_]*\(\)/ && line !~ /=[[:space:]]*default/ { inside = 1; depth = 0; opened = 0 }
  inside {
    if (line ~ /(^|[^A-Za-z0-9_])(delete|qDeleteAll|deleteLater)([^A-Za-z0-9_]|$)/ && line !~ /takeAt\(/)
      printf "%s:%d:%s\n", FILENAME, FNR, $0
    n = split(line, c, "")
    for (i = 1; i <= n; i++) { if (c[i] == "{") { depth++; opened = 1 } else if (c[i] == "}") depth-- }
    if (opened && depth <= 0) inside = 0
  }' || true)

# A cycle breaks the order above too; this names the folders that take part in it.
cycle=""
name_cycle() { [ -z "$cycle" ] || report "include cycle between folders:" "${cycle# }"; cycle=""; }
while IFS= read -r line; do
  if [[ $line == *"input contains a loop"* ]]; then name_cycle; else cycle+=" ${line#tsort: }"; fi
done < <([ ${#edges[@]} -eq 0 ] || printf '%s\n' "${!edges[@]}" | sort | tsort 2>&1 >/dev/null || true)
name_cycle

if [ "$failures" -gt 0 ]; then
  echo "Layering check: $failures include(s) against the allowed direction" >&2
  exit 1
fi
echo "Layering check: passed"
