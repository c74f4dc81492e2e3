#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/ProgramMute.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

// The bus list and what is known of each bus, as its readers follow them; the bus editor
// implements it. Main thread.
class BusReadings {
public:
    virtual ~BusReadings() = default;

    // Told after every write of the list, equal or not.
    virtual ReadOnlyObservable<std::vector<OutputBusConfig>>& buses() = 0;
    virtual ReadOnlyObservable<std::optional<Uuid>>& selection() = 0;
    // Enabled buses on a listed device that do not play while processing runs.
    virtual ReadOnlyObservable<std::set<Uuid>>& waiting() = 0;
    // The bus's place in the views' palette.
    virtual int colorSlot(const Uuid& id) const = 0;
    // The mutes the program set by itself, with their causes, oldest first (ProgramMute).
    virtual ReadOnlyObservable<std::vector<ProgramMute>>& programMuted() = 0;
    // The bus's entry of programMuted, or null: muted by the program, not by the user.
    const ProgramMute* programMute(const Uuid& id) {
        for (const ProgramMute& mute : programMuted().get())
            if (mute.bus == id) return &mute;
        return nullptr;
    }

    // What the control API reads of each bus's running output; an id without one reads false and
    // 0. None of them allocates.
    // The output has rendered within the last 0.5 s.
    virtual bool busRendering(const Uuid& id) const = 0;
    virtual float busLimiterGainReductionDb(const Uuid& id) const = 0;
    // The correction filter the bus's entry names: whether its running output plays it, and
    // why it did not load when it could not be.
    struct CorrectionState {
        bool playing = false;
        std::optional<std::string> missing;
        bool operator==(const CorrectionState&) const = default;
    };
    virtual CorrectionState correctionState(const Uuid& id) const = 0;
};

}  // namespace veltro
