#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>

namespace veltro {

// An error object of the platform layer: a domain, a code within it, the text
// the user sees and named details.
struct PlatformError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    std::map<std::string, std::string> userInfo;

    const std::string& localizedDescription() const { return description; }

    bool operator==(const PlatformError&) const = default;
};

// A PlatformError thrown as an exception; what() is its description.
class PlatformFailure : public std::exception {
public:
    explicit PlatformFailure(PlatformError error) : error_(std::move(error)) {}

    const PlatformError& error() const noexcept { return error_; }
    const char* what() const noexcept override { return error_.description.c_str(); }

private:
    PlatformError error_;
};

}  // namespace veltro
