#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "Models/CrossoverConfig.hpp"

namespace veltro {

// The crossover a control of the crossover editors asks for.
struct CrossoverOff {};
struct CrossoverFrequencyEdit {
    float hz;
};
struct CrossoverOrderEdit {
    std::int64_t order;
};
using CrossoverEdit = std::variant<CrossoverOff, CrossoverConfig::FilterType, CrossoverFrequencyEdit, CrossoverOrderEdit>;

// A crossover to store for a bus: a complete one, or none.
struct CrossoverWrite {
    std::optional<CrossoverConfig> crossover;
    bool operator==(const CrossoverWrite&) const = default;
};

inline constexpr float kDefaultCrossoverFrequency = 80.0f;
inline constexpr std::int64_t kDefaultCrossoverOrder = 4;

// The write that `edit` makes of the crossover as the editor last showed it, changing that one
// field; nothing to write for an order chosen while the bus has no crossover. Switching on takes
// 80 Hz and order 4; switching the type of a crossover keeps its frequency and order.
std::optional<CrossoverWrite> crossoverAfterEdit(const std::optional<CrossoverConfig>& shown, const CrossoverEdit& edit);

}  // namespace veltro
