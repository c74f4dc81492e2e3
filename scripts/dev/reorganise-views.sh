#!/usr/bin/env bash
# One-off: lays src/Views and tests/Views out by window, each folder with its view core beside it,
# and rewrites every path that names a moved file. Run it once, from the repository's root or
# anywhere in it, on a clean tree, after the branches that change src/Views have been merged:
#
#   scripts/dev/reorganise-views.sh
#
# It stops before touching anything when a file under src/Views or tests/Views is missing from the
# tables below (a file another branch added): add a row for it and run it again. Then it
#   1. moves every file of the tables with `git mv` (the file name stays, only the folder changes);
#   2. merges the files under scripts/dev/reorganise-views/ (CMake lists, READMEs, the layering
#      check and its test) into the tree: a file that exists is merged three-way against the commit
#      they were written from ($BASE), so changes made on main since then are kept; a conflict leaves
#      the usual markers and the script ends with a failure after finishing the rest;
#   3. rewrites each moved file's path (`Views/<old>/<name>`) wherever the repository names it:
#      #include lines, CMake lists, READMEs, docs, scripts;
#   4. fails listing any line that still names an old folder, and runs the layering check.
# Everything it changes is staged; commit it after building and testing. It refuses to run twice.
# Delete scripts/dev/reorganise-views* once the result is on main.
set -euo pipefail
cd "$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"

BASE=21a8d20f290abe22ffffd8481426cf63a6347a9e
PAYLOAD=scripts/dev/reorganise-views
OLD_FOLDERS='Components|Console|Core|DetailWindow|MenuBarView|MixerView'

