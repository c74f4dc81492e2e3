#pragma once

// Texts that point the user at a place of the desktop, worded for Linux desktops; every view that
// shows one takes it from here.
namespace veltro::support {

// The keyboard volume section's settings button; shown only while the media keys offer a settings page.
inline constexpr const char* kOpenKeyboardSettings = "Open keyboard settings";

// The keyboard volume explanation in the Settings page.
inline constexpr const char* kKeyboardVolumeExplanation =
    "When the output device has no volume of its own, DSP takes the volume keys over while processing runs; "
    "this needs an X11 session in which no other program holds those keys.";

// The profiles folder note.
inline constexpr const char* kProfilesFolderNote =
    "Veltro DSP keeps its profiles in this folder. Profiles kept elsewhere (another installation, a backup) "
    "appear here only after you import them.";

// The launch-at-login help text.
inline constexpr const char* kLaunchAtLoginHelp =
    "Add Veltro DSP to your desktop's autostart applications so it starts when you log in. The entry starts "
    "this copy of the program: the installed one, or the build folder's when you turn it on from there.";

// The microphone permission hint.
inline constexpr const char* kMicrophoneAccessHint =
    "Allow Veltro DSP microphone access in your desktop's privacy settings";

// The microphone picker's note.
inline constexpr const char* kMicrophoneListNote =
    "Microphones appear here as the sound server lists them. Selecting a mic does not change the system default input.";

// The banner of the tray panel and the mixer window while no sound server runs.
inline constexpr const char* kNoAudioSessionBanner = "No PipeWire session: simulated devices";

// Help texts naming the bound shortcuts.
inline constexpr const char* kPanicHelp = "Panic! Mute master instantly (Ctrl+M)";
inline constexpr const char* kStopProcessingHelp = "Stop processing (Ctrl+.)";
inline constexpr const char* kStartProcessingHelp = "Start processing (Ctrl+.)";
inline constexpr const char* kSpeakerControlsShortcut = "(Ctrl+B)";
inline constexpr const char* kFineDragHint = "Alt/Shift: fine";

}  // namespace veltro::support
