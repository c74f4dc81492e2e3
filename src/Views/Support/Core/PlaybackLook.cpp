/*
 * Maps a playback state to its look, starting from the grey, bannerless default that a stopped
 * state keeps.
 */
#include "Views/Support/Core/PlaybackLook.hpp"

namespace veltro::support {

PlaybackLook playbackLook(const PlaybackState& state) {
    PlaybackLook look;
    look.reason = state.reason;
    switch (state.kind) {
        case PlaybackState::Kind::stopped: break;
        case PlaybackState::Kind::playing:
            look.dot = ColorRole::Green;
            look.glows = true;
            break;
        case PlaybackState::Kind::waiting:
            // Assigning the whole look also replaces the reason set above, so it is passed again;
            // the values follow the member order.
            look = {ColorRole::Orange, false, true, kWaitingWord, kWaitingTitle, state.reason};
            break;
        case PlaybackState::Kind::stalled:
            look = {ColorRole::Red, false, true, kStalledWord, kStalledTitle, state.reason};
            break;
    }
    return look;
}

}  // namespace veltro::support