# The folders in dependency order (a folder includes only its own and those left of it):
#   Support Widgets EQEditor MixerPages MixerWindow TrayPanel RoomWizard OperatorWindow
# Each row: a path below src/Views/ (or tests/Views/), the folder below Views/ it moves to.
# src/Views/Support and tests/Views/Support stay where they are (their files need no rows).
SRC_TABLE='
Components/BusDevicePicker.cpp                   Widgets
Components/BusDevicePicker.hpp                   Widgets
Components/BusMeterView.cpp                      Widgets
Components/BusMeterView.hpp                      Widgets
Components/BusSidebar.cpp                        Widgets
Components/BusSidebar.hpp                        Widgets
Components/DeviceChannelPairPicker.cpp           Widgets
Components/DeviceChannelPairPicker.hpp           Widgets
Components/ElidedLabel.cpp                       Widgets
Components/ElidedLabel.hpp                       Widgets
Components/ErrorBanner.cpp                       Widgets
Components/ErrorBanner.hpp                       Widgets
Components/FloatBinding.hpp                      Widgets
Components/KeyboardVolumeControl.cpp             Widgets
Components/KeyboardVolumeControl.hpp             Widgets
Components/LevelBar.cpp                          Widgets
Components/LevelBar.hpp                          Widgets
Components/LiveSpectrumView.cpp                  Widgets
Components/LiveSpectrumView.hpp                  Widgets
Components/LoudnessReadout.cpp                   Widgets
Components/LoudnessReadout.hpp                   Widgets
Components/NumericField.cpp                      Widgets
Components/NumericField.hpp                      Widgets
Components/OutputCapControl.cpp                  Widgets
Components/OutputCapControl.hpp                  Widgets
Components/PopoverFrame.cpp                      Widgets
Components/PopoverFrame.hpp                      Widgets
Components/ProfileRowMenu.cpp                    Widgets
Components/ProfileRowMenu.hpp                    Widgets
Components/RoleShapes.cpp                        Widgets
Components/RoleShapes.hpp                        Widgets
Components/ScrollWheelCatcher.cpp                Widgets
Components/ScrollWheelCatcher.hpp                Widgets
Components/SegmentedPicker.cpp                   Widgets
Components/SegmentedPicker.hpp                   Widgets
Components/Sheet.cpp                             Widgets
Components/Sheet.hpp                             Widgets
Components/SpectrumView.cpp                      Widgets
Components/SpectrumView.hpp                      Widgets
Components/StartStopButton.cpp                   Widgets
Components/StartStopButton.hpp                   Widgets
Components/SteppedSlider.cpp                     Widgets
Components/SteppedSlider.hpp                     Widgets
Components/SymbolIcon.cpp                        Widgets
Components/SymbolIcon.hpp                        Widgets
Components/UnavailableView.cpp                   Widgets
Components/UnavailableView.hpp                   Widgets
Components/UpdateNotificationView.cpp            Widgets
Components/UpdateNotificationView.hpp            Widgets
Components/UpdateSettingsView.cpp                Widgets
Components/UpdateSettingsView.hpp                Widgets
Components/VerticalFader.cpp                     Widgets
Components/VerticalFader.hpp                     Widgets
Components/WidgetMapping.cpp                     Widgets
Components/WidgetMapping.hpp                     Widgets
Console/ConsoleCard.cpp                          Widgets
Console/ConsoleCard.hpp                          Widgets
Console/ConsoleCrossover.cpp                     MixerPages
Console/ConsoleCrossover.hpp                     MixerPages
Console/ConsoleHardware.cpp                      MixerPages
Console/ConsoleHardware.hpp                      MixerPages
Console/ConsoleLiveViews.cpp                     Widgets
Console/ConsoleLiveViews.hpp                     Widgets
Console/ConsoleLockBadge.cpp                     MixerPages
Console/ConsoleLockBadge.hpp                     MixerPages
Console/ConsoleMixer.cpp                         MixerPages
Console/ConsoleMixer.hpp                         MixerPages
Console/ConsoleResponse.cpp                      MixerPages
Console/ConsoleResponse.hpp                      MixerPages
Console/ConsoleSpectrum.cpp                      Widgets
Console/ConsoleSpectrum.hpp                      Widgets
Console/ConsoleTiming.cpp                        MixerPages
Console/ConsoleTiming.hpp                        MixerPages
Console/RotaryControl.cpp                        Widgets
Console/RotaryControl.hpp                        Widgets
Core/Components/BusDeviceEntries.cpp             Widgets/Core
Core/Components/BusDeviceEntries.hpp             Widgets/Core
Core/Components/BusMeterTexts.hpp                Widgets/Core
Core/Components/BusSidebarRowModel.cpp           Widgets/Core
Core/Components/BusSidebarRowModel.hpp           Widgets/Core
Core/Components/ChannelPairEntries.cpp           Widgets/Core
Core/Components/ChannelPairEntries.hpp           Widgets/Core
Core/Components/KeyboardVolumeTexts.hpp          Widgets/Core
Core/Components/LevelBarBallistics.cpp           Widgets/Core
Core/Components/LevelBarBallistics.hpp           Widgets/Core
Core/Components/LoudnessFigures.cpp              Widgets/Core
Core/Components/LoudnessFigures.hpp              Widgets/Core
Core/Components/MeterColumn.cpp                  Widgets/Core
Core/Components/MeterColumn.hpp                  Widgets/Core
Core/Components/MeterPreferences.cpp             Widgets/Core
Core/Components/MeterPreferences.hpp             Widgets/Core
Core/Components/NumberFormat.cpp                 Support/Core
Core/Components/NumberFormat.hpp                 Support/Core
Core/Components/OutputCapTexts.hpp               Widgets/Core
Core/Components/ProfileNameText.hpp              Widgets/Core
Core/Components/SpectrumPlan.cpp                 Widgets/Core
Core/Components/SpectrumPlan.hpp                 Widgets/Core
Core/Components/SteppedScale.cpp                 Widgets/Core
Core/Components/SteppedScale.hpp                 Widgets/Core
Core/Components/UpdateTexts.cpp                  Widgets/Core
Core/Components/UpdateTexts.hpp                  Widgets/Core
Core/Components/VerticalFaderGeometry.cpp        Widgets/Core
Core/Components/VerticalFaderGeometry.hpp        Widgets/Core
Core/Components/ViewTexts.cpp                    Support/Core
Core/Components/ViewTexts.hpp                    Support/Core
Core/Console/ConsoleClock.cpp                    Widgets/Core
Core/Console/ConsoleClock.hpp                    Widgets/Core
Core/Console/ConsoleLockWord.cpp                 MixerPages/Core
Core/Console/ConsoleLockWord.hpp                 MixerPages/Core
Core/Console/ConsoleMeter.cpp                    Widgets/Core
Core/Console/ConsoleMeter.hpp                    Widgets/Core
Core/Console/ConsoleMixerGeometry.cpp            MixerPages/Core
Core/Console/ConsoleMixerGeometry.hpp            MixerPages/Core
Core/Console/ConsolePalette.cpp                  Widgets/Core
Core/Console/ConsolePalette.hpp                  Widgets/Core
Core/Console/ConsoleResponsePlan.cpp             MixerPages/Core
Core/Console/ConsoleResponsePlan.hpp             MixerPages/Core
Core/Console/ConsoleSpectrumPlan.cpp             Widgets/Core
Core/Console/ConsoleSpectrumPlan.hpp             Widgets/Core
Core/Console/ConsoleStripTexts.cpp               MixerPages/Core
Core/Console/ConsoleStripTexts.hpp               MixerPages/Core
Core/Console/ConsoleTimingTexts.cpp              MixerPages/Core
Core/Console/ConsoleTimingTexts.hpp              MixerPages/Core
Core/Console/CrossoverEditing.cpp                MixerPages/Core
Core/Console/CrossoverEditing.hpp                MixerPages/Core
Core/Console/HardwareTexts.cpp                   MixerPages/Core
Core/Console/HardwareTexts.hpp                   MixerPages/Core
Core/Console/RotaryLaw.cpp                       Widgets/Core
Core/Console/RotaryLaw.hpp                       Widgets/Core
Core/DesktopTexts.hpp                            Support/Core
Core/DetailWindow/AudioBandAxis.hpp              Widgets/Core
Core/DetailWindow/EQBandPalette.hpp              EQEditor/Core
Core/DetailWindow/EQBandRowTexts.cpp             EQEditor/Core
Core/DetailWindow/EQBandRowTexts.hpp             EQEditor/Core
Core/DetailWindow/EQGraphGeometry.cpp            EQEditor/Core
Core/DetailWindow/EQGraphGeometry.hpp            EQEditor/Core
Core/DetailWindow/EQGrid.cpp                     Widgets/Core
Core/DetailWindow/EQGrid.hpp                     Widgets/Core
Core/DetailWindow/EQResponseShapes.cpp           Widgets/Core
Core/DetailWindow/EQResponseShapes.hpp           Widgets/Core
Core/DetailWindow/ImpulseResponseImport.cpp      OperatorWindow/Core
Core/DetailWindow/ImpulseResponseImport.hpp      OperatorWindow/Core
Core/DetailWindow/OperatorToolbarTexts.cpp       OperatorWindow/Core
Core/DetailWindow/OperatorToolbarTexts.hpp       OperatorWindow/Core
Core/DetailWindow/OperatorWindowTexts.cpp        OperatorWindow/Core
Core/DetailWindow/OperatorWindowTexts.hpp        OperatorWindow/Core
Core/DetailWindow/ParametricEQEditor.cpp         EQEditor/Core
Core/DetailWindow/ParametricEQEditor.hpp         EQEditor/Core
Core/DetailWindow/ParametricEQPageTexts.cpp      EQEditor/Core
Core/DetailWindow/ParametricEQPageTexts.hpp      EQEditor/Core
Core/DetailWindow/ProfilesTexts.cpp              OperatorWindow/Core
Core/DetailWindow/ProfilesTexts.hpp              OperatorWindow/Core
Core/DetailWindow/ResponseChartPlan.cpp          RoomWizard/Core
Core/DetailWindow/ResponseChartPlan.hpp          RoomWizard/Core
Core/DetailWindow/RoomWizardCorrectionTexts.cpp  RoomWizard/Core
Core/DetailWindow/RoomWizardCorrectionTexts.hpp  RoomWizard/Core
Core/DetailWindow/RoomWizardDeviceTexts.cpp      RoomWizard/Core
Core/DetailWindow/RoomWizardDeviceTexts.hpp      RoomWizard/Core
Core/DetailWindow/RoomWizardMeasureTexts.cpp     RoomWizard/Core
Core/DetailWindow/RoomWizardMeasureTexts.hpp     RoomWizard/Core
Core/DetailWindow/RoomWizardReviewTexts.cpp      RoomWizard/Core
Core/DetailWindow/RoomWizardReviewTexts.hpp      RoomWizard/Core
Core/DetailWindow/RoomWizardRules.cpp            RoomWizard/Core
Core/DetailWindow/RoomWizardRules.hpp            RoomWizard/Core
Core/DetailWindow/RoutingTexts.cpp               OperatorWindow/Core
Core/DetailWindow/RoutingTexts.hpp               OperatorWindow/Core
Core/DetailWindow/SettingsTexts.cpp              OperatorWindow/Core
Core/DetailWindow/SettingsTexts.hpp              OperatorWindow/Core
Core/DrawPlan.cpp                                Support/Core
Core/DrawPlan.hpp                                Support/Core
Core/MenuBarView/MenuBarRules.cpp                TrayPanel/Core
Core/MenuBarView/MenuBarRules.hpp                TrayPanel/Core
Core/MixerView/BusDetailRules.cpp                MixerPages/Core
Core/MixerView/BusDetailRules.hpp                MixerPages/Core
Core/MixerView/ChannelStripRules.cpp             MixerPages/Core
Core/MixerView/ChannelStripRules.hpp             MixerPages/Core
Core/MixerView/LevelMeterBallistics.cpp          Widgets/Core
Core/MixerView/LevelMeterBallistics.hpp          Widgets/Core
Core/MixerView/MixerContainerRules.cpp           MixerWindow/Core
Core/MixerView/MixerContainerRules.hpp           MixerWindow/Core
Core/MixerView/MixerToolbarRules.cpp             MixerWindow/Core
Core/MixerView/MixerToolbarRules.hpp             MixerWindow/Core
Core/MixerView/ProfilePopoverRules.cpp           MixerWindow/Core
Core/MixerView/ProfilePopoverRules.hpp           MixerWindow/Core
Core/RelativeTimeText.cpp                        Support/Core
Core/RelativeTimeText.hpp                        Support/Core
Core/Shortcuts.hpp                               Support/Core
Core/Theme.cpp                                   Support/Core
Core/Theme.hpp                                   Support/Core
DetailWindow/BusConfigEditor.cpp                 OperatorWindow
DetailWindow/BusConfigEditor.hpp                 OperatorWindow
DetailWindow/BusRoutingSections.cpp              OperatorWindow
DetailWindow/BusRoutingSections.hpp              OperatorWindow
DetailWindow/BusSweepPanel.cpp                   RoomWizard
DetailWindow/BusSweepPanel.hpp                   RoomWizard
DetailWindow/DetailWindowView.cpp                OperatorWindow
DetailWindow/DetailWindowView.hpp                OperatorWindow
DetailWindow/DevicePickerPopover.cpp             OperatorWindow
DetailWindow/DevicePickerPopover.hpp             OperatorWindow
DetailWindow/EQBandRow.cpp                       EQEditor
DetailWindow/EQBandRow.hpp                       EQEditor
DetailWindow/EQPlotPainter.cpp                   Widgets
DetailWindow/EQPlotPainter.hpp                   Widgets
DetailWindow/InteractiveEQCurve.cpp              EQEditor
DetailWindow/InteractiveEQCurve.hpp              EQEditor
DetailWindow/MeasureRowLayout.cpp                RoomWizard
DetailWindow/MeasureRowLayout.hpp                RoomWizard
DetailWindow/MeasurementPositionsList.cpp        RoomWizard
DetailWindow/MeasurementPositionsList.hpp        RoomWizard
DetailWindow/OperatorToolbar.cpp                 OperatorWindow
DetailWindow/OperatorToolbar.hpp                 OperatorWindow
DetailWindow/OutputRoutingView.cpp               OperatorWindow
DetailWindow/OutputRoutingView.hpp               OperatorWindow
DetailWindow/ParametricEQView.cpp                EQEditor
DetailWindow/ParametricEQView.hpp                EQEditor
DetailWindow/ProfilesView.cpp                    OperatorWindow
DetailWindow/ProfilesView.hpp                    OperatorWindow
DetailWindow/ResponseChart.cpp                   RoomWizard
DetailWindow/ResponseChart.hpp                   RoomWizard
DetailWindow/RoomCorrectionView.cpp              RoomWizard
DetailWindow/RoomCorrectionView.hpp              RoomWizard
DetailWindow/RoomWizardCorrectionSteps.cpp       RoomWizard
DetailWindow/RoomWizardDeviceSteps.cpp           RoomWizard
DetailWindow/RoomWizardDeviceWidgets.cpp         RoomWizard
DetailWindow/RoomWizardDeviceWidgets.hpp         RoomWizard
DetailWindow/RoomWizardFooter.cpp                RoomWizard
DetailWindow/RoomWizardFooter.hpp                RoomWizard
DetailWindow/RoomWizardHeader.cpp                RoomWizard
DetailWindow/RoomWizardHeader.hpp                RoomWizard
DetailWindow/RoomWizardMeasureStep.cpp           RoomWizard
DetailWindow/RoomWizardMeasureStep.hpp           RoomWizard
DetailWindow/RoomWizardReviewStep.cpp            RoomWizard
DetailWindow/RoomWizardReviewStep.hpp            RoomWizard
DetailWindow/RoomWizardSignalMutes.cpp           RoomWizard
DetailWindow/RoomWizardSignalMutes.hpp           RoomWizard
DetailWindow/RoomWizardSteps.hpp                 RoomWizard
DetailWindow/RoomWizardWidgets.cpp               RoomWizard
DetailWindow/RoomWizardWidgets.hpp               RoomWizard
DetailWindow/SettingBinding.hpp                  OperatorWindow
DetailWindow/SettingsAboutRows.cpp               OperatorWindow
DetailWindow/SettingsAboutRows.hpp               OperatorWindow
DetailWindow/SettingsMetadataBlock.cpp           OperatorWindow
DetailWindow/SettingsMetadataBlock.hpp           OperatorWindow
DetailWindow/SettingsView.cpp                    OperatorWindow
DetailWindow/SettingsView.hpp                    OperatorWindow
MenuBarView/MenuBarView.cpp                      TrayPanel
MenuBarView/MenuBarView.hpp                      TrayPanel
MixerView/BusDetailSheet.cpp                     MixerPages
MixerView/BusDetailSheet.hpp                     MixerPages
MixerView/ChannelStripView.cpp                   MixerPages
MixerView/ChannelStripView.hpp                   MixerPages
MixerView/LevelMeterView.cpp                     Widgets
MixerView/LevelMeterView.hpp                     Widgets
MixerView/MasterStripView.cpp                    MixerPages
MixerView/MasterStripView.hpp                    MixerPages
MixerView/MixerContainerView.cpp                 MixerWindow
MixerView/MixerContainerView.hpp                 MixerWindow
MixerView/MixerPages.cpp                         MixerWindow
MixerView/MixerPages.hpp                         MixerWindow
MixerView/MixerToolbar.cpp                       MixerWindow
MixerView/MixerToolbar.hpp                       MixerWindow
MixerView/ProfilePopoverView.cpp                 MixerWindow
MixerView/ProfilePopoverView.hpp                 MixerWindow
MixerView/StripParts.cpp                         MixerPages
MixerView/StripParts.hpp                         MixerPages
'

