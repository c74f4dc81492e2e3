// Starting and stopping processing; devices that come and go: re-resolution,
// the rebuild of the outputs, the loss set and the reconnection banner.
#include <cassert>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

namespace {

// Its mere presence makes start() refuse, whatever its value.
constexpr const char* kPreviewVariable = "VELTRO_OPERATOR_PREVIEW_DIR";

constexpr auto kBannerLifetime = std::chrono::seconds(8);

constexpr const char* kReviewModeText = "the review mode plays nothing";
constexpr const char* kRecoveringText =
    "a stalled output's device is being switched to another sample rate and back; start processing again once "
    "that has ended";

// The separator goes in only once the text has something in it: "A" and "B" give "A, B", and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& names, const char* separator = ", ") {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += separator;
        text += name;
    }
    return text;
}

}  // namespace

// The qualifier picks the free function; the bare name would find this member and recurse.
std::string ProcessingControl::missingDeviceText(const OutputBusConfig& bus) { return veltro::missingDeviceText(bus); }

// Each of these four feeds the playback state, so a change in any of them works it out again. The
// server's reachability and the router's outputs are read without a connection here, which is why
// handleDeviceListChanged() refreshes by itself.
ProcessingControl::ProcessingControl(ControllerContext& context, Parts parts) : ctx_(context), parts_(parts) {
    watching_ += ctx_.isProcessing.changed.connect([this](const bool&) { refreshPlayback(); });
    watching_ += ctx_.busErrors.changed.connect([this](const auto&) { refreshPlayback(); });
    watching_ += parts_.stalls.stalledBuses.changed.connect([this](const auto&) { refreshPlayback(); });
    watching_ += parts_.buses.outputBusConfigs.changed.connect([this](const auto&) { refreshPlayback(); });
}

// Builds the inputs from nothing each time, so no earlier state lingers. The lists may overlap: a
// stalled bus that is enabled and has device ID 0 is named as both stalled and waiting.
void ProcessingControl::refreshPlayback() {
    PlaybackState::Inputs in;
    // What the router plays: on only while it runs.
    in.processing = ctx_.isProcessing.get() && ctx_.router->isRunning();
    in.serverReachable = ctx_.deviceManager->serverReachable();
    for (const auto& bus : ctx_.router->outputBuses()) in.playing.push_back(bus->config().name);
    const auto& stalled = parts_.stalls.stalledBuses.get();
    for (const auto& config : parts_.buses.outputBusConfigs.get()) {
        if (stalled.contains(config.id)) in.stalled.push_back(config.name);
        if (config.isEnabled && config.deviceID == 0) in.waiting.push_back(config.name);
    }
    for (const auto& failure : ctx_.busErrors.get()) in.failed.push_back(failure.name);
    ctx_.showPlayback(PlaybackState::of(in));
}

ProcessingControl::~ProcessingControl() = default;

// Out of line: inlined into a view, GCC 12 at -O1 with the sanitizers takes the empty optional for an uninitialised one.
void ProcessingControl::dismissDeviceChangeBanner() { deviceChangeBanner.set(std::nullopt); }

ReadOnlyObservable<std::vector<AudioRouter::BusStartError>>& ProcessingControl::busErrors() { return ctx_.busErrors; }

void ProcessingControl::startProcessing() {
    // The refusals a start keeps silent; the others were reported where they arose.
    if (const auto why = start()) ctx_.logger.debug("Processing not started: " + *why);
}

