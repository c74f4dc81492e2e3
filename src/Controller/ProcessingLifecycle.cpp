/*
 * Keeps one record of whether processing runs, whether it ended cleanly and why it last stopped.
 * The constructor loads it and judges the previous run; each later operation changes the copy in
 * memory and then writes it out through persist(). startFailed() relies on the snapshot taken by
 * started(), so it is only valid after that call.
 */
#include "Controller/ProcessingLifecycle.hpp"

#include "Models/UserPreferences.hpp"

namespace veltro {

namespace {
// Stored in the record and compared after a relaunch, so a changed text would no longer match
// records already saved.
constexpr const char* kDeviceLoss = "deviceLoss";
}

ProcessingLifecycle::ProcessingLifecycle(Settings& defaults) : defaults_(defaults) {
    std::optional<Record> stored;
    if (auto bytes = defaults_.getBytes(kKey)) stored = decode(*bytes);
    if (stored) {
        record_ = std::move(*stored);
    } else {
        namespace Key = UserPreferences::Key;
        record_.running = defaults_.getBool(Key::processingWasRunning).value_or(false);
        record_.cleanStop = defaults_.getBool(Key::didCleanTerminate).value_or(false);
        record_.reason = defaults_.getString(Key::lastStopReason).value_or("none");
        record_.reasonBeforeDeviceLoss = "none";
    }
    if (record_.running) {
        // Running with a clean stop is what terminated(true) leaves: a quit while playing, not an
        // interruption.
        interrupted_ = !record_.cleanStop;
        if (!record_.cleanStop) {
            record_.reason = "crash";
            record_.reasonBeforeDeviceLoss = "crash";
        }
    }
    persist();
}

void ProcessingLifecycle::started() {
    beforeStart_ = record_;
    record_.running = true;
    record_.cleanStop = false;
    persist();
}

void ProcessingLifecycle::startFailed() {
    record_ = beforeStart_;
    persist();
}

void ProcessingLifecycle::stopped(bool userInitiated) {
    record_.running = false;
    record_.cleanStop = true;
    // A stop by the program keeps the earlier reason.
    if (userInitiated) record_.reason = "user";
    persist();
}

void ProcessingLifecycle::terminated(bool wasRunning) {
    record_.running = wasRunning;
    record_.cleanStop = true;
    record_.reason = "user";
    persist();
}

void ProcessingLifecycle::deviceRecovery(bool hasUnrecoveredLoss) {
    if (hasUnrecoveredLoss) {
        // Saved only on the first loss: "user" survives a second loss and returns on recovery,
        // where saving again would store "deviceLoss" over it.
        if (record_.reason != kDeviceLoss) record_.reasonBeforeDeviceLoss = record_.reason;
        record_.reason = kDeviceLoss;
    } else if (record_.reason == kDeviceLoss) {
        record_.reason = record_.reasonBeforeDeviceLoss;
    }
    persist();
}

// On disk before it returns, also when the store coalesces its writes.
void ProcessingLifecycle::persist() {
    defaults_.setBytes(kKey, encode(record_));
    defaults_.flush();
}

}  // namespace veltro
