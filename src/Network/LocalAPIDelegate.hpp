#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Audio/Router/SpectrumReadings.hpp"
#include "Models/ChannelRouting.hpp"
#include "Models/CrossoverConfig.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/StallRecovery.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

class APIRouterView;
class DiagnosticsSessionPort;

// How the control server reaches the controller: the one delegate. Every call
// is made on the main thread. The controller also implements
// MetadataReceiverDelegate; its one didReceiveNowPlayingMetadata override serves
// both interfaces. The last four entries have defaults, the fallbacks of a
// delegate without an engine: no router view, no stalls, no records, no session.
// What the documents read twenty times a second is lent from the delegate's own
// storage, valid until it next changes.
class LocalAPIDelegate {
public:
    virtual ~LocalAPIDelegate() = default;

    using PeakLevels = std::map<Uuid, std::pair<float, float>>;  // linear (left, right)

    virtual bool isProcessing() const noexcept = 0;
    virtual const std::string& lastStopReason() const noexcept = 0;
    virtual bool resumedFromUnclean() const noexcept = 0;
    virtual bool busRendering(const Uuid& id) const noexcept = 0;
    virtual float busLimiterGainReductionDb(const Uuid& id) const noexcept = 0;
    virtual bool isABComparing() const noexcept = 0;
    virtual float masterVolumeDb() const noexcept = 0;
    virtual bool isMasterMuted() const noexcept = 0;
    virtual const std::string& keyboardVolumeStatus() const noexcept = 0;
    virtual void refreshKeyboardVolumeControl() noexcept = 0;
    virtual const std::vector<OutputBusConfig>& outputBusConfigs() const noexcept = 0;
    // The stored map itself: read for every bus twenty times a second.
    virtual const PeakLevels& peakLevels() const noexcept = 0;
    // The router's spectrum at the moment of the read; the server encodes it.
    virtual SpectrumReadings spectrumSnapshot() const noexcept = 0;
    virtual void setMasterVolume(float db) noexcept = 0;
    virtual void toggleMasterMute() noexcept = 0;
    virtual void updateBusVolume(const Uuid& id, float db) noexcept = 0;
    virtual void toggleBusMute(const Uuid& id) noexcept = 0;
    virtual void updateBusSolo(const Uuid& id, bool soloed) noexcept = 0;
    virtual bool canUpdateBusEnabled(const Uuid& id) const noexcept = 0;
    virtual void toggleBusSolo(const Uuid& id) noexcept = 0;
    virtual void updateBusEnabled(const Uuid& id, bool enabled) noexcept = 0;
    virtual bool updateBusPEQ(const Uuid& id, const PEQText& bands) noexcept = 0;
    virtual void updateBusDelay(const Uuid& id, double ms) noexcept = 0;
    virtual void updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover) noexcept = 0;
    virtual void updateBusName(const Uuid& id, const std::string& name) noexcept = 0;
    virtual void updateBusChannelRouting(const Uuid& id, ChannelRouting routing) noexcept = 0;
    virtual bool updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) noexcept = 0;
    virtual bool updateBusDevice(const Uuid& id, const std::string& uid) noexcept = 0;
    virtual void updateBusPolarity(const Uuid& id, bool inverted) noexcept = 0;
    virtual void updateBusOutputCap(const Uuid& id, std::optional<float> capDb) noexcept = 0;
    virtual void triggerPanic() noexcept = 0;
    virtual void clearPanic() noexcept = 0;
    virtual void startProcessing() noexcept = 0;
    virtual void stopProcessing() noexcept = 0;
    virtual bool toggleABCompare() noexcept = 0;
    virtual std::optional<Uuid> addBusByDeviceUID(const std::string& uid) noexcept = 0;
    virtual void removeBus(const Uuid& id) noexcept = 0;
    virtual std::vector<AudioOutputDevice> availableOutputDevices() const noexcept = 0;
    virtual void refreshDevices() noexcept = 0;
    virtual std::vector<std::string> availableProfiles() const noexcept = 0;
    // The listed profiles whose file cannot be loaded, in listing order, each with why.
    struct UnreadableProfile {
        std::string name;
        std::string reason;
    };
    virtual std::vector<UnreadableProfile> unreadableProfiles() const noexcept = 0;
    virtual std::optional<std::string> activeProfileName() const noexcept = 0;
    // The same name, lent for the status document's gathering.
    virtual const std::optional<std::string>& activeProfile() const noexcept { return kNoText; }
    // The buses differ from what the active profile holds.
    virtual bool activeProfileModified() const noexcept { return false; }
    // True when the profile file was written.
    virtual bool saveProfile(const std::string& name) noexcept = 0;
    // True when the profile was applied; otherwise nothing changed and `why` says why.
    virtual bool loadProfile(const std::string& name, std::string& why) noexcept = 0;
    virtual void deleteProfile(const std::string& name) noexcept = 0;
    // The buses are held by no stored profile (the active one's changed, or none is active while
    // buses are listed).
    virtual bool holdsUnsavedSetup() const noexcept { return activeProfileModified(); }
    // How long a deleted profile stays restorable (from its deletion); nothing when none of that
    // name is kept.
    virtual std::optional<int> deletedProfileKeptSeconds(const std::string&) const noexcept { return std::nullopt; }
    // Puts a deleted profile that is still kept back; false with `why` otherwise.
    virtual bool restoreDeletedProfile(const std::string& name, std::string& why) noexcept {
        why = "The deleted profile '" + name + "' is no longer kept";
        return false;
    }
    virtual bool renameProfile(const std::string& from, const std::string& to) noexcept = 0;
    virtual std::optional<std::string> duplicateProfile(const std::string& name) noexcept = 0;
    // The correction filter the bus's entry names: whether its running output plays it, and
    // why it did not load when it could not be.
    struct CorrectionState {
        bool playing = false;
        std::optional<std::string> missing;
        bool operator==(const CorrectionState&) const = default;
    };
    virtual CorrectionState correctionState(const Uuid&) const noexcept { return {}; }
    // Why the last profile save, rename, duplicate or delete failed; empty when it did not or no reason is known.
    virtual std::string lastProfileFailure() const noexcept { return {}; }
    // Why the profiles folder cannot be listed (it then lists as empty); nothing when it can.
    virtual std::optional<std::string> profilesListingProblem() const noexcept { return std::nullopt; }
    // True when a window is shown; a run without windows answers false.
    virtual bool showDetailWindow() noexcept = 0;
    virtual void didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata) noexcept = 0;

    // Read-only view of the engine for the documents (an AudioRouterView over
    // the controller's router); nullptr when there is none.
    virtual const APIRouterView* router() const { return nullptr; }
    // Panic holds (every bus silent until it is cleared); master mute is separate.
    virtual bool isPanicActive() const noexcept { return false; }
    // The controller's current error, and what a device change lost and waits for.
    virtual const std::optional<std::string>& errorMessage() const noexcept { return kNoText; }
    virtual const std::optional<std::string>& deviceChangeBanner() const noexcept { return kNoText; }
    // Why the start's working set could not be read, where its copy is and what came instead, until
    // a window dismisses it.
    virtual const std::optional<std::string>& unreadableWorkingSet() const noexcept { return kNoText; }
    // Running buses whose output has made no progress for 3 s.
    virtual const std::set<Uuid>& stalledBuses() const { return kNoStalls; }
    // Enabled buses on a listed device that do not play while processing runs: they wait for the
    // next start.
    virtual const std::set<Uuid>& waitingBuses() const { return kNoWaiting; }
    virtual const std::map<Uuid, StallRecovery>& lastStallRecovery() const { return kNoRecoveries; }
    // The diagnostics session, or nullptr while none is bound.
    virtual DiagnosticsSessionPort* diagnosticsSession() { return nullptr; }

private:
    static inline const std::optional<std::string> kNoText;
    static inline const std::set<Uuid> kNoStalls;
    static inline const std::set<Uuid> kNoWaiting;
    static inline const std::map<Uuid, StallRecovery> kNoRecoveries;
};

}  // namespace veltro
