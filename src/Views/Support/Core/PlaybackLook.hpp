#pragma once

#include <string>
#include <string_view>

#include "Models/PlaybackState.hpp"
#include "Views/Support/Core/Theme.hpp"

// How every window shows what processing plays: the status dot, its word and the banner's title and
// reason, all from the one published playback state.
namespace veltro::support {

struct PlaybackLook {
    ColorRole dot = ColorRole::Grey;
    bool glows = false;         // playing
    bool banner = false;        // processing is on and waits or stalled: the reason is shown
    const char* word = "";      // "Waiting" or "Stalled" while there is a banner
    const char* title = "";     // the banner's title
    std::string reason;         // the banner's text, and the dot's help
    // The texts compare by their characters, not where they are kept.
    friend bool operator==(const PlaybackLook& a, const PlaybackLook& b) {
        return a.dot == b.dot && a.glows == b.glows && a.banner == b.banner && std::string_view(a.word) == b.word &&
               std::string_view(a.title) == b.title && a.reason == b.reason;
    }
};

inline constexpr const char* kWaitingWord = "Waiting";
inline constexpr const char* kStalledWord = "Stalled";
inline constexpr const char* kWaitingTitle = "Processing is on, but nothing plays";
inline constexpr const char* kStalledTitle = "Processing is on, but an output stalled";

PlaybackLook playbackLook(const PlaybackState& state);

}  // namespace veltro::support
