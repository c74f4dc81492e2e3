#pragma once

#include <string>

#include "Models/NowPlayingMetadata.hpp"

// The now-playing line that the mixer window's status bar and the tray panel show.
namespace veltro::support {

// The artist and title slots (empty when absent) and whether the "—" between them shows, which it
// does when both are present, even empty.
struct NowPlayingLine {
    std::string artist;
    bool separator = false;
    std::string title;
    friend bool operator==(const NowPlayingLine&, const NowPlayingLine&) = default;
};

inline constexpr const char* kNowPlayingSeparator = "\u2014";

NowPlayingLine nowPlayingLine(const NowPlayingMetadata& record);

}  // namespace veltro::support
