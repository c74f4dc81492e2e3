#pragma once

#include <map>
#include <set>

#include "Models/StallRecovery.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

// The stalled outputs and their last recoveries; the stall monitor implements it. Main thread.
class StallReadings {
public:
    virtual ~StallReadings() = default;

    // Running buses whose output has made no progress for 3 s.
    virtual ReadOnlyObservable<std::set<Uuid>>& stalled() = 0;
    virtual ReadOnlyObservable<std::map<Uuid, StallRecovery>>& recoveries() = 0;
};

}  // namespace veltro
