#pragma once

#include <exception>
#include <string>

namespace veltro {

// The measurement subsystem's error: one case carrying a complete sentence for
// the user. what() and errorDescription() are that sentence and nothing else.
class MeasurementFailure : public std::exception {
public:
    static MeasurementFailure message(std::string text) { return MeasurementFailure(std::move(text)); }

    const std::string& text() const noexcept { return text_; }
    const std::string& errorDescription() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const MeasurementFailure& other) const { return text_ == other.text_; }

private:
    explicit MeasurementFailure(std::string text) : text_(std::move(text)) {}

    std::string text_;
};

}  // namespace veltro
