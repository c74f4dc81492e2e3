#pragma once

// Texts that point the user at a place of the desktop, worded for Linux desktops; every view that
// shows one takes it from here.
namespace veltro::support {

// The page's fixed texts.
struct DesktopTexts {
    // The keyboard volume section's settings button; shown only while the media keys offer a settings page.
    const char* openKeyboardSettings = "Open keyboard settings";
    // The help of the keyboard volume's check buttons: what they look for on a Linux desktop.
    const char* keyboardCheckHelp =
        "Looks again for what keyboard volume needs: an X11 session in which no other program holds the volume "
        "keys, and an output without a volume of its own. The status shows what it found.";
    // The keyboard volume explanation in the Settings page.
    const char* keyboardVolumeExplanation =
        "When the output device has no volume of its own, DSP takes the volume keys over while processing runs; "
        "this needs an X11 session in which no other program holds those keys.";
    // The profiles folder note.
    const char* profilesFolderNote =
        "Veltro DSP keeps its profiles in this folder. Profiles kept elsewhere (another installation, a backup) "
        "appear here only after you import them.";
    // The launch-at-login help text.
    const char* launchAtLoginHelp =
        "Add Veltro DSP to your desktop's autostart applications so it starts when you log in. The entry starts "
        "this copy of the program: the installed one, or the build folder's when you turn it on from there.";
    // The microphone permission hint.
    const char* microphoneAccessHint =
        "Allow Veltro DSP microphone access in your desktop's privacy settings";
    // The microphone picker's note.
    const char* microphoneListNote =
        "Microphones appear here as the sound server lists them. Selecting a mic does not change the system default input.";
    // The banner of the tray panel and the mixer window while no sound server runs.
    const char* noAudioSessionBanner = "No PipeWire session: simulated devices";
    // Help texts naming the bound shortcuts.
    const char* panicHelp = "Panic! Mute master instantly (Ctrl+M)";
    const char* stopProcessingHelp = "Stop processing (Ctrl+.)";
    const char* startProcessingHelp = "Start processing (Ctrl+.)";
    const char* speakerControlsShortcut = "(Ctrl+B)";
    const char* fineDragHint = "Alt/Shift: fine";
};
inline constexpr DesktopTexts kDesktopTexts{};








}  // namespace veltro::support