TESTS_TABLE='
Components/BusControlTest.hpp                    Widgets
Components/BusDevicePicker_test.cpp              Widgets
Components/BusSidebar_test.cpp                   Widgets
Components/DeviceChannelPairPicker_test.cpp      Widgets
Components/KeyboardFocus_test.cpp                Widgets
Components/KeyboardVolumeControl_test.cpp        Widgets
Components/LevelBar_test.cpp                     Widgets
Components/LiveMeters_test.cpp                   Widgets
Components/NumericField_test.cpp                 Widgets
Components/OutputCapControl_test.cpp             Widgets
Components/ScrollWheelCatcher_test.cpp           Widgets
Components/SharedWidgets_test.cpp                Widgets
Components/SpectrumView_test.cpp                 Widgets
Components/SteppedSlider_test.cpp                Widgets
Components/SymbolIcon_test.cpp                   Widgets
Components/UpdateViews_test.cpp                  Widgets
Components/VerticalFader_test.cpp                Widgets
Console/ConsoleCrossover_test.cpp                MixerPages
Console/ConsoleHardware_test.cpp                 MixerPages
Console/ConsoleLiveViews_test.cpp                Widgets
Console/ConsoleMixer_test.cpp                    MixerPages
Console/ConsoleResponse_test.cpp                 MixerPages
Console/ConsoleSpectrum_test.cpp                 Widgets
Console/ConsoleTicker_test.cpp                   Widgets
Console/ConsoleTiming_test.cpp                   MixerPages
Console/LocaleTypedNumbers_test.cpp              MixerPages
Console/RotaryControl_test.cpp                   Widgets
Core/Components/BusDeviceEntries_test.cpp        Widgets/Core
Core/Components/BusSidebarRowModel_test.cpp      Widgets/Core
Core/Components/ChannelPairEntries_test.cpp      Widgets/Core
Core/Components/LevelBarBallistics_test.cpp      Widgets/Core
Core/Components/LoudnessFigures_test.cpp         Widgets/Core
Core/Components/MeterColumn_test.cpp             Widgets/Core
Core/Components/SpectrumPlan_test.cpp            Widgets/Core
Core/Components/SteppedScale_test.cpp            Widgets/Core
Core/Components/VerticalFaderGeometry_test.cpp   Widgets/Core
Core/Components/ViewTexts_test.cpp               Support/Core
Core/Console/ConsoleClock_test.cpp               Widgets/Core
Core/Console/ConsoleLockWord_test.cpp            MixerPages/Core
Core/Console/ConsoleMeter_test.cpp               Widgets/Core
Core/Console/ConsoleMixerGeometry_test.cpp       MixerPages/Core
Core/Console/ConsoleSpectrumPlan_test.cpp        Widgets/Core
Core/Console/ConsoleStripTexts_test.cpp          MixerPages/Core
Core/Console/ConsoleStyle_test.cpp               Widgets/Core
Core/Console/ConsoleTimingTexts_test.cpp         MixerPages/Core
Core/Console/CrossoverEditing_test.cpp           MixerPages/Core
Core/Console/HardwareTexts_test.cpp              MixerPages/Core
Core/Console/RotaryLaw_test.cpp                  Widgets/Core
Core/DesktopWording_test.cpp                     Support/Core
Core/DetailWindow/EQBandRowTexts_test.cpp        EQEditor/Core
Core/DetailWindow/EQGraphGeometry_test.cpp       EQEditor/Core
Core/DetailWindow/EQGrid_test.cpp                Widgets/Core
Core/DetailWindow/EQResponseShapes_test.cpp      Widgets/Core
Core/DetailWindow/OperatorToolbarTexts_test.cpp  OperatorWindow/Core
Core/DetailWindow/ParametricEQEditor_test.cpp    EQEditor/Core
Core/DetailWindow/ProfilesTexts_test.cpp         OperatorWindow/Core
Core/DetailWindow/ResponseChartPlan_test.cpp     RoomWizard/Core
Core/DetailWindow/RoomWizardCorrectionTexts_test.cpp RoomWizard/Core
Core/DetailWindow/RoomWizardDeviceTexts_test.cpp RoomWizard/Core
Core/DetailWindow/RoomWizardMeasureTexts_test.cpp RoomWizard/Core
Core/DetailWindow/RoomWizardReviewTexts_test.cpp RoomWizard/Core
Core/DetailWindow/RoomWizardRules_test.cpp       RoomWizard/Core
Core/DetailWindow/RoutingTexts_test.cpp          OperatorWindow/Core
Core/DrawPlan_test.cpp                           Support/Core
Core/MenuBarView/MenuBarRules_test.cpp           TrayPanel/Core
Core/MixerView/BusDetailRules_test.cpp           MixerPages/Core
Core/MixerView/ChannelStripRules_test.cpp        MixerPages/Core
Core/MixerView/LevelMeterBallistics_test.cpp     Widgets/Core
Core/MixerView/MixerContainerRules_test.cpp      MixerWindow/Core
Core/MixerView/MixerToolbarRules_test.cpp        MixerWindow/Core
Core/MixerView/ProfilePopoverRules_test.cpp      MixerWindow/Core
Core/RelativeTimeText_test.cpp                   Support/Core
DetailWindow/BusConfigEditor_test.cpp            OperatorWindow
DetailWindow/BusRoutingSections_test.cpp         OperatorWindow
DetailWindow/BusSweepPanel_test.cpp              RoomWizard
DetailWindow/DetailWindowView_test.cpp           OperatorWindow
DetailWindow/EQBandRow_test.cpp                  EQEditor
DetailWindow/EQPlotPainter_test.cpp              Widgets
DetailWindow/ImpulseResponseImport_test.cpp      OperatorWindow
DetailWindow/InteractiveEQCurve_test.cpp         EQEditor
DetailWindow/MeasureStepFixture.hpp              RoomWizard
DetailWindow/OperatorMeasureTab_test.cpp         OperatorWindow
DetailWindow/OperatorToolbar_test.cpp            OperatorWindow
DetailWindow/OperatorWindowTest.hpp              OperatorWindow
DetailWindow/OutputRoutingView_test.cpp          OperatorWindow
DetailWindow/ParametricEQView_test.cpp           EQEditor
DetailWindow/ProfilesView_test.cpp               OperatorWindow
DetailWindow/ResponseChart_test.cpp              RoomWizard
DetailWindow/RoomCorrectionView_test.cpp         RoomWizard
DetailWindow/RoomWizardCorrectionSteps_test.cpp  RoomWizard
DetailWindow/RoomWizardDeviceSteps_test.cpp      RoomWizard
DetailWindow/RoomWizardEndToEnd_test.cpp         RoomWizard
DetailWindow/RoomWizardMeasureStep_test.cpp      RoomWizard
DetailWindow/RoomWizardNarrowPane_test.cpp       RoomWizard
DetailWindow/RoomWizardReviewStep_test.cpp       RoomWizard
DetailWindow/SettingsApiStatus_test.cpp          OperatorWindow
DetailWindow/SettingsView_test.cpp               OperatorWindow
MenuBarView/MenuBarView_test.cpp                 TrayPanel
MixerView/BusDetailSheet_test.cpp                MixerPages
MixerView/ChannelStripView_test.cpp              MixerPages
MixerView/LevelMeterView_test.cpp                Widgets
MixerView/MasterStripView_test.cpp               MixerPages
MixerView/MixerContainerView_test.cpp            MixerWindow
MixerView/MixerToolbar_test.cpp                  MixerWindow
MixerView/MixerWindowTest.hpp                    MixerWindow
MixerView/ProfilePopoverView_test.cpp            MixerWindow
'

