/*
 * Shortens a device name by narrowing a view over the caller's text, copying only for the result.
 */
#include "Models/DeviceNameCleaner.hpp"

#include "Models/TextTrimming.hpp"

namespace veltro::DeviceNameCleaner {

std::string clean(std::string_view name) {
    static constexpr std::string_view kSuffixes[] = {" Output", " Driver", " Engine", " (Built-in)", " (Combined)"};
    std::string_view current = texttrim::whitespace(name);
    // One pass in list order: "X Driver Output" becomes "X", but "X Output Driver" becomes "X
    // Output".
    for (const auto suffix : kSuffixes) {
        if (current.ends_with(suffix))
            current = texttrim::whitespace(current.substr(0, current.size() - suffix.size()));
    }
    if (current.empty()) return std::string(name);
    return std::string(current);
}

}  // namespace veltro::DeviceNameCleaner
