// Outputs whose device stopped calling back: detection, and the recovery that
// moves the device to another nominal rate and back.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <ctime>
#include <exception>

#include "Audio/Devices/DeviceTiming.hpp"
#include "Controller/DspAppState.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Async/Clock.hpp"

namespace veltro {

namespace {

constexpr const char* kSkippedText = "skipped: shared healthy bus or no alternate rate";
constexpr const char* kInProgressText = "in progress";
constexpr const char* kResumedText = "IO resumed";

// Seconds since the epoch as 2024-05-01T12:00:00Z.
std::string isoUtc(double wallSeconds) {
    // Floor rather than the cast's truncation, so a fraction drops to the earlier second: 1.9
    // gives 1, and -0.5 gives -1 instead of 0.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(wallSeconds));
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace

// Works in two passes from one uptime reading. The first advances the recoveries already
// registered and ends those that are complete; the second polls the stall detectors and registers
// new recoveries, whose first advance() therefore comes with the next call. Between calls a
// recovery lives in two maps keyed by bus id.
void DspAppState::pollStalledDevices() {
    assert(env_.executor->isMainThread());
    AudioHardware& hardware = *env_.hardware;
    const double now = env_.clock->uptimeSeconds();
    const auto writeRecord = [this](const Uuid& id, const std::string& result) {
        std::map<std::string, std::string> record{{"at", isoUtc(env_.clock->wallSeconds())}, {"result", result}};
        lastStallRecovery.mutate([&](auto& records) { records[id] = std::move(record); });
    };

    // Recoveries in progress, also while stopped.
    std::vector<Uuid> recovering;
    // The ids are copied first because finished recoveries are erased inside the loop, which would
    // invalidate an iterator over the map.
    for (const auto& entry : rateRecoveries_) recovering.push_back(entry.first);
    for (const Uuid& id : recovering) {
        const auto recoveryIt = rateRecoveries_.find(id);
        const auto busIt = recoveringBuses_.find(id);
        if (recoveryIt == rateRecoveries_.end() || busIt == recoveringBuses_.end()) continue;
        StallRateRecovery recovery = recoveryIt->second;
        // Shared ownership keeps the bus usable for the log line after its map entry is erased.
        const std::shared_ptr<OutputBus> bus = busIt->second;

        // The device is looked up again by UID instead of relying on the object id in the bus's
        // configuration. While it is absent, the rate reader gives nothing and the rate setter
        // reports false.
        deviceManager_->refresh();
        std::optional<AudioObjectID> device;
        for (const auto& d : deviceManager_->devices()) {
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
        // advance() worked on a copy; without writing it back, the next call would start again
        // from the old stage.
        rateRecoveries_.insert_or_assign(id, recovery);
        if (recovery.stage() != StallRateRecovery::Stage::complete) continue;

        std::string text = recovery.result().value_or("failed");
        // A restart needs a confirmed rate, a present device and processing still on; otherwise
        // the recovery ends with its result text alone. A restart that throws ends it as well,
        // with the error appended to the record.
        if (confirmed && device && isProcessing.get()) {
            try {
                router_->restartStalledBus(bus, *device);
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
        logger_.notice("Stall recovery " + bus->config().name + ": " + text);
    }

    // Detection, while processing.
    if (!isProcessing.get()) return;
    const std::vector<std::shared_ptr<OutputBus>> outputs = router_->outputBuses();
    const bool automatic = autoRecoverStalledDevices();
    for (const auto& bus : outputs) {
        const Uuid id = bus->config().id;
        // A bus in recovery is not judged by its detector, since its IO may have been stopped on
        // purpose below.
        if (rateRecoveries_.count(id) > 0) continue;
        const AudioObjectID deviceID = bus->config().deviceID;
        const auto aliveRead = hardware.readUInt(deviceID, AudioUIntProperty::IsAlive, AudioScope::Global);
        // A failed read counts as not alive.
        const bool alive = aliveRead.ok() && aliveRead.value == 1;

        StallDetector& detector = stallDetectors_[id];
        const StallDetector::Poll poll =
            detector.poll(now, bus->ioDiagnostics().calls, bus->isRunning(), alive, automatic);

        if (detector.stalled()) {
            if (stalledBuses.get().count(id) == 0) stalledBuses.mutate([&](std::set<Uuid>& set) { set.insert(id); });
        } else if (stalledBuses.get().count(id) > 0) {
            stalledBuses.mutate([&](std::set<Uuid>& set) { set.erase(id); });
            // Only the result is replaced; "at" keeps the time at which the record was written.
            if (lastStallRecovery.get().count(id) > 0)
                lastStallRecovery.mutate([&](auto& records) { records[id]["result"] = kResumedText; });
        }
        if (poll.notice) logger_.notice("Output stalled: " + bus->config().name + " (no IO progress for 3 s)");
        if (!poll.recover) continue;

        // The nominal rate belongs to the whole device, so changing it would disturb another bus
        // playing there. Another bus counts as healthy when it has the same UID and is not in
        // stalledBuses.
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
        // The bus is stopped before its device's rate is touched; the first pass restarts it once
        // the recovery is confirmed.
        if (router_->isRunning()) router_->stopStalledBus(bus);
        rateRecoveries_.insert_or_assign(id, StallRateRecovery(*original, *alternate));
        // Both maps are filled together: an id missing from this one is skipped by the first pass
        // and at termination.
        recoveringBuses_.insert_or_assign(id, bus);
        writeRecord(id, kInProgressText);
    }
}

}  // namespace veltro
