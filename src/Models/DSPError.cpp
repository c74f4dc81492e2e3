/*
 * Composes the error's user text once, in the constructor, from the case and its payload. Storing
 * it lets what() return a pointer without building anything; that pointer is good only while the
 * error object lives and is not assigned to.
 */
#include "Models/DSPError.hpp"

#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// For example, "Failed to create audio stream" with status 5 becomes "Failed to create audio
// stream (status: 5)".
std::string withStatus(std::string_view prefix, std::int32_t status) {
    std::string s(prefix);
    s += " (status: ";
    s += numtext::integer(status);
    s += ')';
    return s;
}

}  // namespace

DSPError::DSPError(Case c, std::optional<std::int32_t> status, std::string text)
    : case_(c), status_(status), text_(std::move(text)) {
    // The factories of the four status cases pass a status; for the other cases the 0 is never
    // shown.
    const std::int32_t st = status_.value_or(0);
    // There is no default, so a new case needs its line here or its description stays empty.
    switch (case_) {
        case Case::tapCreationFailed: description_ = withStatus("Failed to set up system audio capture", st); break;
        case Case::aggregateDeviceFailed: description_ = withStatus("Failed to create capture sink", st); break;
        case Case::ioProcFailed: description_ = withStatus("Failed to create audio stream", st); break;
        case Case::deviceStartFailed: description_ = withStatus("Failed to start audio device", st); break;
        case Case::profileNotFound: description_ = "Profile not found: " + text_; break;
        case Case::audioFormatError: description_ = "Audio format error: " + text_; break;
        case Case::deviceConfigError: description_ = "Device configuration error: " + text_; break;
        case Case::missingTapUUID: description_ = "Could not read the system capture's id"; break;
        case Case::noOutputDevice: description_ = "No default output device found"; break;
    }
}

}  // namespace veltro
