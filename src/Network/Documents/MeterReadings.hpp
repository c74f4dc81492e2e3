#pragma once

#include <map>
#include <set>
#include <utility>

#include "Audio/Router/SpectrumReadings.hpp"
#include "Models/TimingReadout.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

class APIRouterView;

// The meters' published read-outs; the meters implement it. Main thread.
class MeterReadings {
public:
    virtual ~MeterReadings() = default;

    // The rate the console's responses are drawn at.
    virtual ReadOnlyObservable<double>& sampleRate() = 0;

    using PeakLevels = std::map<Uuid, std::pair<float, float>>;  // linear (left, right)
    // The tick's copies, which notify nobody: the outputs rendering now, their peaks (read for every
    // bus twenty times a second by the control API) and the console's timing records. Lent from the
    // meters' own storage (read at the frame rate), valid until the next tick.
    virtual const std::set<Uuid>& rendering() const = 0;
    virtual const PeakLevels& peaks() const = 0;
    virtual const TimingTable& timing() const = 0;
    // The router's spectrum at the moment of the read.
    virtual SpectrumReadings spectrumSnapshot() const = 0;
    // The engine's values for the documents; nullptr without an engine.
    virtual const APIRouterView* engine() const = 0;
};

}  // namespace veltro