fail() { echo "reorganise-views: $*" >&2; exit 1; }

# ---- Before anything moves
[ -d src/Views/Widgets ] && fail "src/Views/Widgets exists: the views were reorganised already"
[ -d src/Views/DetailWindow ] || fail "src/Views/DetailWindow is missing: not the layout this script moves"
[ -z "$(git status --porcelain)" ] || fail "the tree has uncommitted changes or untracked files; commit or stash them first"
git cat-file -e "$BASE^{commit}" 2>/dev/null || fail "base commit $BASE is not in this repository"

declare -A DEST=()  # src/Views/Components/X.cpp -> src/Views/Widgets/X.cpp (and tests/...)
add_rows() {  # top (src or tests), table
  local top=$1 path folder
  while read -r path folder; do
    [ -n "$path" ] || continue
    DEST["$top/Views/$path"]="$top/Views/$folder/${path##*/}"
  done <<<"$2"
}
add_rows src "$SRC_TABLE"
add_rows tests "$TESTS_TABLE"

uncovered=()
while IFS= read -r f; do
  case $f in */Views/Support/* | */Views/README.md) continue ;; esac
  [ -n "${DEST[$f]:-}" ] || uncovered+=("$f")
done < <(find src/Views tests/Views -type f | sort)
if [ "${#uncovered[@]}" -gt 0 ]; then
  echo "reorganise-views: these files have no row in the tables; add one each (path below Views/, new folder):" >&2
  printf '  %s\n' "${uncovered[@]}" >&2
  exit 1
