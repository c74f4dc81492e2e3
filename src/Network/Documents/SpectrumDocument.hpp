#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Audio/Router/SpectrumReadings.hpp"

namespace veltro {

// The control API's spectrum document: {"ts", "bandsHz", "master", "buses", "peakHold"},
// the levels on the analyser's default band centres. Equal readings give the same document.
struct SpectrumDocument {
    // The document's compact text with sorted keys, as ResponseWriter::jsonText writes its tree;
    // false, with the text still written, when a level is not finite. The text ends in the time
    // stamp's value, from `stampAt`, and the closing brace.
    static bool write(const SpectrumReadings& readings, std::string& text, std::size_t& stampAt);
    // The document as a tree, read back from its text.
    static nlohmann::json build(const SpectrumReadings& readings);
};

}  // namespace veltro
