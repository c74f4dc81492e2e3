// Devices that come and go: re-resolution, the rebuild of the outputs, the
// loss set and the reconnection banner.
#include <cassert>
#include <chrono>

#include "Controller/DspAppState.hpp"
#include "Platform/Async/Clock.hpp"

namespace veltro {

namespace {

// Brings the running outputs back in line after the device list changes. Device IDs are looked up
// first, because the router reconnects from the bus list that holds them, and the loss set and bus
// errors are then read from the router's new state. If a rate recovery is under way, nothing runs
// or processing is off, less is done, but the API server's closing steps still follow.
constexpr auto kBannerLifetime = std::chrono::seconds(8);

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace

void DspAppState::handleDeviceListChanged() {
    assert(env_.executor->isMainThread());
    if (apiServer_) apiServer_->setRebuilding(true);

    // The work sits in a lambda called on the spot, so that each early return inside it still
    // reaches the snapshot refresh and setRebuilding(false) below.
    [this] {
        if (!rateRecoveries_.empty()) {
            deviceChangePending_ = true;
            return;
        }
        deviceChangePending_ = false;
        // Taken before the reconnection changes the router's buses; updateDeviceLossReason()
        // counts a missing device as a loss only if its bus is in this set.
        std::set<Uuid> previouslyRunning;
        for (const auto& bus : router_->outputBuses()) previouslyRunning.insert(bus->config().id);
        resolveDeviceIDs();
        if (diagnosticSession_) diagnosticSession_->refreshInputDevices();
        // While stopped, the fresh IDs are all that is needed; startProcessing() picks its buses
        // from them.
        if (!isProcessing.get()) return;
        if (!router_->reconnectOutputs(outputBusConfigs.get(), isABComparing.get())) return;

        const double now = env_.clock->uptimeSeconds();
        for (const auto& bus : router_->outputBuses())
            if (auto detector = stallDetectors_.find(bus->config().id); detector != stallDetectors_.end())
                detector->second.restarted(0, now);
        renderingBuses.clear();
        updateDeviceLossReason(previouslyRunning);
        busErrors.set(router_->busStartErrors());

        std::vector<std::string> reconnected;
        for (const auto& bus : router_->outputBuses()) reconnected.push_back(bus->config().name);
        std::vector<std::string> waiting;
        for (const auto& config : outputBusConfigs.get())
            if (config.isEnabled && config.deviceID == 0) waiting.push_back(config.name);
        for (const auto& name : reconnected) logger_.notice("reconnected " + name);
        logger_.notice("lastStopReason=" + lastStopReason.get() +
                       " resumedFromUnclean=" + (resumedFromUnclean.get() ? "true" : "false"));

        std::string banner;
        if (!reconnected.empty()) banner += "Reconnected " + joined(reconnected);
        if (!waiting.empty()) banner += " • Waiting for " + joined(waiting);
        if (!busErrors.get().empty()) banner += " • Some outputs failed to restart";
        deviceChangeBanner.set(banner);
        // The text is compared so that the timer of an earlier change leaves a later, different
        // banner standing.
        env_.executor->postAfter(kBannerLifetime, whileAlive([this, banner] {
            if (deviceChangeBanner.get() == banner) deviceChangeBanner.set(std::nullopt);
        }));
    }();

    if (apiServer_) {
        apiServer_->refreshReadSnapshots();
        apiServer_->setRebuilding(false);
    }
}

}  // namespace veltro
