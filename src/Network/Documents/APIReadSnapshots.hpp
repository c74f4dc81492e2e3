#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace veltro {

// The status, measurement and spectrum documents as finished JSON texts. The
// main thread publishes; the server thread reads without waiting for it. A
// stored text is never changed, so a read shares it instead of copying bytes.
class APIReadSnapshots final {
public:
    using Text = std::shared_ptr<const std::string>;

    APIReadSnapshots();
    APIReadSnapshots(const APIReadSnapshots&) = delete;
    APIReadSnapshots& operator=(const APIReadSnapshots&) = delete;

    // Replaces the status text, its rebuilding variant and the measurement text
    // together, only when all three serialise. The store sets the status's "rebuilding" member:
    // a tree kept for the next publish keeps it.
    void publish(nlohmann::json& status, const nlohmann::json& measurement);
    void publish(nlohmann::json&& status, const nlohmann::json& measurement) { publish(status, measurement); }
    // The same from texts already written: the status, its rebuilding variant, the measurement.
    void publishTexts(std::string status, std::string rebuildingStatus, std::string measurement);
    // Replaces the spectrum text when it serialises.
    void publishSpectrum(const nlohmann::json& spectrum);
    // Replaces the spectrum text with one already serialised (sorted keys). When the text
    // ends in its time stamp's value and the closing brace, `headLength` is the length before
    // that value, and restampSpectrum may then replace the value alone.
    void publishSpectrumText(std::string text, std::size_t headLength = 0);
    // A new time stamp for the last spectrum text, written into it when it is next read; false
    // when that text has no known head. A stamp that does not serialise keeps the text as it is.
    bool restampSpectrum(double ts);
    void setRebuilding(bool rebuilding);

    // The rebuilding variant while the flag is set.
    Text readStatus() const;
    Text readMeasurement() const;
    Text readSpectrum() const;

private:
    struct State {
        Text status;
        Text rebuildingStatus;
        Text measurement;
        Text spectrum;
        std::size_t spectrumHeadLength = 0;  // 0: none
        std::optional<double> spectrumStamp;  // waiting to be written into the text
        bool rebuilding = false;
    };
    mutable std::mutex mutex_;
    mutable State state_;  // a read writes a waiting stamp into the spectrum text
};

}  // namespace veltro