// Returns nothing when processing runs at the end, including when it already ran, and otherwise
// the reason it does not. The refusals that need no device lookup come first and change nothing.
std::optional<std::string> ProcessingControl::start() {
    if (ctx_.env.environment.count(kPreviewVariable) > 0) return std::string(kReviewModeText);
    if (ctx_.isProcessing.get()) return std::nullopt;
    if (parts_.stalls.recovering()) return std::string(kRecoveringText);
    // The device IDs decide below which buses can play, so they are brought up to date first.
    parts_.buses.resolveDeviceIDs();
    std::vector<OutputBusConfig> buses;
    // Enabled buses whose device is not listed: each named, as they play nothing.
    std::vector<std::string> missing;
    for (const auto& bus : parts_.buses.outputBusConfigs.get()) {
        if (!bus.isEnabled) continue;
        if (bus.deviceID != 0)
            buses.push_back(bus);
        else
            missing.push_back(missingDeviceText(bus));
    }
    const std::string missingText = joined(missing, "; ");
    if (buses.empty()) {
        // An empty missing list here means that no bus is enabled at all; otherwise each enabled
        // bus lacks its device and the text names them.
        const std::string why = missing.empty() ? std::string(kNoEnabledBuses) : missingText;
        ctx_.report(why);
        return why;
    }
    parts_.master.updateMasterGain();
    // Recorded ahead of the router's start, so the failure path has to take it back with
    // startFailed().
    processingLifecycle().started();
    parts_.buses.clearCorrectionLoadFailure();
    // A DSPError ends the whole start before processing is shown as on. Buses that fail singly do
    // not come this way: takeBusStartErrors() collects them further down.
    try {
        const ControllerSettings& settings = parts_.settings;
        ctx_.router->start(buses, parts_.master.isABComparing.get(), settings.latencyTargetMs(), settings.ioBufferFrames(),
                           settings.latencyMarginMs(), settings.tapDriftCompensation());
    } catch (const DSPError& error) {
        processingLifecycle().startFailed();
        ctx_.report(error.errorDescription());
        ctx_.logger.error("Failed to start: " + error.errorDescription());
        return error.errorDescription();
    }
    ctx_.showProcessing(true);
    const double now = ctx_.env.clock->uptimeSeconds();
    for (const auto& output : ctx_.router->outputBuses())
        parts_.stalls.busRestarted(output->config().id, now);
    // With an empty set no bus counts as newly lost; the call only drops losses of buses that play
    // again or are no longer enabled.
    updateDeviceLossReason({});
    // A pending resume is used up only once the router has an output; until then it waits for a
    // later start.
    if (resumePending_.get() && !ctx_.router->outputBuses().empty()) resumedFromUnclean.set(true);
    if (resumedFromUnclean.get()) resumePending_.set(false);
    ctx_.logger.notice("lastStopReason=" + lastStopReason.get() + " resumedFromUnclean=" + boolText(resumedFromUnclean.get()));
    parts_.master.persistSessionMaster();
    parts_.volumeMonitor.setProcessing(true);
    ctx_.takeBusStartErrors();
    parts_.master.updateMasterGain();
    // Only one outcome is reported, the gravest first: failed buses, then a correction that did
    // not load, then missing devices. With none of them the outcome is empty.
    if (ctx_.busErrors.get().empty())
        ctx_.reportOutcome(parts_.buses.correctionLoadFailure() ? parts_.buses.correctionLoadFailure()
                           : missing.empty()                   ? std::nullopt
                                                               : std::optional<std::string>(missingText));
    else ctx_.report(numtext::integer(static_cast<long long>(ctx_.busErrors.get().size())) + " bus(es) failed to start" +
                     AudioRouter::busStartErrorsText(ctx_.busErrors.get()));
    if (ctx_.apiServer) ctx_.apiServer->refreshReadSnapshots();
    ctx_.logger.info("Processing started with " + numtext::integer(static_cast<long long>(ctx_.router->outputBuses().size())) +
                 " bus(es)");
    return std::nullopt;
}

// The part that a stop and a restart share. It leaves the lifecycle record, the stop reason and
// the device losses alone, so the caller decides what the stop means.
void ProcessingControl::halt() {
    parts_.volumeMonitor.setProcessing(false);
    ctx_.router->stop();
    ctx_.showProcessing(false);
    parts_.meters.clearBusReadings();
    parts_.stalls.forgetStalls();
}

void ProcessingControl::stopProcessing(bool userInitiated) {
    halt();
    // Only the user's stop gives up the pending resume and forgets lost devices; after any other
    // stop both are kept for the next start.
    if (userInitiated) {
        lastStopReason.set(std::string("user"));
        resumePending_.set(false);
        unrecoveredDeviceLosses_.set({});
    }
    processingLifecycle().stopped(userInitiated);
    // Has to follow stopped(), since it copies the record's reason into lastStopReason.
    showRecordedStopReason();
    if (ctx_.apiServer) ctx_.apiServer->refreshReadSnapshots();
    parts_.master.persistSessionMaster();
    ctx_.logger.notice(std::string("Processing stopped (userInitiated=") + boolText(userInitiated) +
                   ") lastStopReason=" + lastStopReason.get() +
                   " resumedFromUnclean=" + boolText(resumedFromUnclean.get()));
}

// Runs the change while nothing plays, then starts again. When processing was off, the change runs
// alone and nothing is started. A returned text means processing was on and is now off.
std::optional<std::string> ProcessingControl::restartProcessing(const std::string& occasion,
                                                                const std::function<void()>& change) {
    if (!ctx_.isProcessing.get()) {
        change();
        return std::nullopt;
    }
    // The record is not written: it says processing runs, as the user left it.
    halt();
    ctx_.logger.notice("Processing stopped to start again " + occasion);
    change();
    const std::optional<std::string> why = start();
    if (!why) return std::nullopt;
    const std::string text = "Processing is off: it could not start again " + occasion + ": " + *why;
    // start() keeps some refusals silent, such as a running stall recovery, so the reason is
    // reported here together with the occasion.
    ctx_.report(text);
    ctx_.logger.error(text);
    // start() does these two steps only when it succeeds, so a failed restart has to do them
    // itself.
    if (ctx_.apiServer) ctx_.apiServer->refreshReadSnapshots();
    parts_.master.persistSessionMaster();
    return text;
}

void ProcessingControl::toggleProcessing() {
    if (ctx_.isProcessing.get()) stopProcessing(true);
    else startProcessing();
}

