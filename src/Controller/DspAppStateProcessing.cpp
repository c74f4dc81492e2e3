// Starting and stopping processing.
#include "Controller/DspAppState.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// Switches the audio engine on and off and keeps the published state, the lifecycle record and the
// saved master level in step with it. A start resolves devices, hands the usable buses to the
// router and publishes the outcome only once the router has started; a stop undoes this. Whether
// the user asked for the stop decides what is remembered about resuming and about lost devices.
constexpr const char* kPreviewVariable = "VELTRO_OPERATOR_PREVIEW_DIR";

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

void DspAppState::startProcessing() {
    if (env_.environment.count(kPreviewVariable) > 0) return;
    if (isProcessing.get()) return;
    if (!rateRecoveries_.empty()) return;
    // Must come before the selection below, which drops buses whose device ID is 0.
    resolveDeviceIDs();
    std::vector<OutputBusConfig> buses;
    for (const auto& bus : outputBusConfigs.get())
        if (bus.isEnabled && bus.deviceID != 0) buses.push_back(bus);
    if (buses.empty()) {
        errorMessage.set(std::string("No enabled output devices found. Add and enable at least one output bus."));
        return;
    }
    // Sets the gain before the router starts, so that a mute or panic already applies to the first
    // audio.
    updateMasterGain();
    processingLifecycle().started();
    try {
        router_->start(buses, isABComparing.get(), latencyTargetMs(), ioBufferFrames(), latencyMarginMs(),
                       tapDriftCompensation());
    } catch (const DSPError& error) {
        // isProcessing is still false here, so a later start is not refused as a repeat.
        processingLifecycle().startFailed();
        errorMessage.set(error.errorDescription());
        logger_.error("Failed to start: " + error.errorDescription());
        return;
    }
    isProcessing.set(true);
    const double now = env_.clock->uptimeSeconds();
    for (const auto& output : router_->outputBuses())
        if (auto it = stallDetectors_.find(output->config().id); it != stallDetectors_.end()) it->second.restarted(0, now);
    // With an empty set no new loss can be added; the call only drops buses that run again or are
    // disabled.
    updateDeviceLossReason({});
    // A resume counts only if at least one output came up; otherwise it stays pending for a later
    // start.
    if (resumePending_.get() && !router_->outputBuses().empty()) resumedFromUnclean.set(true);
    if (resumedFromUnclean.get()) resumePending_.set(false);
    logger_.notice("lastStopReason=" + lastStopReason.get() + " resumedFromUnclean=" + boolText(resumedFromUnclean.get()));
    persistSessionMaster();
    volumeMonitor_->setProcessing(true);
    busErrors.set(router_->busStartErrors());
    updateMasterGain();
    // Failed buses don't stop the others: with two errors processing goes on and the message reads
    // "2 bus(es) failed to start".
    if (busErrors.get().empty()) errorMessage.set(std::nullopt);
    else errorMessage.set(numtext::integer(static_cast<long long>(busErrors.get().size())) + " bus(es) failed to start");
    if (apiServer_) apiServer_->refreshReadSnapshots();
    logger_.info("Processing started with " + numtext::integer(static_cast<long long>(router_->outputBuses().size())) +
                 " bus(es)");
}

void DspAppState::stopProcessing(bool userInitiated) {
    volumeMonitor_->setProcessing(false);
    router_->stop();
    isProcessing.set(false);
    peakLevels.clear();
    renderingBuses.clear();
    stalledBuses.set({});
    // Only a user's stop ends a pending resume and forgets lost devices; an internal one, as in
    // loadProfile(), keeps both.
    if (userInitiated) {
        lastStopReason.set(std::string("user"));
        resumePending_.set(false);
        unrecoveredDeviceLosses_.set({});
    }
    processingLifecycle().stopped(userInitiated);
    // Read after stopped() has updated the record, so the published reason is the recorded one.
    lastStopReason.set(processingLifecycle().record().reason);
    if (apiServer_) apiServer_->refreshReadSnapshots();
    persistSessionMaster();
    logger_.notice(std::string("Processing stopped (userInitiated=") + boolText(userInitiated) +
                   ") lastStopReason=" + lastStopReason.get() +
                   " resumedFromUnclean=" + boolText(resumedFromUnclean.get()));
}

void DspAppState::toggleProcessing() {
    if (isProcessing.get()) stopProcessing(true);
    else startProcessing();
}

void DspAppState::dismissLaunchSafetyWarning() { launchSafetyWarning.set(std::nullopt); }

}  // namespace veltro
