#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Models/Decoded.hpp"
#include "Models/EQBand.hpp"
#include "Models/LevelRange.hpp"

namespace veltro {

// A bus's crossover filter, rendered as order/2 identical biquad stages of Q 0.707.
struct CrossoverConfig {
    enum class FilterType { lowPass, highPass };

    FilterType type = FilterType::lowPass;
    float frequency = 0.0f;  // Hz
    std::int64_t order = 0;  // one of kOrders wherever it is taken (editors, the API, a file)

    // The orders every editor, the control API and a stored file take.
    static constexpr const auto& kOrders = levellimits::kCrossoverOrders;
    // The slope an order gives: 6 dB per octave a pole.
    static constexpr std::int64_t slopeDbPerOctave(std::int64_t order) { return 6 * order; }
    // Stages rendered at most, whatever order a value built in code holds.
    static constexpr std::int64_t kMaxStages = 64;
    // The frequencies every editor, the control API and a stored file take, in Hz.
    static constexpr float kMinFrequency = static_cast<float>(levellimits::kCrossoverFrequencyHz.low);
    static constexpr float kMaxFrequency = static_cast<float>(levellimits::kCrossoverFrequencyHz.high);

    // order/2 identical stages (at most kMaxStages); none for orders below 2.
    EQBands stages() const;
    // The crossover alone as PEQ band text: its stages written.
    std::string toPEQJSON() const;

    // {"type","frequency","order"}, all required.
    nlohmann::json toJSON() const;
    static Decoded<CrossoverConfig> fromJSON(const nlohmann::json& value, const std::string& path = "crossover");

    bool operator==(const CrossoverConfig&) const = default;
};

// "low_pass" / "high_pass".
std::string_view rawValue(CrossoverConfig::FilterType type);
// Exactly those two texts, case-sensitive.
std::optional<CrossoverConfig::FilterType> crossoverFilterTypeFromRawValue(std::string_view text);

}  // namespace veltro
