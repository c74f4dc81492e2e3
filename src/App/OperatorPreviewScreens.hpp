#pragma once

// What the operator preview photographs, in which order and size, and whether a call captures at
// all: the rules of a capture run without any window. Main thread.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro::preview {

inline constexpr const char* kSkipVariable = "VELTRO_OPERATOR_SKIP_CAPTURE";
inline constexpr const char* kWindowTitle = "Operator review • audio disabled • simulated meters";
inline constexpr const char* kNotesFile = "SCREENSHOTS.txt";
inline constexpr std::string_view kNotes =
    "Native views; saved Ravore Davo v2 snapshot; audio disabled; meters simulated.\n";
inline constexpr const char* kErrorFile = "ERROR.txt";
inline constexpr const char* kCancelled = "Capture cancelled: the mixer window closed";
// Each window is shown this long before it is photographed.
inline constexpr std::chrono::seconds kSettle{1};

// RoomCorrectionSplit: the wizard in its split layout (a bus swept) with a long error of the session.
enum class ScreenKind { Mixer, OperatorWindow, TrayPanel, BusDetail, ProfilePopover, RoomCorrection, RoomCorrectionSplit };

struct ScreenSize {
    int width = 0;
    int height = 0;
    bool operator==(const ScreenSize&) const = default;
};

struct PreviewScreen {
    std::string name;  // the PNG's name without ".png"
    ScreenKind kind = ScreenKind::Mixer;
    int argument = 0;  // the Operator window's tab, or the wizard's step
    ScreenSize size;   // the window's content size
};

// The content size a screen's window gets, by its name.
ScreenSize windowContentSize(std::string_view name);

// The screens of one run, in order; the bus detail only while a bus is selected.
std::vector<PreviewScreen> previewScreens(bool busSelected);

// The error the split-layout wizard of a step shows: the session's own wording for what fails there.
std::string splitLayoutError(int step);

// The two variables as the process environment holds them at one moment.
struct PreviewEnvironment {
    std::optional<std::string> directory;
    std::optional<std::string> skip;
    static PreviewEnvironment ofProcess();
};

// The folder a call captures into, unchanged; none when the preview is off or skipped.
std::optional<std::filesystem::path> captureFolder(const PreviewEnvironment& environment);

}  // namespace veltro::preview
