#pragma once

#include <map>
#include <set>
#include <utility>

#include "Models/TimingReadout.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

// The meters' published read-outs; the meters implement it. Main thread.
class MeterReadings {
public:
    virtual ~MeterReadings() = default;

    // The rate the console's responses are drawn at.
    virtual ReadOnlyObservable<double>& sampleRate() = 0;

    // The tick's copies, which notify nobody: the outputs rendering now, their peaks and the console's
    // timing records. Lent from the meters' own storage (read at the frame rate), valid until the
    // next tick.
    using PeakLevels = std::map<Uuid, std::pair<float, float>>;  // linear (left, right)
    virtual const std::set<Uuid>& rendering() const = 0;
    virtual const PeakLevels& peaks() const = 0;
    virtual const TimingTable& timing() const = 0;
};

}  // namespace veltro