void ProcessingControl::handleDeviceListChanged() {
    assert(ctx_.env.executor->isMainThread());
    if (ctx_.apiServer) ctx_.apiServer->setRebuilding(true);

    // The work sits in a lambda so that its early returns still reach the refresh below and
    // setRebuilding(false); a return from the method itself would leave the rebuilding mark set.
    [this] {
        if (parts_.stalls.recovering()) {
            // During a stall recovery the outputs are left alone, and the flag remembers that the
            // device list changed.
            deviceChangePending_ = true;
            return;
        }
        deviceChangePending_ = false;
        // Taken before reconnectOutputs() can change the outputs; afterwards it could no longer be
        // told which buses had been playing.
        std::set<Uuid> previouslyRunning;
        for (const auto& bus : ctx_.router->outputBuses()) previouslyRunning.insert(bus->config().id);
        parts_.buses.resolveDeviceIDs();
        if (ctx_.diagnosticSession) ctx_.diagnosticSession->refreshInputDevices();
        // While processing is off the fresh device IDs are enough, as the next start builds the
        // outputs.
        if (!ctx_.isProcessing.get()) return;
        if (!ctx_.router->reconnectOutputs(parts_.buses.outputBusConfigs.get(), parts_.master.isABComparing.get())) return;

        const double now = ctx_.env.clock->uptimeSeconds();
        for (const auto& bus : ctx_.router->outputBuses())
            parts_.stalls.busRestarted(bus->config().id, now);
        // Rendering marks from before the reconnection would vouch for outputs that have not
        // rendered yet.
        parts_.meters.clearRendering();
        updateDeviceLossReason(previouslyRunning);
        ctx_.takeBusStartErrors();

        // Names every output the router has now, not only those that came back. With A and B
        // playing and C absent, the banner reads "Reconnected A, B • Waiting for C".
        std::vector<std::string> reconnected;
        for (const auto& bus : ctx_.router->outputBuses()) reconnected.push_back(bus->config().name);
        std::vector<std::string> waiting;
        for (const auto& config : parts_.buses.outputBusConfigs.get())
            if (config.isEnabled && config.deviceID == 0) waiting.push_back(config.name);
        for (const auto& name : reconnected) ctx_.logger.notice("reconnected " + name);
        ctx_.logger.notice("lastStopReason=" + lastStopReason.get() +
                       " resumedFromUnclean=" + (resumedFromUnclean.get() ? "true" : "false"));

        // Only the parts that say something, a separator between two of them.
        std::string banner;
        const auto add = [&banner](const std::string& part) { banner += (banner.empty() ? "" : " • ") + part; };
        if (!reconnected.empty()) add("Reconnected " + joined(reconnected));
        if (!waiting.empty()) add("Waiting for " + joined(waiting));
        if (!ctx_.busErrors.get().empty()) add("Some outputs failed to restart");
        deviceChangeBanner.set(banner);
        // The timer clears only the text it was set for, so a different banner shown within the
        // eight seconds is not cut short by the older timer.
        ctx_.env.executor->postAfter(kBannerLifetime, ctx_.whileAlive([this, banner] {
            if (deviceChangeBanner.get() == banner) deviceChangeBanner.set(std::nullopt);
        }));
    }();

    refreshPlayback();
    if (ctx_.apiServer) {
        ctx_.apiServer->refreshReadSnapshots();
        ctx_.apiServer->setRebuilding(false);
    }
}

// Keeps the set of buses that lost their device while playing. If A and B played and A's device
// goes, the set becomes {A}; it empties once A is among the outputs again or is disabled.
void ProcessingControl::updateDeviceLossReason(const std::set<Uuid>& previouslyRunning) {
    assert(ctx_.env.executor->isMainThread());
    std::set<Uuid> missing;
    std::set<Uuid> enabled;
    for (const auto& config : parts_.buses.outputBusConfigs.get()) {
        if (!config.isEnabled) continue;
        enabled.insert(config.id);
        if (config.deviceID == 0) missing.insert(config.id);
    }
    unrecoveredDeviceLosses_.mutate([&](std::set<Uuid>& losses) {
        // A bus that was not playing before is merely waiting, not lost.
        for (const auto& id : missing)
            if (previouslyRunning.count(id)) losses.insert(id);
    });
    unrecoveredDeviceLosses_.mutate([&](std::set<Uuid>& losses) {
        for (const auto& bus : ctx_.router->outputBuses()) losses.erase(bus->config().id);
    });
    unrecoveredDeviceLosses_.mutate([&](std::set<Uuid>& losses) {
        // A bus that was disabled or removed will not play again by itself, so it must not keep
        // the loss open.
        std::erase_if(losses, [&](const Uuid& id) { return !enabled.count(id); });
    });
    processingLifecycle().deviceRecovery(!unrecoveredDeviceLosses_.get().empty());
    showRecordedStopReason();
}

void ProcessingControl::showRecordedStopReason() { lastStopReason.set(processingLifecycle().record().reason); }

// Made on first use and then kept, so each caller works on the same record.
ProcessingLifecycle& ProcessingControl::processingLifecycle() {
    if (!processingLifecycle_) processingLifecycle_ = std::make_unique<ProcessingLifecycle>(ctx_.settings());
    return *processingLifecycle_;
}

}  // namespace veltro
