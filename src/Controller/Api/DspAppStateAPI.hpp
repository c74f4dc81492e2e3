/*
 * Joins two delegate interfaces, one for the control API and one for now-playing metadata, to the
 * objects that do the work. A call comes in through a base class, goes to one of the held parts or
 * to the shared context, and the result travels straight back. Nothing read is cached, so each
 * answer reflects the owner's state at the time of the call. The object holds only references and
 * a router view, so the context and the parts must outlive it, and calls may begin only once the
 * parts are fully constructed.
 */
#pragma once

#include "Network/Documents/AudioRouterView.hpp"
#include "Network/LocalAPIDelegate.hpp"
#include "Network/NowPlaying/MetadataReceiverDelegate.hpp"

namespace veltro {

// Declarations are enough here because the header only holds references to these types. Their
// definitions are needed where members are called, in the .cpp.
struct ControllerContext;
class BusEditor;
class MasterControl;
class Meters;
class NowPlayingFollower;
class OperatorWindow;
class ProcessingControl;
class ProfileControl;
class StallMonitor;
class VolumeMonitor;

// The controller as the control server and the now-playing receiver see it.
// The controller owns one; every entry calls the collaborator that owns the
// field or operation, on the calling (main) thread, and adds nothing of its own.
class DspAppStateAPI final : public LocalAPIDelegate, public MetadataReceiverDelegate {
public:
    // Being references, the parts must all be given at construction and cannot be rebound later.
    // They make the struct copyable but not assignable, which is why the constructor sets its copy
    // in the initialiser list.
    struct Parts {
        ProcessingControl& processing;
        MasterControl& master;
        BusEditor& buses;
        StallMonitor& stalls;
        Meters& meters;
        ProfileControl& profiles;
        OperatorWindow& window;
        NowPlayingFollower& nowPlaying;
        VolumeMonitor& volumeMonitor;
    };
    // The parts are only kept: they may still be under construction.
    DspAppStateAPI(ControllerContext& context, Parts parts);
    // Callers may hold this object's address as their delegate, and router() gives out a pointer
    // into it; a copy would be a second surface that neither refers to.
    DspAppStateAPI(const DspAppStateAPI&) = delete;
    DspAppStateAPI& operator=(const DspAppStateAPI&) = delete;

    // LocalAPIDelegate, in its order.
    bool isProcessing() const noexcept override;
    const std::string& lastStopReason() const noexcept override;
    bool resumedFromUnclean() const noexcept override;
    bool busRendering(const Uuid& id) const noexcept override;
    float busLimiterGainReductionDb(const Uuid& id) const noexcept override;
    bool isABComparing() const noexcept override;
    float masterVolumeDb() const noexcept override;
    bool isMasterMuted() const noexcept override;
    bool isPanicActive() const noexcept override;
    // An empty optional means there is no message to show; the text itself stays with its owner.
    const std::optional<std::string>& errorMessage() const noexcept override;
    const std::optional<std::string>& deviceChangeBanner() const noexcept override;
    const std::optional<std::string>& unreadableWorkingSet() const noexcept override;
    const std::string& keyboardVolumeStatus() const noexcept override;
    void refreshKeyboardVolumeControl() noexcept override;
    const std::vector<OutputBusConfig>& outputBusConfigs() const noexcept override;
    const PeakLevels& peakLevels() const noexcept override;
    // Returned by value, unlike peakLevels(), so a caller can keep it while the meters move on.
    SpectrumReadings spectrumSnapshot() const noexcept override;
    void setMasterVolume(float db) noexcept override;
    void toggleMasterMute() noexcept override;
    void updateBusVolume(const Uuid& id, float db) noexcept override;
    void toggleBusMute(const Uuid& id) noexcept override;
    void updateBusSolo(const Uuid& id, bool soloed) noexcept override;
    // To be asked before updateBusEnabled(), which returns nothing.
    bool canUpdateBusEnabled(const Uuid& id) const noexcept override;
    void toggleBusSolo(const Uuid& id) noexcept override;
    void updateBusEnabled(const Uuid& id, bool enabled) noexcept override;
    bool updateBusPEQ(const Uuid& id, const PEQText& bands) noexcept override;
    void updateBusDelay(const Uuid& id, double ms) noexcept override;
    void updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover) noexcept override;
    void updateBusName(const Uuid& id, const std::string& name) noexcept override;
    void updateBusChannelRouting(const Uuid& id, ChannelRouting routing) noexcept override;
    bool updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) noexcept override;
    bool updateBusDevice(const Uuid& id, const std::string& uid) noexcept override;
    void updateBusPolarity(const Uuid& id, bool inverted) noexcept override;
    void updateBusOutputCap(const Uuid& id, std::optional<float> capDb) noexcept override;
    void triggerPanic() noexcept override;
    void clearPanic() noexcept override;
    void startProcessing() noexcept override;
    // Offers no choice of how to stop; the implementation fixes the processing control's argument.
    void stopProcessing() noexcept override;
    bool toggleABCompare() noexcept override;
    // The new bus's id, or empty when the bus editor returns none.
    std::optional<Uuid> addBusByDeviceUID(const std::string& uid) noexcept override;
    void removeBus(const Uuid& id) noexcept override;
    std::vector<AudioOutputDevice> availableOutputDevices() const noexcept override;
    void refreshDevices() noexcept override;
    std::vector<std::string> availableProfiles() const noexcept override;
    // Limited to names that availableProfiles() lists too, in that list's order.
    std::vector<UnreadableProfile> unreadableProfiles() const noexcept override;
    std::string lastProfileFailure() const noexcept override;
    CorrectionState correctionState(const Uuid& id) const noexcept override;
    std::optional<std::string> profilesListingProblem() const noexcept override;
    // A copy of the value that activeProfile() returns by reference.
    std::optional<std::string> activeProfileName() const noexcept override;
    bool activeProfileModified() const noexcept override;
    bool saveProfile(const std::string& name) noexcept override;
    bool loadProfile(const std::string& name, std::string& why) noexcept override;
    void deleteProfile(const std::string& name) noexcept override;
    bool holdsUnsavedSetup() const noexcept override;
    const std::optional<std::string>& activeProfile() const noexcept override;
    // The length of the keeping period, not a countdown; empty when nothing of that name is kept.
    std::optional<int> deletedProfileKeptSeconds(const std::string& name) const noexcept override;
    bool restoreDeletedProfile(const std::string& name, std::string& why) noexcept override;
    bool renameProfile(const std::string& from, const std::string& to) noexcept override;
    std::optional<std::string> duplicateProfile(const std::string& name) noexcept override;
    // True when a detail window exists after the call, whether or not this call opened it.
    bool showDetailWindow() noexcept override;
    // Also the one entry of MetadataReceiverDelegate.
    void didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata) noexcept override;

    // Points at a member, so it is never null here even though the interface's pointer type would
    // allow it, and it is valid for as long as this object lives.
    const APIRouterView* router() const override { return &routerView_; }
    const std::set<Uuid>& stalledBuses() const override;
    const std::set<Uuid>& waitingBuses() const override;
    const std::map<Uuid, StallRecovery>& lastStallRecovery() const override;
    // The bound diagnostics session when it offers the control API's port.
    DiagnosticsSessionPort* diagnosticsSession() override;

private:
    // Must outlive this object: processing state, the error message, the device manager and the
    // diagnostics session are looked up in it anew at each call.
    ControllerContext& ctx_;
    Parts parts_;
    // Held by value and built from the context's router in the constructor, so that router has to
    // exist before this object does, although the parts need not be finished.
    AudioRouterView routerView_;
};

}  // namespace veltro
