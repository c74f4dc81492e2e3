#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Network/DiagnosticsSessionPort.hpp"

namespace veltro::testing {

// A diagnostics session with nothing behind it: never busy, every folder resolves to the root, a
// run does nothing; the input devices and the last result are what the test sets.
class FakeDiagnosticsSession final : public DiagnosticsSessionPort {
public:
    FakeDiagnosticsSession();
    ~FakeDiagnosticsSession() override;

    std::filesystem::path root;
    std::vector<InputDevice> inputs;
    // Called on each refresh of the input devices.
    std::function<void()> onRefresh;
    // The last result (an empty object at first), as the session's own value: changed in place.
    nlohmann::json& result() { return *result_; }

    void refreshInputDevices() override {
        if (onRefresh) onRefresh();
    }
    bool isBusy() const override { return false; }
    std::filesystem::path measurementRoot() const override { return root; }
    std::variant<std::filesystem::path, std::string> resolveDirectory(const std::optional<std::string>&,
                                                                      const std::filesystem::path& folder) const override {
        return folder;
    }
    // Each run is accepted under an id of its own.
    std::optional<std::string> runDiagnostic(const nlohmann::json&) override { return "run-" + std::to_string(++runs_); }
    const nlohmann::json& diagnosticResult() const override { return *result_; }
    const std::vector<InputDevice>& inputDevices() const override { return inputs; }

private:
    std::unique_ptr<nlohmann::json> result_;
    int runs_ = 0;
};

}  // namespace veltro::testing
