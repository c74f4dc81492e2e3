#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Network/DiagnosticsSessionPort.hpp"

namespace veltro {

class MeasurementSession;
class Settings;

// The controller's diagnostics measurement session, already bound to its
// controller, as the controller and the control API reach it. Captures write
// under `root` (empty: MeasurementDirectory::defaultURL()) and export to the
// folder stored in `settings`. Main thread only.
class DiagnosticsSessionAdapter final : public DiagnosticsSessionPort {
public:
    DiagnosticsSessionAdapter(std::shared_ptr<MeasurementSession> session, Settings& settings,
                              std::filesystem::path root = {});

    MeasurementSession& session() const { return *session_; }

    void refreshInputDevices() override;
    bool isBusy() const override;
    std::filesystem::path measurementRoot() const override;
    std::variant<std::filesystem::path, std::string> resolveDirectory(
        const std::optional<std::string>& directory, const std::filesystem::path& root) const override;
    // The session taken now, the run started in a later main step.
    std::optional<std::string> runDiagnostic(const nlohmann::json& options) override;
    const nlohmann::json& diagnosticResult() const override;
    const std::vector<InputDevice>& inputDevices() const override;

private:
    std::shared_ptr<MeasurementSession> session_;
    mutable std::vector<InputDevice> inputDevices_;  // the session's list as last read
};

}  // namespace veltro
