#!/usr/bin/env bash
# The layering check passes on the tree, and fails, naming the line, on each planted wrong include.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
check="$repo/scripts/check-layering.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The cases run a few at a time, each in a tree of its own; their reports are printed in order.
limit=4 running=0 cases_run=0
run_case() {  # expected exit (0 pass, 1 fail), tree, description, [text the report must hold]
  local want=$1 tree=$2 what=$3 text=${4:-} out rc
  out=$("$check" "$tree" 2>&1); rc=$?
  if [ "$rc" -ne "$want" ]; then
    echo "FAIL: $what: exit $rc, expected $want"; echo "$out"
  elif [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL: $what: report lacks '$text'"; echo "$out"
  else
    echo "ok: $what"
  fi
}
expect() {  # as run_case
  if [ "$running" -ge "$limit" ]; then wait -n; running=$((running - 1)); fi
  cases_run=$((cases_run + 1))
  run_case "$@" >"$work/result.$cases_run" &
  running=$((running + 1))
}
next_tree() {  # a new empty folder for the next case, into `tree`
  tree="$work/tree.$((cases_run + 1))"; mkdir -p "$tree"
}

expect 0 "$repo" "the tree itself"

# A copy of the tree with one upward include planted in the lowest layer.
next_tree
cp -r "$repo/src" "$repo/dsp-library" "$tree/"
first=$(find "$tree/src/Platform" -name '*.hpp' | sort | head -1)
echo '#include "Controller/DspAppState.hpp"' >>"$first"
expect 1 "$tree" "planted upward include in the tree" "#include \"Controller/DspAppState.hpp\""

# Copies of the tree with one include planted between two Views folders: the shared controls reaching
# into the Operator window, the drawing kit into the bound controls, one mixer page into another, one
# window reaching into another (windows share only what lies in the page folders, Widgets and
# Support), and a page reaching into a window.
plants=(
  "Views/Widgets/Controls|#include \"Views/OperatorWindow/OperatorWindowView.hpp\"|Views/Widgets/Controls may not include Views/OperatorWindow"
  "Views/Widgets/Kit|#include \"Views/Widgets/Controls/ErrorBanner.hpp\"|Views/Widgets/Kit may not include Views/Widgets/Controls"
  "Views/MixerPages/Timing|#include \"Views/MixerPages/Hardware/HardwareAssignments.hpp\"|Views/MixerPages/Timing may not include Views/MixerPages/Hardware"
  "Views/MixerPages/BusDetail|#include \"Views/MixerPages/Strips/ChannelStripView.hpp\"|Views/MixerPages/BusDetail may not include Views/MixerPages/Strips"
  "Views/OperatorWindow|#include \"Views/MixerWindow/MixerToolbar.hpp\"|Views/OperatorWindow may not include Views/MixerWindow"
  "Views/TrayPanel|#include \"Views/MixerWindow/Core/MixerContainerRules.hpp\"|Views/TrayPanel may not include Views/MixerWindow"
  "Views/Routing|#include \"Views/OperatorWindow/OperatorToolbar.hpp\"|Views/Routing may not include Views/OperatorWindow"
  "Views/Settings|#include \"Views/TrayPanel/Core/TrayPanelRules.hpp\"|Views/Settings may not include Views/TrayPanel"
)
for p in "${plants[@]}"; do
  IFS='|' read -r folder line text <<<"$p"
  next_tree
  cp -r "$repo/src" "$repo/dsp-library" "$tree/"
  file=$(find "$tree/src/$folder" -maxdepth 1 -name '*.cpp' | sort | head -1)
  echo "$line" >>"$file"
  expect 1 "$tree" "planted in src/$folder: $line" "$text"
done

# Two Views folders that include each other: besides the wrong-way include, the cycle is named.
next_tree; mkdir -p "$tree/src/Views/Widgets/Controls" "$tree/src/Views/EQEditor"
printf '#include "Views/EQEditor/B.hpp"\n' >"$tree/src/Views/Widgets/Controls/A.cpp"
printf '#include "Views/Widgets/Controls/A.hpp"\n' >"$tree/src/Views/EQEditor/B.cpp"
expect 1 "$tree" "two Views folders including each other" "include cycle between folders"

# One small tree per case: file, include line, expected exit.
cases=(
  "src/Models/A.hpp|#include \"Platform/Async/Clock.hpp\"|0"
  "src/Models/A.hpp|#include \"Audio/Bus/OutputBus.hpp\"|1"
  "src/Network/N.cpp|#include \"Measurement/M.hpp\"|1"
  "src/Measurement/M.cpp|#include \"Network/N.hpp\"|1"
  "src/Controller/C.cpp|#include <Audio/Router/AudioRouter.hpp>|0"
  "src/Controller/C.cpp|  #  include \"Views/V.hpp\"|1"
  "src/Views/V.cpp|#include \"App/Main.hpp\"|1"
  "src/Views/Support/V.cpp|#include <QWidget>|0"
  "src/Views/Support/V.cpp|#include \"Views/Widgets/W.hpp\"|1"
  "src/Views/EQEditor/E.cpp|#include \"Views/Widgets/Kit/RotaryControl.hpp\"|0"
  "src/Views/EQEditor/E.cpp|#include \"Views/Widgets/Kit/Core/EQGrid.hpp\"|0"
  "src/Views/Widgets/Controls/W.cpp|#include \"Views/EQEditor/ParametricEQView.hpp\"|1"
  "src/Views/Widgets/W.cpp|#include \"Views/Support/PlainText.hpp\"|1"
  "src/Views/Widgets/Other/W.cpp|#include \"Views/Support/PlainText.hpp\"|1"
  "src/Views/Widgets/Controls/W.cpp|#include \"Views/Widgets/LiveViews/BusMeterView.hpp\"|1"
  "src/Views/Widgets/LiveViews/W.cpp|#include \"Views/Widgets/Kit/SymbolIcon.hpp\"|0"
  "src/Views/Widgets/LiveViews/W.cpp|#include \"Views/EQEditor/EQBandRow.hpp\"|1"
  "src/Views/Widgets/Controls/W.cpp|#include \"Views/Widgets/Kit/TintedPanel.hpp\"|0"
  "src/Views/Widgets/Kit/W.cpp|#include \"Views/Widgets/Controls/QuestionPanel.hpp\"|1"
  "src/Views/Widgets/Kit/Core/C.hpp|#include \"Views/Widgets/Controls/Core/UndoShelf.hpp\"|1"
  "src/Views/Widgets/Controls/Core/C.hpp|#include \"Views/Widgets/Kit/Core/RotaryLaw.hpp\"|0"
  "src/Views/MixerPages/Mixer/P.cpp|#include \"Views/MixerWindow/MixerToolbar.hpp\"|1"
  "src/Views/MixerPages/Mixer/P.cpp|#include \"Views/EQEditor/ParametricEQView.hpp\"|0"
  "src/Views/MixerPages/P.cpp|#include \"Views/Support/PlainText.hpp\"|1"
  "src/Views/MixerPages/Mixer/P.cpp|#include \"Views/MixerPages/BusDetail/BusDetailSheet.hpp\"|0"
  "src/Views/MixerPages/Strips/P.cpp|#include \"Views/MixerPages/Common/VerticalFader.hpp\"|0"
  "src/Views/MixerPages/Mixer/P.cpp|#include \"Views/MixerPages/Strips/ChannelStripView.hpp\"|1"
  "src/Views/MixerPages/Common/P.cpp|#include \"Views/MixerPages/Timing/ConsoleTiming.hpp\"|1"
  "src/Views/MixerPages/Timing/Core/C.hpp|#include \"Views/MixerPages/Crossover/Core/CrossoverEditing.hpp\"|1"
  "src/Views/MixerPages/Strips/Core/C.hpp|#include \"Views/MixerPages/BusDetail/Core/BusDetailRules.hpp\"|0"
  "src/Views/Routing/R.cpp|#include \"Views/MixerPages/Crossover/Core/CrossoverEditing.hpp\"|0"
  "src/Views/Routing/R.cpp|#include \"Views/MixerPages/Hardware/HardwareAssignments.hpp\"|1"
  "src/Views/EQEditor/E.cpp|#include \"Views/MixerPages/Mixer/ConsoleMixer.hpp\"|1"
  "src/Views/RoomWizard/R.cpp|#include \"Views/MixerPages/Mixer/ConsoleMixer.hpp\"|1"
  "src/Views/MixerWindow/M.cpp|#include \"Views/MixerPages/Mixer/ConsoleMixer.hpp\"|0"
  "src/Views/MixerWindow/M.cpp|#include \"Views/RoomWizard/RoomCorrectionView.hpp\"|0"
  "src/Views/MixerWindow/M.cpp|#include \"Views/TrayPanel/TrayPanelView.hpp\"|1"
  "src/Views/MixerWindow/M.cpp|#include \"Views/OperatorWindow/OperatorWindowView.hpp\"|1"
  "src/Views/TrayPanel/T.cpp|#include \"Views/Widgets/LiveViews/BusMeterView.hpp\"|0"
  "src/Views/TrayPanel/T.cpp|#include \"Views/MixerWindow/Core/MixerContainerRules.hpp\"|1"
  "src/Views/TrayPanel/T.cpp|#include \"Views/OperatorWindow/OperatorToolbar.hpp\"|1"
  "src/Views/RoomWizard/R.cpp|#include \"Views/Profiles/ProfilesView.hpp\"|1"
  "src/Views/Routing/R.cpp|#include \"Views/OperatorWindow/OperatorToolbar.hpp\"|1"
  "src/Views/Profiles/P.cpp|#include \"Views/MixerWindow/MixerToolbar.hpp\"|1"
  "src/Views/Settings/S.cpp|#include \"Views/TrayPanel/TrayPanelView.hpp\"|1"
  "src/Views/Profiles/P.cpp|#include \"Views/Routing/OutputRoutingView.hpp\"|1"
  "src/Views/Routing/R.cpp|#include \"Views/Widgets/LiveViews/BusSidebar.hpp\"|0"
  "src/Views/Settings/S.cpp|#include \"Views/MixerPages/Hardware/HardwareAssignments.hpp\"|0"
  "src/Views/OperatorWindow/O.cpp|#include \"Views/Settings/SettingsView.hpp\"|0"
  "src/Views/TrayPanel/T.cpp|#include \"Views/Profiles/ProfilesView.hpp\"|0"
  "src/Views/OperatorWindow/O.cpp|#include \"Views/RoomWizard/RoomCorrectionView.hpp\"|0"
  "src/Views/OperatorWindow/O.cpp|#include \"Views/MixerPages/Hardware/HardwareAssignments.hpp\"|0"
  "src/Views/OperatorWindow/O.cpp|#include \"Views/TrayPanel/TrayPanelView.hpp\"|1"
  "src/Views/Elsewhere/C.cpp|#include \"Views/Support/PlainText.hpp\"|1"
  "src/Views/Widgets/Controls/Core/C.hpp|#include \"Controller/DspAppState.hpp\"|1"
  "src/Views/Widgets/LiveViews/L.cpp|#include \"Controller/DspAppState.hpp\"|1"
  "src/Views/MixerWindow/Core/C.hpp|#include \"Controller/DspAppState.hpp\"|1"
  "src/Views/Routing/R.cpp|#include \"Controller/DspAppState.hpp\"|1"
  "src/Views/Profiles/Core/C.hpp|#include \"Controller/DspAppState.hpp\"|1"
  "src/Views/EQEditor/E.cpp|#include \"Controller/DspAppState.hpp\"|1"
  "src/Views/MixerWindow/M.cpp|#include \"Controller/DspAppState.hpp\"|1"
  "src/Views/MixerPages/Mixer/P.hpp|#include \"Controller/DspAppState.hpp\"|1"
  "src/Views/TrayPanel/T.cpp|#include \"Controller/DspAppState.hpp\"|1"
  "src/Views/OperatorWindow/O.cpp|#include \"Controller/DspAppState.hpp\"|1"
  "src/App/A.cpp|#include \"Controller/DspAppState.hpp\"|0"
  "src/Views/Widgets/Controls/W.cpp|#include \"Controller/Core/ControllerStatus.hpp\"|1"
  "src/Views/Widgets/Controls/W.hpp|#include <Controller/Buses/BusEditor.hpp>|1"
  "src/Views/Widgets/Kit/W.cpp|#include \"Controller/Core/ControllerStatus.hpp\"|1"
  "src/Views/Widgets/Kit/Core/C.hpp|#include \"Controller/Processing/Meters.hpp\"|1"
  "src/Views/Widgets/Controls/BusRemoval.cpp|#include \"Controller/Buses/BusEditor.hpp\"|1"
  "src/Views/Widgets/Controls/Core/ProfileSwitch.cpp|#include \"Controller/Profiles/ProfileControl.hpp\"|1"
  "src/Views/Widgets/LiveViews/L.cpp|#include \"Controller/Processing/Meters.hpp\"|0"
  "src/Views/Widgets/Controls/Core/C.hpp|#include \"Views/Support/Core/Theme.hpp\"|0"
  "src/Views/Widgets/Controls/Core/C.hpp|#include \"Views/Widgets/Controls/Core/D.hpp\"|0"
  "src/Views/Widgets/Controls/Core/C.hpp|#include \"Views/Widgets/LiveViews/Core/D.hpp\"|1"
  "src/Views/Widgets/LiveViews/Core/C.hpp|#include \"Views/Widgets/Controls/Core/D.hpp\"|0"
  "src/Views/Widgets/Controls/Core/C.hpp|#include <QString>|1"
  "src/Views/Widgets/LiveViews/Core/C.hpp|#include <QWidget>|1"
  "src/Views/OperatorWindow/Core/C.cpp|#include <QtWidgets/QWidget>|1"
  "src/Views/Widgets/Controls/Core/C.cpp|#include \"Views/Support/PlainText.hpp\"|1"
  "src/Views/Widgets/Controls/Core/C.cpp|#include \"Views/Widgets/Kit/SymbolIcon.hpp\"|1"
  "src/Views/RoomWizard/Core/C.cpp|#include \"Views/Routing/Core/RoutingTexts.hpp\"|1"
  "src/Views/Settings/Core/C.cpp|#include \"Views/OperatorWindow/Core/OperatorWindowTexts.hpp\"|1"
  "src/Views/OperatorWindow/Core/C.cpp|#include \"Views/Settings/Core/UpdateTexts.hpp\"|0"
  "src/Views/OperatorWindow/Core/C.cpp|#include \"Views/MixerWindow/Core/MixerToolbarRules.hpp\"|1"
  "src/Views/OperatorWindow/Core/C.cpp|#include \"Views/Widgets/LiveViews/Core/ConsoleClock.hpp\"|0"
  "src/Views/Widgets/Controls/Core/C.cpp|#include \"App/Main.hpp\"|1"
  "src/Platform/Realtime/R.hpp|#include \"Platform/Realtime/RTScalar.hpp\"|0"
  "src/Platform/Realtime/R.hpp|#include \"Platform/Async/Clock.hpp\"|1"
  "src/Platform/Realtime/R.hpp|#include \"Models/Y.hpp\"|1"
  "src/Audio/Bus/B.cpp|#include \"Platform/Realtime/RTScalar.hpp\"|0"
  "src/Platform/Audio/A.cpp|#include \"Platform/Async/Executor.hpp\"|0"
  "src/Platform/Async/E.cpp|#include \"Platform/Audio/AudioHardware.hpp\"|1"
  "src/Platform/Elsewhere/E.cpp|#include \"Platform/Async/Clock.hpp\"|1"
  "src/Measurement/Session/S.cpp|#include \"Measurement/Analysis/A.hpp\"|0"
  "src/Measurement/Analysis/A.cpp|#include \"Measurement/Session/S.hpp\"|1"
  "src/Measurement/Files/F.cpp|#include \"Measurement/Recording/R.hpp\"|1"
  "src/Network/Routes/R.cpp|#include \"Network/Http/H.hpp\"|0"
  "src/Network/Routes/R.cpp|#include \"Network/LocalAPIServer.hpp\"|0"
  "src/Network/Http/H.cpp|#include \"Network/Routes/R.hpp\"|1"
  "src/Network/LocalAPIServer.cpp|#include \"Network/Routes/R.hpp\"|0"
  "src/Controller/Launch/L.cpp|#include \"Controller/Buses/BusEditor.hpp\"|0"
  "src/Controller/Buses/B.cpp|#include \"Controller/Core/ControllerContext.hpp\"|0"
  "src/Controller/Buses/B.cpp|#include \"Controller/VolumeMonitor.hpp\"|0"
  "src/Controller/Buses/B.cpp|#include \"Controller/Launch/LaunchSequence.hpp\"|1"
  "src/Controller/Master/M.cpp|#include \"Controller/Processing/Meters.hpp\"|1"
  "src/Controller/Core/C.cpp|#include \"Controller/Api/NowPlayingFollower.hpp\"|1"
  "src/Oddball/O.cpp|#include \"Platform/Async/Clock.hpp\"|1"
  "dsp-library/src/x.cpp|#include \"Models/Y.hpp\"|1"
  "dsp-library/src/x.cpp|#include \"util/fft.hpp\"|0"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$c"
  next_tree; mkdir -p "$tree/src" "$(dirname "$tree/$file")"
  printf '// fixture\n%s\n' "$line" >"$tree/$file"
  expect "$want" "$tree" "$file: $line" "$([ "$want" = 1 ] && echo "$file:2:")"
done

# The controller's state is written by its owner alone: a collaborator's public field that anyone
# may write, a write of a published field outside src/Controller and one inside it from a file other
# than the owner's fail; the owner's own write, or a field behind private:, pass.
fields=(
  "class M {\npublic:\n    Observable<float> level{0.0f};\n};|1"
  "struct S {\n    AlwaysNotifying<int> count;\n};|1"
  "class M {\npublic:\n    explicit M(int);\n\nprivate:\n    Observable<float> level_{0.0f};\n};|0"
  "class M {\npublic:\n    OwnedObservable<float, M> level{0.0f};\n    struct Inner {\n        int x;\n    };\n    Observable<int>& view();\n};|0"
  "struct S {\nprivate:\n    Observable<int> count;\n};|0"
)
for c in "${fields[@]}"; do
  IFS='|' read -r body want <<<"$c"
  next_tree; mkdir -p "$tree/src/Controller/Master"
  printf "#pragma once\n$body\n" >"$tree/src/Controller/Master/M.hpp"
  expect "$want" "$tree" "collaborator header: $body" "$([ "$want" = 1 ] && echo "read-only outside the controller")"
done
writes=(
  "src/Views/MixerPages/Mixer/P.cpp|    state.master().level.set(-6.0f);|1"
  "src/App/A.cpp|    master->level.mutate([](float& v) { v = 0.0f; });|1"
  "src/Views/MixerPages/Mixer/P.cpp|    state.master().setLevel(-6.0f);|0"
  "src/Views/MixerPages/Mixer/P.cpp|    level_.set(-6.0f);|0"
  "src/Controller/Launch/L.cpp|    parts_.master.level.set(-6.0f);|1"
  "src/Controller/Core/C.cpp|    ctx_->level.mutate([](float& v) { v = 0.0f; });|1"
  "src/Controller/Master/M.cpp|    other.level.set(-6.0f);|0"
  "src/Controller/Master/M.cpp|    level.set(-6.0f);|0"
  "src/Controller/Launch/L.cpp|    parts_.master.setLevel(-6.0f);|0"
)
# Each "file|line|want" case in a tree of its own beside one header declaring the fields.
write_cases() {  # header's path, header's text (printf format), cases...
  local header_path=$1 header=$2 c file line want
  shift 2
  for c in "$@"; do
    IFS='|' read -r file line want <<<"$c"
    next_tree; mkdir -p "$(dirname "$tree/$header_path")" "$(dirname "$tree/$file")"
    printf "$header" >"$tree/$header_path"
    printf '// fixture\n%s\n' "$line" >"$tree/$file"
    expect "$want" "$tree" "$file: $line" "$([ "$want" = 1 ] && echo "$file:2:")"
  done
}
write_cases src/Controller/Master/M.hpp \
  '#pragma once\nclass M {\npublic:\n    OwnedObservable<std::map<int, float>, M, Notify::always> level;\n};\n' "${writes[@]}"

# A measurement session's fields are written by the session alone: a write from a page, a window or
# App fails, naming the line; the session's own write and a call of its operation pass.
session_writes=(
  "src/Views/RoomWizard/R.cpp|    session_.selectedBusID().set(std::nullopt);|1"
  "src/Views/RoomWizard/Core/P.cpp|    workflows_.positions.sweepDurationSecs.set(5.0f);|1"
  "src/App/A.cpp|    session->phase().mutate([](auto&) {});|1"
  "src/Measurement/Session/L.cpp|    session_.selectedBusID().set(std::nullopt);|0"
  "src/Views/RoomWizard/R.cpp|    static_cast<void>(session_.selectBus(std::nullopt));|0"
)
write_cases src/Measurement/Session/S.hpp \
  '#pragma once\nclass S {\npublic:\n    SessionObservable<int>& selectedBusID() { return bus_; }\n    SessionObservable<float> sweepDurationSecs{5.0f};\n    SessionObservable<int>& phase();\n};\n' \
  "${session_writes[@]}"

# A view's destructor deletes no child, on one line or several; a layout's own items, a destructor
# without a delete and a delete outside a destructor pass.
teardowns=(
  "src/Views/EQEditor/V.cpp|V::~V() { delete content_; }|1"
  "src/Views/EQEditor/V.cpp|V::~V() {\\n    close();\\n    qDeleteAll(findChildren<Bar*>());\\n}|1"
  "src/Views/RoomWizard/L.cpp|L::~L() {\\n    while (QLayoutItem* item = takeAt(0)) delete item;\\n}|0"
  "src/Views/EQEditor/V.cpp|V::~V() { popover_->close(); }\\nvoid V::drop() { delete row_; }|0"
)
for c in "${teardowns[@]}"; do
  IFS='|' read -r file text want <<<"$c"
  next_tree; mkdir -p "$(dirname "$tree/$file")"
  printf "// fixture\\n$text\\n" >"$tree/$file"
  expect "$want" "$tree" "$file: $text" "$([ "$want" = 1 ] && echo "declare what goes first last")"
done

# The same in a copy of the tree: a view writing the master level, the launch writing the bus
# editor's selection, a bus edit writing the shared status's error, a widget, a view-core file, a
# page and the tray panel including the controller's root, plain controls including a collaborator, a
# wizard widget writing its session's bus.
plants=(
  "src/Views/MixerPages/Mixer|    state_.master().masterVolumeDb.set(-6.0f);|call its owner's operation"
  "src/Controller/Launch/LaunchSequence.cpp|    parts_.buses.selectedBusId.set(std::nullopt);|selectedBusId is written by BusEditor alone"
  "src/Controller/Buses/BusEditor.cpp|    ctx_.errorMessage.set(std::nullopt);|errorMessage is written by ControllerStatus alone"
  "src/Views/Widgets/LiveViews|#include \"Controller/DspAppState.hpp\"|no Controller/DspAppState.hpp"
  "src/Views/EQEditor/Core|#include \"Controller/DspAppState.hpp\"|no Controller/DspAppState.hpp"
  "src/Views/Profiles|#include \"Controller/DspAppState.hpp\"|no Controller/DspAppState.hpp"
  "src/Views/TrayPanel|#include \"Controller/DspAppState.hpp\"|no Controller/DspAppState.hpp"
  "src/Views/OperatorWindow/OperatorToolbar.cpp|#include \"Controller/DspAppState.hpp\"|no Controller/DspAppState.hpp"
  "src/Views/MixerWindow|#include \"Controller/DspAppState.hpp\"|no Controller/DspAppState.hpp"
  "src/Views/Widgets/Controls/ErrorBanner.cpp|#include \"Controller/Master/MasterControl.hpp\"|includes nothing of the controller"
  "src/Views/Widgets/Controls/BusDevicePicker.cpp|#include \"Controller/Buses/BusEditor.hpp\"|includes nothing of the controller"
  "src/Views/Widgets/Controls/Core|#include \"Controller/Core/ControllerStatus.hpp\"|includes nothing of the controller"
  "src/Views/Widgets/Kit/RotaryControl.cpp|#include \"Controller/Master/MasterControl.hpp\"|Views/Widgets/Kit includes nothing of the controller"
  "src/Views/RoomWizard/RoomWizardDeviceSteps.cpp|    session_.selectedBusID().set(std::nullopt);|written only by the session"
)
for p in "${plants[@]}"; do
  IFS='|' read -r folder line text <<<"$p"
  next_tree
  cp -r "$repo/src" "$repo/dsp-library" "$tree/"
  file="$tree/$folder"  # a file, or the first source of a folder
  [ -f "$file" ] || file=$(find "$file" -maxdepth 1 -name '*.cpp' | sort | head -1)
  echo "$line" >>"$file"
  expect 1 "$tree" "planted in $folder: $line" "$text"
done

wait
for ((i = 1; i <= cases_run; i++)); do
  cat "$work/result.$i"
  grep -q '^FAIL' "$work/result.$i" && failed=1
done
exit $failed
