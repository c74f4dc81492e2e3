// Outputs whose device stopped calling back: detection, and the recovery that
// moves the device to another nominal rate and back.
#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>

#include "Audio/Devices/DeviceTiming.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

namespace {

// Also written when the device's present rate cannot be read.
constexpr const char* kSkippedText = "skipped: shared healthy bus or no alternate rate";
constexpr const char* kInProgressText = "in progress";
constexpr const char* kResumedText = "IO resumed";
constexpr double kRateRestoreTimeoutSeconds = 2.0;
constexpr auto kRateRestorePoll = std::chrono::milliseconds(20);

// Seconds since the epoch, down to the whole second.
std::chrono::sys_seconds wholeSeconds(double wallSeconds) {
    // The floor makes times before the epoch round down too: -0.5 becomes -1, where the cast alone
    // would give 0.
    return std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(std::floor(wallSeconds))));
}

}  // namespace

// Works in two passes: it first advances the recoveries under way, then looks for new stalls among
// the router's outputs. A recovery that completes in the first pass leaves the map, so its bus is
// checked again by the second pass of the same call.
void StallMonitor::pollStalledDevices() {
    assert(ctx_.env.executor->isMainThread());
    // Stopped with no recovery under way: nothing to poll.
    if (rateRecoveries_.empty() && !ctx_.isProcessing.get()) return;
    AudioHardware& hardware = *ctx_.env.hardware;
    const double now = ctx_.env.clock->uptimeSeconds();
    // Replaces the whole record, so each call also stamps a new time.
    const auto writeRecord = [this](const Uuid& id, const std::string& result) {
        StallRecovery record{wholeSeconds(ctx_.env.clock->wallSeconds()), result};
        lastStallRecovery.mutate([&](auto& records) { records[id] = std::move(record); });
    };

    // Recoveries in progress, also while stopped.
    std::vector<Uuid> recovering;
    // The ids are copied first because a completed recovery is erased from the map inside the
    // loop.
    for (const auto& entry : rateRecoveries_) recovering.push_back(entry.first);
    for (const Uuid& id : recovering) {
        const auto recoveryIt = rateRecoveries_.find(id);
        const auto busIt = recoveringBuses_.find(id);
        if (recoveryIt == rateRecoveries_.end() || busIt == recoveringBuses_.end()) continue;
        // This is a copy: what advance() changes is lost unless it is stored back below. The
        // shared pointer keeps the bus alive after its map entry is erased, as its name is still
        // logged.
        StallRateRecovery recovery = recoveryIt->second;
        const std::shared_ptr<OutputBus> bus = busIt->second;

        // The device is looked up by UID in a fresh list at every poll, so one that has gone or
        // has a new id is noticed. A missing device reads as no rate and refuses a rate change.
        ctx_.deviceManager->refresh();
        std::optional<AudioObjectID> device;
        for (const auto& d : ctx_.deviceManager->devices()) {
            if (d.uid == bus->config().deviceUID) {
                device = d.id;
                break;
            }
        }
        const bool confirmed = recovery.advance(
            now,
            [&]() -> std::optional<double> {
                if (!device) return std::nullopt;
                return DeviceTiming::rate(hardware, *device);
            },
            [&](double rate) { return device && DeviceTiming::setRate(hardware, *device, rate); });
        rateRecoveries_.insert_or_assign(id, recovery);
        if (recovery.stage() != StallRateRecovery::Stage::complete) continue;

        std::string text = recovery.result().value_or("failed");
        // After a stop the recovery still runs to its end, but the bus is not started again. A
        // restart that throws only adds to the text: the recovery is over either way, and the
        // detector is not reset.
        if (confirmed && device && ctx_.isProcessing.get()) {
            try {
                ctx_.router->restartStalledBus(bus, *device);
                if (auto detector = stallDetectors_.find(id); detector != stallDetectors_.end())
                    detector->second.restarted(0, std::nullopt);
            } catch (const DSPError& error) {
                text += "; restart failed: " + error.errorDescription();
            } catch (const std::exception& error) {
                text += std::string("; restart failed: ") + error.what();
            }
        }
        writeRecord(id, text);
        rateRecoveries_.erase(id);
        recoveringBuses_.erase(id);
        ctx_.logger.notice("Stall recovery " + bus->config().name + ": " + text);
    }

    // Detection, while processing.
    if (!ctx_.isProcessing.get()) return;
    // A copy of the list, so stopping a bus below cannot disturb the loop.
    const std::vector<std::shared_ptr<OutputBus>> outputs = ctx_.router->outputBuses();
    const bool automatic = settings_.autoRecoverStalledDevices();
    for (const auto& bus : outputs) {
        const Uuid id = bus->config().id;
        // A recovering bus was stopped on purpose, so its missing callbacks must not count as a
        // stall.
        if (rateRecoveries_.count(id) > 0) continue;
        const AudioObjectID deviceID = bus->config().deviceID;
        const auto aliveRead = hardware.readUInt(deviceID, AudioUIntProperty::IsAlive, AudioScope::Global);
        // A failed read counts as not alive.
        const bool alive = aliveRead.ok() && aliveRead.value == 1;

        StallDetector& detector = stallDetectors_[id];
        const StallDetector::Poll poll =
            detector.poll(now, bus->ioDiagnostics().calls, bus->isRunning(), alive, automatic);

        if (detector.stalled()) {
            // The set is touched only when a bus enters or leaves it, not at every tick of a
            // lasting stall.
            if (stalledBuses.get().count(id) == 0) stalledBuses.mutate([&](std::set<Uuid>& set) { set.insert(id); });
        } else if (stalledBuses.get().count(id) > 0) {
            stalledBuses.mutate([&](std::set<Uuid>& set) { set.erase(id); });
            // Only the text changes and the record keeps its time. The relapse check comes
            // afterwards, so its text would replace this one.
            if (lastStallRecovery.get().count(id) > 0)
                lastStallRecovery.mutate([&](auto& records) { records[id].result = kResumedText; });
        }
        // A restarted bus that stalled again before it played did not resume.
        if (poll.relapsed) writeRecord(id, StallDetector::kNotResumedText);
        if (poll.notice) ctx_.logger.notice("Output stalled: " + bus->config().name + " (no IO progress for 3 s)");
        if (!poll.recover) continue;

        // Changing the rate would also disturb another bus that still plays on the same device.
        // With buses A and B on one device and only A stalled, A is skipped; if B is already
        // marked stalled, it does not hold A back.
        const bool sharedHealthy = std::any_of(outputs.begin(), outputs.end(), [&](const auto& other) {
            return other->config().id != id && other->config().deviceUID == bus->config().deviceUID &&
                   stalledBuses.get().count(other->config().id) == 0;
        });
        const std::optional<double> original = DeviceTiming::rate(hardware, deviceID);
        const std::optional<double> alternate =
            original ? DeviceTiming::alternateRate(hardware, deviceID, *original) : std::nullopt;
        if (sharedHealthy || !original || !alternate) {
            writeRecord(id, kSkippedText);
            continue;
        }
        // The bus stops before its device's rate is moved. Nothing is moved here: the first
        // advance() comes with the next poll, which restarts the bus once the recovery is
        // confirmed.
        if (ctx_.router->isRunning()) ctx_.router->stopStalledBus(bus);
        rateRecoveries_.insert_or_assign(id, StallRateRecovery(*original, *alternate));
        // Both maps must hold the same ids, as a recovery without its bus is passed over by the
        // poll and by the restoration.
        recoveringBuses_.insert_or_assign(id, bus);
        writeRecord(id, kInProgressText);
    }
}

