#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace veltro {

// The audio engine's error: thrown when the system refuses an audio operation
// or an audio precondition is not met. what() and errorDescription() give the
// user text.
class DSPError : public std::exception {
public:
    enum class Case {
        tapCreationFailed,      // status
        aggregateDeviceFailed,  // status
        ioProcFailed,           // status
        deviceStartFailed,      // status
        profileNotFound,        // text
        audioFormatError,       // text
        deviceConfigError,      // text
        missingTapUUID,
        noOutputDevice,
    };

    static DSPError tapCreationFailed(std::int32_t status) { return DSPError(Case::tapCreationFailed, status, {}); }
    static DSPError aggregateDeviceFailed(std::int32_t status) {
        return DSPError(Case::aggregateDeviceFailed, status, {});
    }
    static DSPError ioProcFailed(std::int32_t status) { return DSPError(Case::ioProcFailed, status, {}); }
    static DSPError deviceStartFailed(std::int32_t status) { return DSPError(Case::deviceStartFailed, status, {}); }
    static DSPError profileNotFound(std::string text) { return DSPError(Case::profileNotFound, {}, std::move(text)); }
    static DSPError audioFormatError(std::string text) { return DSPError(Case::audioFormatError, {}, std::move(text)); }
    static DSPError deviceConfigError(std::string text) {
        return DSPError(Case::deviceConfigError, {}, std::move(text));
    }
    static DSPError missingTapUUID() { return DSPError(Case::missingTapUUID, {}, {}); }
    static DSPError noOutputDevice() { return DSPError(Case::noOutputDevice, {}, {}); }

    Case errorCase() const noexcept { return case_; }
    // Present for the four status cases.
    std::optional<std::int32_t> status() const noexcept { return status_; }
    // The payload text of the three text cases; empty otherwise.
    const std::string& text() const noexcept { return text_; }

    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const DSPError& other) const {
        return case_ == other.case_ && status_ == other.status_ && text_ == other.text_;
    }

private:
    DSPError(Case c, std::optional<std::int32_t> status, std::string text);

    Case case_;
    std::optional<std::int32_t> status_;
    std::string text_;
    std::string description_;
};

}  // namespace veltro
