#include "Views/OperatorWindow/Core/OperatorToolbarTexts.hpp"

#include "Views/Widgets/Controls/Core/ProfileNameText.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"

namespace veltro::operatorwindow {

std::string startStopHelp(bool processing) {
    return processing ? support::kDesktopTexts.stopProcessingHelp : support::kDesktopTexts.startProcessingHelp;
}

std::string abHelp() { return std::string(support::kToolbarTexts.abHelp) + " " + support::kDesktopTexts.speakerControlsShortcut; }

std::string levelText(float db) { return support::level(db) + " dB"; }

ToolbarLook toolbarLook(const ToolbarState& state) {
    ToolbarLook look;
    look.startStopText = state.processing ? support::kToolbarTexts.stop : support::kToolbarTexts.start;
    look.startStopSymbol = state.processing ? support::kToolbarTexts.stopSymbol : support::kToolbarTexts.startSymbol;
    look.startStopHelp = startStopHelp(state.processing);
    look.startStopTint = state.processing ? ColorRole::Red : ColorRole::Accent;
    look.statusText = state.processing ? kOperatorToolbarTexts.capturing : kOperatorToolbarTexts.stopped;
    look.statusDot = state.processing ? ColorRole::Green : ColorRole::Grey;
    look.glows = state.processing;
    look.showsAB = state.processing;
    look.abText = state.comparing ? support::kToolbarTexts.eqBypassed : support::kToolbarTexts.eqOn;
    if (state.comparing) look.abTint = ColorRole::Orange;
    look.showsLoudness = state.processing;
    look.muteSymbol = state.muted ? support::kToolbarTexts.mutedSymbol : support::kToolbarTexts.unmutedSymbol;
    look.muteRole = state.muted ? ColorRole::Red : ColorRole::Primary;
    look.levelText = levelText(state.masterDb);
    if (state.profile) {
        look.profileName = widgets::profileNameText(*state.profile, state.profileModified);
        look.profileHelp = widgets::profileNameHelp(*state.profile, state.profileModified);
    }
    return look;
}

}  // namespace veltro::operatorwindow
