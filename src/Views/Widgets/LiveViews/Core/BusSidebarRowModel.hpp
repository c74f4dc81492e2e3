#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Models/CrossoverConfig.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Views/Support/Core/Theme.hpp"

namespace veltro {

// What one row of the bus sidebar shows, from a copy of the bus's configuration, its band count and
// whether it waits for the next start of processing.
struct BusSidebarRowModel {
    Uuid id;
    std::string name;
    ColorRole dotColor = ColorRole::Grey;
    bool waiting = false;
    std::optional<std::string> crossoverBadge;  // "HP 80"
    std::optional<std::string> eqBadge;         // "EQ·3"
    std::optional<std::string> delayBadge;      // "Δ2.50ms"
    bool polarityBadge = false;                 // "ø"
    bool muted = false;

    static BusSidebarRowModel make(const OutputBusConfig& bus, int bandCount, bool waiting = false);
    friend bool operator==(const BusSidebarRowModel&, const BusSidebarRowModel&) = default;
};

namespace widgets {

inline constexpr std::string_view kPolarityBadge = "ø";

// "LP" or "HP", a space and the frequency as every view shows it (support::frequencyNumber).
std::string crossoverBadge(const CrossoverConfig& crossover);
// "EQ·" and the count.
std::string eqBadge(int bandCount);
// "Δ", the delay as every view shows it (support::delayNumber) and "ms": "Δ1.25ms".
std::string delayBadge(double ms);

}  // namespace widgets

// An embedder's band count for a bus, or nothing to fall back to the bus's own.
using BandCountOverride = std::function<std::optional<int>(const Uuid&)>;

// The override's answer when it gives one, else the bands read from the bus's EQ text, else 0.
int sidebarBandCount(const OutputBusConfig& bus, const BandCountOverride& override);

// Every view's dot for a bus: orange while it waits for the next start of processing (it does not
// play in the running session), green when it is enabled and its device was found (run-time device
// number not 0), grey otherwise.
constexpr ColorRole busStatusDotColor(bool enabled, std::uint32_t deviceID, bool waiting) {
    if (waiting) return ColorRole::Orange;
    return enabled && deviceID != 0 ? ColorRole::Green : ColorRole::Grey;
}

namespace widgets {

// What a waiting bus's dot says (its tip and accessible description).
inline constexpr std::string_view kBusWaitingText = "Waiting for the next start of processing";

}  // namespace widgets

}  // namespace veltro
