#pragma once

#include <optional>
#include <string>

#include "Platform/Files/Settings.hpp"

namespace veltro {

// Whether processing was running, whether the last run ended cleanly and why processing last
// stopped: the record kept in the settings under kKey, one compact JSON object as bytes.
struct ProcessingRecord {
    static constexpr const char* kKey = "processingLifecycle.v1";

    bool running = false;
    bool cleanStop = true;
    std::string reason = "none";  // "none", "user", "crash", "deviceLoss"; others are kept as they are
    std::string reasonBeforeDeviceLoss = "none";

    bool operator==(const ProcessingRecord&) const = default;

    // The stored form: one compact JSON object with the four members.
    static SettingBytes encode(const ProcessingRecord& record);
    // Nothing unless the text is a JSON object with all four members of the right types.
    static std::optional<ProcessingRecord> decode(const SettingBytes& bytes);
};

}  // namespace veltro
