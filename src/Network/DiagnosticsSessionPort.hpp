#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace veltro {

// The controller's diagnostics measurement session as the controller and the
// control API see it; the session is bound to its controller when it is made.
// Every call is made on the main thread.
class DiagnosticsSessionPort {
public:
    struct InputDevice {
        std::string uid;
        std::string name;
        double sampleRate = 0.0;
        bool operator==(const InputDevice&) const = default;
    };

    virtual ~DiagnosticsSessionPort() = default;

    // Re-enumerates the input devices.
    virtual void refreshInputDevices() = 0;
    // An operation holds the session.
    virtual bool isBusy() const = 0;
    // The default measurement folder.
    virtual std::filesystem::path measurementRoot() const = 0;
    // `directory` (or the root when absent) checked against `root`: the folder,
    // or the description of why it is refused.
    virtual std::variant<std::filesystem::path, std::string> resolveDirectory(
        const std::optional<std::string>& directory, const std::filesystem::path& root) const = 0;
    // Takes the session for one diagnostic capture described by `options` (a JSON object)
    // and starts it in a later main step: from this call on the session is busy and its
    // result is the running document carrying the returned run id. None when busy.
    virtual std::optional<std::string> runDiagnostic(const nlohmann::json& options) = 0;
    // The outcome of the run taken last, with its "id"; an empty object before the first.
    virtual const nlohmann::json& diagnosticResult() const = 0;
    // Lent until the list next changes.
    virtual const std::vector<InputDevice>& inputDevices() const = 0;
};

}  // namespace veltro
