#pragma once

#include <memory>
#include <mutex>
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
    // together, only when all three serialise; `status` has no "rebuilding" member.
    void publish(nlohmann::json status, const nlohmann::json& measurement);
    // Replaces the spectrum text when it serialises.
    void publishSpectrum(const nlohmann::json& spectrum);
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
        bool rebuilding = false;
    };
    mutable std::mutex mutex_;
    State state_;
};

}  // namespace veltro
