/*
 * Checks how a device name is trimmed and stripped of known endings for display, using a table of
 * inputs and expected results.
 */
#include <gtest/gtest.h>

#include "Models/DeviceNameCleaner.hpp"

using namespace veltro;

TEST(DeviceNameCleaner, Cases) {
    // Trimming comes first: " Output" loses its space, no longer matches the suffix and stays
    // "Output". Matching is case-sensitive. A no-break space is trimmed at the ends but does not
    // stand for the space in " Output".
    const std::pair<const char*, const char*> cases[] = {
        {"Studio Monitors Output", "Studio Monitors"},
        {"  \tStudio Monitors\t ", "Studio Monitors"},
        {"Audio Driver Output", "Audio"},                // " Output", then " Driver"
        {"Audio Output Driver", "Audio Output"},         // " Output" was tested before " Driver"
        {"Speaker Engine (Built-in)", "Speaker Engine"}, // " Engine" was tested before " (Built-in)"
        {"Loop Engine", "Loop"},
        {"Multi-Out (Combined)", "Multi-Out"},
        {"MacBook Speakers  (Built-in)", "MacBook Speakers"},
        {"Output", "Output"},
        {"   ", "   "},
        {"", ""},
        {" Output", "Output"},
        {"Headphones output", "Headphones output"},
        {"Headphones\u00a0Output", "Headphones\u00a0Output"},
        {"\u00a0Lounge Output\u00a0", "Lounge"},
        {"Line\nOutput", "Line\nOutput"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DeviceNameCleaner::clean(in), out) << '"' << in << '"';
}
