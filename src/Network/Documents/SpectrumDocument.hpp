#pragma once

#include <nlohmann/json_fwd.hpp>

#include "Audio/Router/SpectrumReadings.hpp"

namespace veltro {

// The control API's spectrum document: {"ts", "bandsHz", "master", "buses", "peakHold"},
// the levels on the analyser's default band centres. Equal readings give the same document.
struct SpectrumDocument {
    static nlohmann::json build(const SpectrumReadings& readings);
};

}  // namespace veltro
