#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Controller/DiagnosticsSessionHandle.hpp"
#include "Network/DiagnosticsSessionPort.hpp"

namespace veltro {

class MeasurementControllerDelegate;
class MeasurementSession;
class Settings;

// The controller's diagnostics measurement session, as the controller and the
// control API reach it. `controller` is the controller as measurement sessions
// see it; the adapter keeps it alive and attaches it to the session, now and
// whenever the control API hands over its controller. Captures write under
// `root` (empty: MeasurementDirectory::defaultURL()) and export to the folder
// stored in `settings`. Main thread only.
class DiagnosticsSessionAdapter final : public DiagnosticsSessionHandle, public DiagnosticsSessionPort {
public:
    DiagnosticsSessionAdapter(std::shared_ptr<MeasurementSession> session,
                              std::shared_ptr<MeasurementControllerDelegate> controller, Settings& settings,
                              std::filesystem::path root = {});

    MeasurementSession& session() const { return *session_; }

    // DiagnosticsSessionHandle
    void refreshInputDevices() override;

    // DiagnosticsSessionPort
    void setController(LocalAPIControllerAccess* controller) override;
    bool isBusy() const override;
    std::filesystem::path measurementRoot() const override;
    std::variant<std::filesystem::path, std::string> resolveDirectory(
        const std::optional<std::string>& directory, const std::filesystem::path& root) const override;
    // runDiagnostic() detached on the main executor: returns at once.
    void runDiagnostic(const nlohmann::json& options) override;
    nlohmann::json diagnosticResult() const override;
    std::vector<InputDevice> inputDevices() const override;

private:
    std::shared_ptr<MeasurementSession> session_;
    std::shared_ptr<MeasurementControllerDelegate> controller_;
};

}  // namespace veltro
