#pragma once

#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

// The meters' published read-outs; the meters implement it. Main thread.
class MeterReadings {
public:
    virtual ~MeterReadings() = default;

    // The rate the console's responses are drawn at.
    virtual ReadOnlyObservable<double>& sampleRate() = 0;
};

}  // namespace veltro
