#pragma once

#include <optional>

#include "Models/NowPlayingMetadata.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

// What plays now, as the desktop last told; the now-playing follower implements it. Main thread.
class NowPlayingReadings {
public:
    virtual ~NowPlayingReadings() = default;

    // Told on every record, equal or not.
    virtual ReadOnlyObservable<std::optional<NowPlayingMetadata>>& track() = 0;
};

}  // namespace veltro
