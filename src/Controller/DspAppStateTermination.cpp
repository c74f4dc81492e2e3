// The application's activation and termination notices.
#include <algorithm>
#include <chrono>

#include "Audio/Devices/DeviceTiming.hpp"
#include "Controller/DspAppState.hpp"
#include "Platform/Async/Clock.hpp"

namespace veltro {

namespace {

// Upper bound for one device's wait: with a 20 ms pause between reads, about 100 reads at most.
constexpr double kRateRestoreTimeoutSeconds = 2.0;
constexpr auto kRateRestorePoll = std::chrono::milliseconds(20);

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

void DspAppState::handleAppActivation() { volumeMonitor_->refreshKeyboardControlIfNeeded(); }

// Rates are put back before the lifecycle record and the master level are written. Each
// restoration blocks the caller for up to about two seconds, so three pending recoveries can take
// about six.
void DspAppState::handleWillTerminate() {
    if (!rateRecoveries_.empty()) {
        deviceManager_->refresh();
        for (const auto& [busId, recovery] : rateRecoveries_) {
            const auto busIt = recoveringBuses_.find(busId);
            if (busIt == recoveringBuses_.end() || !busIt->second) continue;
            const std::string& uid = busIt->second->config().deviceUID;
            const auto& devices = deviceManager_->devices();
            const auto device =
                std::find_if(devices.begin(), devices.end(), [&](const AudioOutputDevice& d) { return d.uid == uid; });
            // An unplugged device has no rate to put back; the other recoveries still get their
            // turn.
            if (device == devices.end()) continue;
            const bool confirmed = restoreDeviceRate(device->id, recovery.original());
            logger_.notice(std::string("Stall recovery shutdown restoration confirmed=") + boolText(confirmed));
        }
    }
    // Processing keeps running: the record says whether it was.
    processingLifecycle().terminated(isProcessing.get());
    // Read after terminated(), so that the reason shown is the one the record holds now.
    lastStopReason.set(processingLifecycle().record().reason);
    logger_.notice("lastStopReason=user resumedFromUnclean=" + std::string(boolText(resumedFromUnclean.get())));
    persistSessionMaster();
}

// Success is judged by reading the rate back, not by the setter's result, which is discarded. An
// unreadable rate never equals the wanted one, so it waits out the deadline and returns false.
bool DspAppState::restoreDeviceRate(AudioObjectID device, double rate) {
    AudioHardware& hardware = *env_.hardware;
    Clock& clock = *env_.clock;
    (void)hardware.setNominalSampleRate(device, rate);
    const double deadline = clock.uptimeSeconds() + kRateRestoreTimeoutSeconds;
    while (DeviceTiming::rate(hardware, device) != rate && clock.uptimeSeconds() < deadline)
        clock.sleepFor(kRateRestorePoll);
    // Read once more, so a change that lands during the last sleep still counts.
    return DeviceTiming::rate(hardware, device) == rate;
}

}  // namespace veltro