// A bus that was never polled has no detector, and nothing happens.
void StallMonitor::busRestarted(const Uuid& id, std::optional<double> uptimeSeconds) {
    if (auto detector = stallDetectors_.find(id); detector != stallDetectors_.end())
        detector->second.restarted(0, uptimeSeconds);
}

// Blocks the caller for up to about 2 s per recovering device, since it does not rely on later
// polls to finish the work. Devices no longer listed are skipped, and the recoveries stay in their
// maps.
void StallMonitor::restoreRecoveringRates() {
    if (!rateRecoveries_.empty()) {
        ctx_.deviceManager->refresh();
        for (const auto& [busId, recovery] : rateRecoveries_) {
            const auto busIt = recoveringBuses_.find(busId);
            if (busIt == recoveringBuses_.end() || !busIt->second) continue;
            const std::string& uid = busIt->second->config().deviceUID;
            const auto& devices = ctx_.deviceManager->devices();
            const auto device =
                std::find_if(devices.begin(), devices.end(), [&](const AudioOutputDevice& d) { return d.uid == uid; });
            if (device == devices.end()) continue;
            const bool confirmed = restoreDeviceRate(device->id, recovery.original());
            ctx_.logger.notice(std::string("Stall recovery shutdown restoration confirmed=") + boolText(confirmed));
        }
    }
}

// The result of the set call is ignored, because only the rate read back decides. The rate is read
// before each sleep, so a device already at the rate returns without waiting.
bool StallMonitor::restoreDeviceRate(AudioObjectID device, double rate) {
    AudioHardware& hardware = *ctx_.env.hardware;
    Clock& clock = *ctx_.env.clock;
    (void)hardware.setNominalSampleRate(device, rate);
    // Set at uptime 100.0, the wait ends at 102.0, or one 20 ms sleep later.
    const double deadline = clock.uptimeSeconds() + kRateRestoreTimeoutSeconds;
    while (DeviceTiming::rate(hardware, device) != rate && clock.uptimeSeconds() < deadline)
        clock.sleepFor(kRateRestorePoll);
    // Read once more, so a change that arrived during the last sleep still counts.
    return DeviceTiming::rate(hardware, device) == rate;
}

}  // namespace veltro
