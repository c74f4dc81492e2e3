/*
 * Formats the recovery time as UTC text to the second; gmtime_r fills a local tm, so calls share
 * no buffer.
 */
#include "Models/StallRecovery.hpp"

#include <ctime>

namespace veltro {

std::string StallRecovery::atText() const {
    const std::time_t seconds = static_cast<std::time_t>(at.time_since_epoch().count());
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace veltro
