#include "Controller/DiagnosticsSessionAdapter.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "Measurement/Files/MeasurementDirectory.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Platform/Core/PlatformError.hpp"

namespace veltro {

DiagnosticsSessionAdapter::DiagnosticsSessionAdapter(std::shared_ptr<MeasurementSession> session,
                                                     Settings& settings, std::filesystem::path root)
    : session_(std::move(session)) {
    session_->setDiagnosticSurroundings(&settings, std::move(root));
}

void DiagnosticsSessionAdapter::refreshInputDevices() { session_->refreshInputDevices(); }

bool DiagnosticsSessionAdapter::isBusy() const { return session_->isOperationActive(); }

std::filesystem::path DiagnosticsSessionAdapter::measurementRoot() const { return session_->diagnosticRoot(); }

std::variant<std::filesystem::path, std::string> DiagnosticsSessionAdapter::resolveDirectory(
    const std::optional<std::string>& directory, const std::filesystem::path& root) const {
    try {
        return MeasurementDirectory::resolve(directory, root);
    } catch (const PlatformFailure& failure) {
        return failure.error().localizedDescription();
    }
}

void DiagnosticsSessionAdapter::runDiagnostic(const nlohmann::json& options) { session_->startDiagnostic(options); }

const nlohmann::json& DiagnosticsSessionAdapter::diagnosticResult() const {
    return session_->diagnosticResult().get();
}

std::vector<DiagnosticsSessionPort::InputDevice> DiagnosticsSessionAdapter::inputDevices() const {
    std::vector<InputDevice> out;
    for (const AudioInputDevice& device : session_->inputDevices().get())
        out.push_back({device.uid, device.name, device.sampleRate});
    return out;
}

}  // namespace veltro
