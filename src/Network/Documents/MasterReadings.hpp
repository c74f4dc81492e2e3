#pragma once

#include <string>

#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

// The master's published state as its readers follow it; the master control implements it.
// Main thread.
class MasterReadings {
public:
    virtual ~MasterReadings() = default;

    virtual ReadOnlyObservable<float>& masterLevel() = 0;
    virtual ReadOnlyObservable<bool>& masterMuted() = 0;
    virtual ReadOnlyObservable<bool>& panicActive() = 0;
    virtual ReadOnlyObservable<bool>& abComparing() = 0;
    virtual ReadOnlyObservable<std::string>& keyboardStatus() = 0;
};

}  // namespace veltro
