#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/ProgramMute.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

class AudioRouter;

// What a measurement session uses of the application controller. The
// controller implements it; a session holds it weakly and treats a delegate
// that is gone as a controller that is not processing. Main thread only.
class MeasurementControllerDelegate {
public:
    virtual ~MeasurementControllerDelegate() = default;

    // The controller's router, present for the controller's whole life.
    virtual AudioRouter& router() = 0;
    // The configured buses, in order; buses are found by id (first match).
    virtual const std::vector<OutputBusConfig>& outputBusConfigs() const = 0;
    virtual bool isProcessing() const = 0;
    virtual float masterVolumeDb() const = 0;
    virtual bool isMasterMuted() const = 0;
    virtual bool isPanicActive() const = 0;
    virtual bool isABComparing() const = 0;

    // Flips the bus's mute and pushes it to the running bus; an unknown id changes nothing.
    virtual void toggleBusMute(const Uuid& id) = 0;
    // Mutes an unmuted bus because a test signal stopped, for the mute's cause: a safety mute,
    // not the user's, that outlives the session (safetyMutedBuses) until the bus's mute is changed.
    virtual void muteBusForSafety(const ProgramMute& mute) { toggleBusMute(mute.bus); }
    // The buses muted so and not changed since, oldest first.
    virtual std::vector<Uuid> safetyMutedBuses() const { return {}; }
    // The safety mute holding the bus, with its cause; none while the bus's mute is the user's.
    virtual std::optional<ProgramMute> programMute(const Uuid& id) const {
        static_cast<void>(id);
        return std::nullopt;
    }
    // A measurement's isolation: only that bus plays (its own mute still holds) on top of the
    // user's mutes and solos, which stay as they are; none ends it. Never stored.
    virtual void isolateBus(const std::optional<Uuid>& id) = 0;
    // A trial on the live bus, held beside what the user set: it plays and shows, and is stored
    // only once kept. False when the bus is unknown or the EQ is refused.
    virtual bool tryBusVolume(const Uuid& id, float db) = 0;
    virtual bool tryBusPEQ(const Uuid& id, const PEQBandText& bands) = 0;
    // The trial becomes what the user set, or goes back to it.
    virtual void keepTrial() = 0;
    virtual void discardTrial() = 0;
    // Stores and applies the bus's user bands; false (nothing changed) when the bus
    // is unknown or the bands or the combined EQ are refused.
    virtual bool updateBusPEQ(const Uuid& id, const PEQBandText& bands) = 0;
    // The rate of the bus's running output; none without one.
    virtual std::optional<double> runningSampleRate(const Uuid& id) const = 0;
    // Makes the taps, designed at `designRate`, the bus's correction filter named `source`, in
    // place of an earlier one of that source; false, nothing changed, when the bus is unknown or
    // not running, or the taps are refused (said in the controller's message).
    virtual bool applyCorrectionFIR(const Uuid& id, const std::string& source, const std::vector<float>& taps,
                                    double designRate) = 0;
    // Stores the master level, keeps it for the next launch and applies it.
    virtual void setMasterVolume(float db) = 0;
};

}  // namespace veltro
