#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Network/DiagnosticsSessionPort.hpp"

namespace veltro::testing {

// A diagnostics session with nothing behind it: never busy, every folder resolves to the root, a
// run does nothing; the input devices and the last result are what the test sets.
class FakeDiagnosticsSession final : public DiagnosticsSessionPort {
public:
    std::filesystem::path root;
    nlohmann::json result = nlohmann::json::object();
    std::vector<InputDevice> inputs;
    // Called on each refresh of the input devices.
    std::function<void()> onRefresh;

    void refreshInputDevices() override {
        if (onRefresh) onRefresh();
    }
    bool isBusy() const override { return false; }
    std::filesystem::path measurementRoot() const override { return root; }
    std::variant<std::filesystem::path, std::string> resolveDirectory(const std::optional<std::string>&,
                                                                      const std::filesystem::path& folder) const override {
        return folder;
    }
    void runDiagnostic(const nlohmann::json&) override {}
    const nlohmann::json& diagnosticResult() const override { return result; }
    const std::vector<InputDevice>& inputDevices() const override { return inputs; }
};

}  // namespace veltro::testing
