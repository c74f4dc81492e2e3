/*
 * Presents one shared measurement session through the narrower port that the controller and the
 * control API use. Construction gives the session its settings and root folder, and most calls
 * after that are forwarded, so busy state, results and root are the session's own. Only two calls
 * add work: a failed directory lookup becomes text, and the device list is converted to the port's
 * type and kept between reads.
 */
#include "Controller/DiagnosticsSessionAdapter.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "Measurement/Files/MeasurementDirectory.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Platform/Core/PlatformError.hpp"

namespace veltro {

DiagnosticsSessionAdapter::DiagnosticsSessionAdapter(std::shared_ptr<MeasurementSession> session,
                                                     Settings& settings, std::filesystem::path root)
    : session_(std::move(session)) {
    // The parameter is empty once moved into the member, so the body has to go through session_.
    session_->setDiagnosticSurroundings(&settings, std::move(root));
}

void DiagnosticsSessionAdapter::refreshInputDevices() { session_->refreshInputDevices(); }

bool DiagnosticsSessionAdapter::isBusy() const { return session_->isOperationActive(); }

std::filesystem::path DiagnosticsSessionAdapter::measurementRoot() const { return session_->diagnosticRoot(); }

std::variant<std::filesystem::path, std::string> DiagnosticsSessionAdapter::resolveDirectory(
    const std::optional<std::string>& directory, const std::filesystem::path& root) const {
    // Only a PlatformFailure becomes the text alternative; another exception type passes through
    // to the caller.
    try {
        return MeasurementDirectory::resolve(directory, root);
    } catch (const PlatformFailure& failure) {
        return failure.error().localizedDescription();
    }
}

std::optional<std::string> DiagnosticsSessionAdapter::runDiagnostic(const nlohmann::json& options) {
    return session_->acceptDiagnostic(options);
}

const nlohmann::json& DiagnosticsSessionAdapter::diagnosticResult() const {
    return session_->diagnosticResult().get();
}

// Read twenty times a second: the kept list is written again only when the session's differs.
const std::vector<DiagnosticsSessionPort::InputDevice>& DiagnosticsSessionAdapter::inputDevices() const {
    const auto& devices = session_->inputDevices().get();
    const auto same = [](const AudioInputDevice& device, const InputDevice& kept) {
        return device.uid == kept.uid && device.name == kept.name && device.sampleRate == kept.sampleRate;
    };
    // The four-iterator form compares lengths too, so an added, removed or reordered device counts
    // as a difference.
    if (!std::equal(devices.begin(), devices.end(), inputDevices_.begin(), inputDevices_.end(), same)) {
        inputDevices_.clear();
        for (const AudioInputDevice& device : devices)
            inputDevices_.push_back({device.uid, device.name, device.sampleRate});
    }
    return inputDevices_;
}

}  // namespace veltro
