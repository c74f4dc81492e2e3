#pragma once

// The keyboard shortcuts of the windows, in the portable text form of a key sequence. Every shortcut
// is scoped to its window, so a key bound in two windows works in each.
namespace veltro::support {

// Mixer window.
inline constexpr const char* kToggleProcessing = "Ctrl+.";
inline constexpr const char* kPanic = "Ctrl+M";
inline constexpr const char* kOpenOperatorWindow = "Ctrl+Shift+O";
// Mixer and Operator windows: close the window; quit as the panel's "Quit" does (the panel too).
inline constexpr const char* kCloseWindow = "Ctrl+W";
inline constexpr const char* kQuit = "Ctrl+Q";
// Menu-bar panel: start and stop.
inline constexpr const char* kPanelStartStop = "Space";
// Operator window: the five tabs, the speaker controls, master mute, start and stop.
inline constexpr const char* kOperatorTabs[5] = {"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5"};
inline constexpr const char* kOperatorSpeakerControls = "Ctrl+B";
inline constexpr const char* kOperatorMasterMute = "Ctrl+M";
inline constexpr const char* kOperatorToggleProcessing = "Ctrl+.";
// Bus detail sheet: "Done" (Escape and Ctrl+W close it too).
inline constexpr const char* kBusSheetDone = "Ctrl+Esc";
// Profile save and rename sheets: confirm.
inline constexpr const char* kConfirmSheet = "Ctrl+Return";
// Knob and EQ-graph drags: Alt or Shift held scales the drag by this factor.
inline constexpr double kFineDragFactor = 0.1;

}  // namespace veltro::support
