/*
 * Decides from the environment whether a capture happens and where, and lays out the ordered list
 * of screens with their names, arguments and sizes. It makes no widgets: the run walks the list,
 * and the names become the file names.
 */
#include "App/OperatorPreviewScreens.hpp"

#include <cstdlib>

#include "Controller/Launch/LaunchSequence.hpp"

namespace veltro::preview {

namespace {

std::optional<std::string> variable(const char* name) {
    // Copied at once, since a later change to the environment may invalidate the pointer. A
    // variable set to nothing gives an empty string, not nullopt.
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

}  // namespace

ScreenSize windowContentSize(std::string_view name) {
    return name == "07-menu-bar" ? ScreenSize{340, 650} : ScreenSize{1280, 900};
}

std::vector<PreviewScreen> previewScreens(bool busSelected) {
    std::vector<PreviewScreen> screens;
    const auto add = [&screens](std::string name, ScreenKind kind, int argument = 0) {
        // Read before the push, which moves `name` away.
        const ScreenSize size = windowContentSize(name);
        screens.push_back({std::move(name), kind, argument, size});
    };
    add("01-mixer", ScreenKind::Mixer);
    const char* const tabs[] = {"02-routing", "03-parametric-eq", "04-measure", "05-profiles", "06-settings"};
    // The loop index is later cast to OperatorTab, so the order of these names must follow that
    // enum.
    for (int tab = 0; tab < 5; ++tab) add(tabs[tab], ScreenKind::OperatorWindow, tab);
    add("07-menu-bar", ScreenKind::TrayPanel);
    if (busSelected) add("08-bus-detail", ScreenKind::BusDetail);
    add("09-profile-popover", ScreenKind::ProfilePopover);
    for (int step = 2; step <= 6; ++step) add("measure-step-" + std::to_string(step), ScreenKind::RoomCorrection, step);
    for (int step = 1; step <= 6; ++step) add("measure-split-" + std::to_string(step), ScreenKind::RoomCorrectionSplit, step);
    // Twenty screens with a bus selected, nineteen without.
    return screens;
}

std::string splitLayoutError(int step) {
    if (step == 5)
        return "Live uncalibrated measurements support reviewed cut-only PEQ. Automatic inverse FIR can boost speaker "
               "stopbands. FIR needs loaded impulse responses: Save IRs, then Load IRs.";
    return "Measure all buses requires a mic that passed calibration (UMIK file or pink-noise sanity). Continuity mics "
           "are unfit.";
}

PreviewEnvironment PreviewEnvironment::ofProcess() {
    return {variable(LaunchSequence::kReviewModeVariable), variable(kSkipVariable)};
}

std::optional<std::filesystem::path> captureFolder(const PreviewEnvironment& environment) {
    // Only the exact text "1" skips; "true" or "0" does not.
    if (!environment.directory || environment.skip == "1") return std::nullopt;
    return std::filesystem::path(*environment.directory);
}

}  // namespace veltro::preview
