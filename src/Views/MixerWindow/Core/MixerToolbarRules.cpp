/*
 * Turns one snapshot of controller values into everything the toolbar shows, as a pure function:
 * equal input gives an equal look, which can be compared with ==. Fields not set here keep their
 * defaults.
 */
#include "Views/MixerWindow/Core/MixerToolbarRules.hpp"

#include "Views/Widgets/Controls/Core/ProfileNameText.hpp"
#include "Views/Support/Core/PlaybackLook.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"
#include "Views/Support/Core/ViewTexts.hpp"

namespace veltro::mixerwindow {

ToolbarLook toolbarLook(const ToolbarState& state, const support::ToolbarTexts& texts) {
    ToolbarLook look;
    look.startStopText = state.processing ? texts.stop : texts.start;
    look.startStopSymbol = state.processing ? texts.stopSymbol : texts.startSymbol;
    look.startStopTint = state.processing ? ColorRole::Red : ColorRole::Accent;
    const support::PlaybackLook playback = support::playbackLook(state.playback);
    // A playback problem counts only while processing runs; when stopped, the dot is grey and
    // statusHelp stays empty whatever the playback state says.
    const bool troubled = state.processing && playback.banner;
    look.statusDot = troubled ? playback.dot : state.processing ? ColorRole::Green : ColorRole::Grey;
    if (troubled) look.statusHelp = std::string(playback.word) + ": " + playback.reason;
    look.showsAB = state.processing;
    look.abText = state.comparing ? texts.eqBypassed : texts.eqOn;
    look.abTextRole = state.comparing ? ColorRole::Orange : ColorRole::Primary;
    // Left empty when not comparing, which is distinct from a tint of Primary.
    if (state.comparing) look.abTint = ColorRole::Orange;
    look.profileText = state.profile.value_or(widgets::kNoProfileText);
    // Kept apart from profileText so that shortening a long name cannot cut the mark off. Without
    // a profile, no mark is set even if profileModified is true.
    if (state.profile && state.profileModified) look.profileMark = widgets::kProfileModifiedMark;
    look.muteSymbol = state.muted ? texts.mutedSymbol : texts.unmutedSymbol;
    look.muteRole = state.muted ? ColorRole::Red : ColorRole::Primary;
    look.readout = support::level(state.masterDb);
    look.readoutRole = state.muted ? ColorRole::Red : ColorRole::Primary;
    return look;
}

}  // namespace veltro::mixerwindow
