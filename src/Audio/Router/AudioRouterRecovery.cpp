// Reconnection of the outputs and the restart of one stalled bus.
#include <algorithm>
#include <chrono>

#include "Audio/Router/AudioRouter.hpp"
#include "Audio/Router/BusDeviceRecovery.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

bool AudioRouter::reconnectOutputs(const std::vector<OutputBusConfig>& buses, bool bypassUserPEQ) {
    if (!isRunning_) return false;
    return BusDeviceRecovery::reconcile(resolvedDevices_, buses, [&] {
        // The route step must be out before buses are stopped and released. All buses fade during
        // one shared wait, which blocks the main thread for 15 ms, and stop only afterwards.
        closeGateWaiting();
        for (auto& bus : outputBuses_) bus->fadeOut();
        Clock::shared().sleepFor(std::chrono::milliseconds(15));
        for (auto& bus : outputBuses_) bus->stop();
        outputBuses_.clear();
        // The rebuilt buses may sit on other devices, so the next polls measure and publish a
        // target afresh.
        acquisitionComplete_ = false;
        acquisitionTargetPrepared_ = false;
        rebuildOutputs(buses, bypassUserPEQ);
        openGate();
    });
}

void AudioRouter::stopStalledBus(const std::shared_ptr<OutputBus>& bus) {
    if (isRunning_ && bus) bus->stop();
}

void AudioRouter::restartStalledBus(const std::shared_ptr<OutputBus>& bus, AudioObjectID deviceID) {
    if (!isRunning_ || !bus) return;
    // The caller's pointer can outlive a reconnect that replaced the bus. Starting such a bus
    // would run a device that the route step no longer feeds.
    if (std::find(outputBuses_.begin(), outputBuses_.end(), bus) == outputBuses_.end()) return;
    // An exception leaves here before the session target, the other locks or the device map have
    // been touched.
    bus->start(deviceID, latencyTargetMs_, ioBufferFrames_);
    bus->latencyLock().setAcquisitionReady(true);
    // This may change latencyTargetMs_, so it has to come before the loop that hands the target to
    // every lock, including the one just started with the earlier figure.
    if (!acquisitionComplete_) finishAcquisitionEarly("stalled-bus restart");
    for (const auto& b : outputBuses_) {
        b->latencyLock().target().setValue(latencyTargetMs_ / 1000.0);
        b->latencyLock().setAcquisitionReady(true);
    }
    resolvedDevices_[bus->config().id] = deviceID;
}

// Every lock is about to render at the session target: publish it with the
// margin, as the acquisition's last step does, so the margin and the safety
// raise apply to this run too.
void AudioRouter::finishAcquisitionEarly(const char* reason) {
    const double t = publishedTargetMs();
    latencyTargetMs_ = t;
    acquisitionComplete_ = true;
    acquisitionTargetPrepared_ = true;
    logger_.notice("Session latency target published at " + numtext::fixed(t, 6) + " ms on " + reason);
}

// Builds and starts the bus while the others keep playing. Allocation and device start are done
// before the gate closes, so routing pauses only while the finished parts join the set.
bool AudioRouter::retryBus(const OutputBusConfig& config, bool bypassUserPEQ, bool soloActive) {
    if (!isRunning_ || !config.isEnabled || config.deviceID == 0) return false;
    if (bus(config.id)) return false;
    auto fresh = std::make_shared<OutputBus>(hardware_, config, capture_->captureSampleRate(),
                                             capture_->captureChannelCount(), bypassUserPEQ,
                                             &capture_->callbackDurationWindow());
    if (prepareBus) prepareBus(*fresh);
    fresh->setVolume(config.volumeDb, config.isEffectivelyMuted(soloActive, isolatedBus_));
    auto sameName = [&](const BusStartError& e) { return e.name == config.name; };
    try {
        fresh->start(config.deviceID, latencyTargetMs_, ioBufferFrames_);
    } catch (const std::exception& e) {
        logger_.error("Failed to start bus '" + config.name + "': " + e.what());
        // An earlier error under this name is replaced, so repeated retries leave one entry for
        // it.
        busStartErrors_.erase(std::remove_if(busStartErrors_.begin(), busStartErrors_.end(), sameName),
                              busStartErrors_.end());
        busStartErrors_.push_back({config.name, e.what()});
        if (fresh->startRefusedByConfiguration()) {
            refusedBuses_.insert(config.id);
            // The recorded device steers the next reconnectOutputs(). With device 57 configured, a
            // refused bus records 57, which matches and causes no rebuild by itself; another
            // failure records 0, which cannot match because device 0 was turned away above, so the
            // outputs are rebuilt.
            resolvedDevices_[config.id] = config.deviceID;
        } else {
            refusedBuses_.erase(config.id);
            resolvedDevices_[config.id] = 0;
        }
        return false;
    }

    auto& lock = fresh->latencyLock();
    lock.target().setValue(latencyTargetMs_ / 1000.0);
    // The new lock joins at the stage the others have reached. If no target is prepared yet, it
    // needs nothing here, since the acquisition will include it with the rest of the set.
    if (acquisitionComplete_) {
        lock.setAcquisitionReady(true);
    } else if (acquisitionTargetPrepared_) {
        lock.beginAcquisitionDryRun();
    }
    auto analyzer = makeSpectrumAnalyzer(fresh->deviceSampleRate());
    auto scratch = std::make_unique<float[]>(static_cast<std::size_t>(scratchCapacity_));

    closeGateWaiting();
    spectrumBusAnalyzers_[config.id] = std::move(analyzer);
    spectrumPeakHold_[config.id.text()] = peakHoldSeed();
    // A new analyser could happen to repeat the address and version of a freed one, so the record
    // is dropped rather than trusted to mismatch.
    forgetSpectrumSeen();
    busScratchBuffers_.push_back(std::move(scratch));
    outputBuses_.push_back(fresh);
    openGate();

    busStartErrors_.erase(std::remove_if(busStartErrors_.begin(), busStartErrors_.end(), sameName),
                          busStartErrors_.end());
    refusedBuses_.erase(config.id);
    resolvedDevices_[config.id] = config.deviceID;
    logger_.info("Bus '" + config.name + "' started on retry");
    return true;
}

}  // namespace veltro
