#include "Views/MixerWindow/Core/MixerToolbarRules.hpp"

#include "Views/Widgets/Controls/Core/ProfileNameText.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"
#include "Views/Support/Core/ViewTexts.hpp"

namespace veltro::mixerwindow {

ToolbarLook toolbarLook(const ToolbarState& state) {
    ToolbarLook look;
    look.startStopText = state.processing ? support::kToolbarTexts.stop : support::kToolbarTexts.start;
    look.startStopSymbol = state.processing ? support::kToolbarTexts.stopSymbol : support::kToolbarTexts.startSymbol;
    look.startStopTint = state.processing ? ColorRole::Red : ColorRole::Accent;
    look.statusDot = state.processing ? ColorRole::Green : ColorRole::Grey;
    look.showsAB = state.processing;
    look.abText = state.comparing ? support::kToolbarTexts.eqBypassed : support::kToolbarTexts.eqOn;
    look.abTextRole = state.comparing ? ColorRole::Orange : ColorRole::Primary;
    if (state.comparing) look.abTint = ColorRole::Orange;
    look.profileText = state.profile.value_or(kProfileFallback);
    if (state.profile && state.profileModified) look.profileMark = widgets::kProfileModifiedMark;
    look.muteSymbol = state.muted ? support::kToolbarTexts.mutedSymbol : support::kToolbarTexts.unmutedSymbol;
    look.muteRole = state.muted ? ColorRole::Red : ColorRole::Primary;
    look.readout = support::level(state.masterDb);
    look.readoutRole = state.muted ? ColorRole::Red : ColorRole::Primary;
    return look;
}

}  // namespace veltro::mixerwindow
