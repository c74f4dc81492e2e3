#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Router/SpectrumReadings.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/StallRecovery.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

class APIRouterView;
class DiagnosticsSessionPort;

// What a refresh of the read documents reads again: every reading, or only the engine's (the router
// view's), when the caller knows that the rest are as the last refresh read them.
enum class SnapshotInputs { all, engine };

// What the control API reads: everything the status, measurement and spectrum
// documents are made of, and what the routes read back after a command. Every
// call is made on the main thread. The entries with a body are the fallbacks of
// a controller without an engine: no router view, no stalls, no records, no
// session. What the documents read twenty times a second is lent from the
// owner's own storage, valid until it next changes.
class APIReadings {
public:
    virtual ~APIReadings() = default;

    using PeakLevels = std::map<Uuid, std::pair<float, float>>;  // linear (left, right)

    virtual bool isProcessing() const = 0;
    virtual const std::string& lastStopReason() const = 0;
    virtual bool resumedFromUnclean() const = 0;
    virtual bool busRendering(const Uuid& id) const = 0;
    virtual float busLimiterGainReductionDb(const Uuid& id) const = 0;
    virtual bool isABComparing() const = 0;
    virtual float masterVolumeDb() const = 0;
    virtual bool isMasterMuted() const = 0;
    virtual const std::string& keyboardVolumeStatus() const = 0;
    virtual const std::vector<OutputBusConfig>& outputBusConfigs() const = 0;
    // The stored map itself: read for every bus twenty times a second.
    virtual const PeakLevels& peakLevels() const = 0;
    // The router's spectrum at the moment of the read; the server encodes it.
    virtual SpectrumReadings spectrumSnapshot() const = 0;
    // The active profile's name, lent.
    virtual const std::optional<std::string>& activeProfile() const { return kNoText; }
    // The buses differ from what the active profile holds.
    virtual bool activeProfileModified() const { return false; }
    // The buses are held by no stored profile (the active one's changed, or none is active while
    // buses are listed).
    virtual bool holdsUnsavedSetup() const { return activeProfileModified(); }
    // The correction filter the bus's entry names: whether its running output plays it, and
    // why it did not load when it could not be.
    struct CorrectionState {
        bool playing = false;
        std::optional<std::string> missing;
        bool operator==(const CorrectionState&) const = default;
    };
    virtual CorrectionState correctionState(const Uuid&) const { return {}; }
    // Read-only view of the engine for the documents (an AudioRouterView over
    // the controller's router); nullptr when there is none.
    virtual const APIRouterView* router() const { return nullptr; }
    // Panic holds (every bus silent until it is cleared); master mute is separate.
    virtual bool isPanicActive() const { return false; }
    // The controller's current error, and what a device change lost and waits for.
    virtual const std::optional<std::string>& errorMessage() const { return kNoText; }
    virtual const std::optional<std::string>& deviceChangeBanner() const { return kNoText; }
    // Why the start's working set could not be read, where its copy is and what came instead, until
    // a window dismisses it.
    virtual const std::optional<std::string>& unreadableWorkingSet() const { return kNoText; }
    // Settings the start could not take as stored, with the reasons, until a window dismisses it.
    virtual const std::optional<std::string>& unreadableSettings() const { return kNoText; }
    // Running buses whose output has made no progress for 3 s.
    virtual const std::set<Uuid>& stalledBuses() const { return kNoStalls; }
    // Enabled buses on a listed device that do not play while processing runs: they wait for the
    // next start.
    virtual const std::set<Uuid>& waitingBuses() const { return kNoWaiting; }
    virtual const std::map<Uuid, StallRecovery>& lastStallRecovery() const { return kNoRecoveries; }
    // The measurement routes' group: the diagnostics session, or nullptr while none is bound.
    virtual DiagnosticsSessionPort* diagnosticsSession() const { return nullptr; }

private:
    static inline const std::optional<std::string> kNoText;
    static inline const std::set<Uuid> kNoStalls;
    static inline const std::set<Uuid> kNoWaiting;
    static inline const std::map<Uuid, StallRecovery> kNoRecoveries;
};

}  // namespace veltro
