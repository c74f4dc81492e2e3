#pragma once

#include <cstdint>
#include <map>
#include <string>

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

}  // namespace veltro
