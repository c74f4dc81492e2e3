#pragma once

// What the toolbars of both windows share: the start and stop, EQ and mute words and symbols, the
// master slider's scale, the master controls' accessible names, the help of the A/B switch and the
// panic bar's words.
namespace veltro::support {

// The page's fixed texts.
struct ToolbarTexts {
    const char* start = "Start";
    const char* stop = "Stop";
    const char* startSymbol = "play.circle.fill";
    const char* stopSymbol = "stop.circle.fill";
    const char* eqOn = "EQ ON";
    const char* eqBypassed = "EQ BYPASSED";
    const char* abHelp = "Compare user EQ and room correction; keep crossover, level, and speaker controls";
    const char* mutedSymbol = "speaker.slash.fill";
    const char* unmutedSymbol = "speaker.wave.2.fill";
    const char* masterMuteName = "Master mute";
    const char* masterVolumeName = "Master volume";
    // The bar every window with master controls shows while a panic holds, and its clear.
    const char* panicTitle = "PANIC \u2014 Master muted";
    const char* clearPanic = "Un-mute";
};
inline constexpr ToolbarTexts kToolbarTexts{};

// The master slider: −60…+12 dB in 0.5 dB steps.
inline constexpr double kMasterVolumeLower = -60.0;
inline constexpr double kMasterVolumeUpper = 12.0;
inline constexpr double kMasterVolumeStep = 0.5;


}  // namespace veltro::support