fi
missing=()
for f in "${!DEST[@]}"; do [ -e "$f" ] || missing+=("$f"); done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "reorganise-views: rows for files that no longer exist (skipped; delete the rows):" >&2
  printf '  %s\n' "${missing[@]}" | sort >&2
fi
declare -A TAKEN=()
for f in "${!DEST[@]}"; do
  t=${DEST[$f]}
  [ -z "${TAKEN[$t]:-}" ] || fail "two rows move to $t: ${TAKEN[$t]} and $f"
  TAKEN[$t]=$f
  [ ! -e "$t" ] || fail "$t exists already"
done

# ---- 1. Move
for f in $(printf '%s\n' "${!DEST[@]}" | sort); do
  [ -e "$f" ] || continue
  mkdir -p "$(dirname "${DEST[$f]}")"
  git mv "$f" "${DEST[$f]}"
done
find src/Views tests/Views -depth -type d -empty -delete

# ---- 2. Merge the files written for the new layout
conflicts=()
while IFS= read -r p; do
  target=${p#"$PAYLOAD"/}
  if git cat-file -e "$BASE:$target" 2>/dev/null; then
    base_copy=$(mktemp)
    git show "$BASE:$target" >"$base_copy"
    git merge-file -L "$target" -L "base" -L "reorganised" "$target" "$base_copy" "$p" || conflicts+=("$target")
    rm -f "$base_copy"
  else
    [ ! -e "$target" ] || fail "$target exists already"
    mkdir -p "$(dirname "$target")"
    cp "$p" "$target"
  fi
done < <(find "$PAYLOAD" -type f | sort)

# ---- 3. Rewrite the moved files' paths
map=$(mktemp)
for f in "${!DEST[@]}"; do
  old=${f#*/}; new=${DEST[$f]#*/}  # Views/<old>/<name> -> Views/<new>/<name>
  printf '%s\t%s\n' "$old" "$new"
done >"$map"
git add -A
git grep -lIz -e 'Views/' -- . ":!scripts/dev/reorganise-views*" |
  MAP="$map" xargs -0 -r perl -pi -e '
    BEGIN { open(my $m, "<", $ENV{MAP}) or die; while (<$m>) { chomp; my ($o, $n) = split /\t/; $M{$o} = $n } }
    s{(?<![A-Za-z0-9_])(Views/[A-Za-z0-9_/]+\.(?:hpp|cpp|h))\b}{exists $M{$1} ? $M{$1} : $1}ge;'
rm -f "$map"
git add -A

# ---- 4. Whatever still names an old folder, and the layering check
status=0
if [ "${#conflicts[@]}" -gt 0 ]; then
  echo "reorganise-views: merge conflicts to resolve by hand (markers left in place):" >&2
  printf '  %s\n' "${conflicts[@]}" >&2
  status=1
fi
leftovers=$(git grep -nIE -e "Views[/_]($OLD_FOLDERS)([^A-Za-z0-9_]|\$)" -- . ":!scripts/dev/reorganise-views*" || true)
if [ -n "$leftovers" ]; then
  echo "reorganise-views: these lines still name an old folder; fix them by hand:" >&2
  echo "$leftovers" >&2
  status=1
fi
./scripts/check-layering.sh || status=1
if [ "$status" -eq 0 ]; then
  echo "reorganise-views: done and staged. Reconfigure, build, run the tests, then commit."
fi
exit "$status"
