/*
 * Derives the toolbar's whole appearance from one ToolbarState, keeping nothing between calls. The
 * processing flag comes first: it picks the start or stop wording and decides whether the playback
 * state can affect the status pill. Fields that do not apply keep their ToolbarLook defaults, so
 * two results can be compared as a whole.
 */
#include "Views/OperatorWindow/Core/OperatorToolbarTexts.hpp"

#include "Views/Widgets/Controls/Core/ProfileNameText.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/Core/PlaybackLook.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"

namespace veltro::operatorwindow {

std::string startStopHelp(bool processing, const OperatorToolbarTexts& texts) {
    return processing ? texts.desktop.stopProcessingHelp : texts.desktop.startProcessingHelp;
}

std::string abHelp(const OperatorToolbarTexts& texts) {
    return std::string(texts.toolbar.abHelp) + " " + texts.desktop.speakerControlsShortcut;
}

std::string levelText(float db) { return support::level(db) + " dB"; }

ToolbarLook toolbarLook(const ToolbarState& state, const OperatorToolbarTexts& texts) {
    ToolbarLook look;
    look.startStopText = state.processing ? texts.toolbar.stop : texts.toolbar.start;
    look.startStopSymbol = state.processing ? texts.toolbar.stopSymbol : texts.toolbar.startSymbol;
    look.startStopHelp = startStopHelp(state.processing, texts);
    look.startStopTint = state.processing ? ColorRole::Red : ColorRole::Accent;
    // Processing on, waiting or stalled: the pill says which, and why in its help.
    const support::PlaybackLook playback = support::playbackLook(state.playback);
    // A playback banner counts only while processing; when stopped, the pill reads "Stopped"
    // whatever the playback state. With processing on and a banner, the pill takes the playback
    // word, dot and reason and loses its glow, while the A/B switch and loudness stay shown.
    const bool troubled = state.processing && playback.banner;
    look.statusText = troubled ? playback.word : state.processing ? texts.capturing : texts.stopped;
    look.statusDot = troubled ? playback.dot : state.processing ? ColorRole::Green : ColorRole::Grey;
    look.glows = state.processing && !troubled;
    if (troubled) look.statusHelp = playback.reason;
    look.showsAB = state.processing;
    // The text is set even while the switch is hidden; the tint stays empty unless comparing.
    look.abText = state.comparing ? texts.toolbar.eqBypassed : texts.toolbar.eqOn;
    if (state.comparing) look.abTint = ColorRole::Orange;
    look.showsLoudness = state.processing;
    look.muteSymbol = state.muted ? texts.toolbar.mutedSymbol : texts.toolbar.unmutedSymbol;
    look.muteRole = state.muted ? ColorRole::Red : ColorRole::Primary;
    look.levelText = levelText(state.masterDb);
    // Without an active profile the name stays empty as an optional, distinct from a profile with
    // an empty name.
    if (state.profile) {
        look.profileName = widgets::profileNameText(*state.profile, state.profileModified);
        look.profileHelp = widgets::profileNameHelp(*state.profile, state.profileModified);
    }
    return look;
}

}  // namespace veltro::operatorwindow
