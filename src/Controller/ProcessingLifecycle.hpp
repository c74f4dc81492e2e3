#pragma once

#include <optional>
#include <string>

#include "Models/ProcessingRecord.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

// Whether processing was running, whether the last run ended cleanly and why
// processing last stopped, kept across launches as one compact JSON record in
// the settings. Every change is written before the operation returns, so a
// crash at any moment leaves the last state on disk. Main thread only.
class ProcessingLifecycle {
public:
    static constexpr const char* kKey = ProcessingRecord::kKey;
    using Record = ProcessingRecord;

    // Loads the stored record (or builds it from the older keys), works out
    // whether the previous run was interrupted and writes the record back.
    explicit ProcessingLifecycle(Settings& defaults);
    ProcessingLifecycle(const ProcessingLifecycle&) = delete;
    ProcessingLifecycle& operator=(const ProcessingLifecycle&) = delete;

    const Record& record() const { return record_; }
    // The previous run ended while processing without a clean stop. A stored record that cannot
    // be read leaves the older keys to say it (the settings' report names it).
    bool interrupted() const { return interrupted_; }

    // Called before processing takes over the default output, so that a kill
    // at any moment from then on finds "running" at the next start.
    void started();
    // The start after started() failed: the record goes back to what it was.
    void startFailed();
    void stopped(bool userInitiated);
    void terminated(bool wasRunning);
    void deviceRecovery(bool hasUnrecoveredLoss);

    static SettingBytes encode(const Record& record) { return ProcessingRecord::encode(record); }
    static std::optional<Record> decode(const SettingBytes& bytes) { return ProcessingRecord::decode(bytes); }

private:
    void persist();

    Settings& defaults_;
    Record record_;
    Record beforeStart_;
    bool interrupted_ = false;
};

}  // namespace veltro
