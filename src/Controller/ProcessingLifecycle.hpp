#pragma once

#include <optional>
#include <string>

#include "Platform/Files/Settings.hpp"

namespace veltro {

// Whether processing was running, whether the last run ended cleanly and why
// processing last stopped, kept across launches as one compact JSON record in
// the settings. Every change is written before the operation returns, so a
// crash at any moment leaves the last state on disk. Main thread only.
class ProcessingLifecycle {
public:
    static constexpr const char* kKey = "processingLifecycle.v1";

    struct Record {
        bool running = false;
        bool cleanStop = true;
        std::string reason = "none";  // "none", "user", "crash", "deviceLoss"; others are kept as they are
        std::string reasonBeforeDeviceLoss = "none";

        bool operator==(const Record&) const = default;
    };

    // Loads the stored record (or builds it from the older keys), works out
    // whether the previous run was interrupted and writes the record back.
    explicit ProcessingLifecycle(Settings& defaults);
    ProcessingLifecycle(const ProcessingLifecycle&) = delete;
    ProcessingLifecycle& operator=(const ProcessingLifecycle&) = delete;

    const Record& record() const { return record_; }
    // The previous run ended while processing without a clean stop.
    bool interrupted() const { return interrupted_; }
    // Why a stored record could not be read at construction (the older keys were read instead,
    // so whether processing was on may be lost); nothing when it was read or there was none.
    const std::optional<std::string>& loadProblem() const { return loadProblem_; }

    // Called before processing takes over the default output, so that a kill
    // at any moment from then on finds "running" at the next start.
    void started();
    // The start after started() failed: the record goes back to what it was.
    void startFailed();
    void stopped(bool userInitiated);
    void terminated(bool wasRunning);
    void deviceRecovery(bool hasUnrecoveredLoss);

    // The stored form: one compact JSON object with the four members.
    static SettingBytes encode(const Record& record);
    // Nothing unless the text is a JSON object with all four members of the right types.
    static std::optional<Record> decode(const SettingBytes& bytes);

private:
    void persist();

    Settings& defaults_;
    Record record_;
    Record beforeStart_;
    bool interrupted_ = false;
    std::optional<std::string> loadProblem_;
};

}  // namespace veltro
