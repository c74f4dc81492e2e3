#pragma once

#include <string>
#include <string_view>

// Shortens an output device's name for display.
namespace veltro::DeviceNameCleaner {

// Trims spaces and tabs, then removes, once each and in this order, the
// suffixes " Output", " Driver", " Engine", " (Built-in)" and " (Combined)"
// (case-sensitive), trimming again after each removal. A name that would
// become empty is returned exactly as given.
std::string clean(std::string_view name);

}  // namespace veltro::DeviceNameCleaner
