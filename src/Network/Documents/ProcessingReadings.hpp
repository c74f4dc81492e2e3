#pragma once

#include <optional>
#include <string>

#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

// How processing last stopped and what a device change lost, as its readers follow them; the
// processing control implements it. Main thread.
class ProcessingReadings {
public:
    virtual ~ProcessingReadings() = default;

    // Why processing last stopped, as the lifecycle record holds it ("none" before any stop).
    virtual ReadOnlyObservable<std::string>& stopReason() = 0;
    // The last start resumed processing that an unclean end had interrupted.
    virtual ReadOnlyObservable<bool>& resumedUnclean() = 0;
    // What a device change lost and waits for; nothing while none is lost.
    virtual ReadOnlyObservable<std::optional<std::string>>& deviceChangeNotice() = 0;
};

}  // namespace veltro
