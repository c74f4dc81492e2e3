/*
 * Expands a crossover into identical filter bands and carries it to and from JSON. The band text
 * is written from what stages() builds, so the two cannot disagree. Decoding collects its failures
 * in one reader and hands out a configuration only when that reader is still ok at the end.
 */
#include "Models/CrossoverConfig.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Models/JsonObjectReader.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/StoredFields.hpp"

namespace veltro {

std::string_view rawValue(CrossoverConfig::FilterType type) {
    return type == CrossoverConfig::FilterType::highPass ? "high_pass" : "low_pass";
}

std::optional<CrossoverConfig::FilterType> crossoverFilterTypeFromRawValue(std::string_view text) {
    if (text == "low_pass") return CrossoverConfig::FilterType::lowPass;
    if (text == "high_pass") return CrossoverConfig::FilterType::highPass;
    return std::nullopt;
}

EQBands CrossoverConfig::stages() const {
    // Also stops a negative order, which would become a huge count when cast to std::size_t below.
    if (order < 2) return {};
    const auto filter = type == FilterType::highPass ? EQBandType::HighPass : EQBandType::LowPass;
    // Integer division drops an odd pole: orders 4 and 5 both give 2 stages, while order 200 gives
    // 100, cut to 64. The cut comes before the cast and so bounds the allocation.
    return EQBands(static_cast<std::size_t>(std::min(order / 2, kMaxStages)), makeEQBand(filter, frequency, 0.707f, 0.0f));
}

std::string CrossoverConfig::toPEQJSON() const { return peqtext::write(stages()); }

nlohmann::json CrossoverConfig::toJSON() const {
    nlohmann::json j = nlohmann::json::object();
    j["type"] = std::string(rawValue(type));
    j["frequency"] = jsoncoding::floatNumber(frequency);
    j["order"] = order;
    return j;
}

Decoded<CrossoverConfig> CrossoverConfig::fromJSON(const nlohmann::json& value, const std::string& path) {
    JsonObjectReader r(value, path);
    std::string typeText;
    CrossoverConfig c;
    r.require("type", typeText);
    r.require("frequency", c.frequency);
    r.require("order", c.order);
    storedfields::check(r, "crossover", "frequency", c.frequency);
    storedfields::check(r, "crossover", "order", c.order);
    if (r.ok()) {
        // The type text is looked up only while nothing has failed, so an earlier failure is not
        // followed by a second one about the type.
        if (const auto t = crossoverFilterTypeFromRawValue(typeText))
            c.type = *t;
        else
            r.fail("type", "unknown filter type \"" + typeText + "\"");
    }
    // Tested again because the type lookup above can itself fail.
    if (!r.ok()) return Decoded<CrossoverConfig>::failure(r.error());
    return c;
}

}  // namespace veltro
