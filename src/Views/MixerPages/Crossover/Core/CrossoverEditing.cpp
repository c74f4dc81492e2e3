/*
 * Works out which crossover an edit leads to, without touching any bus. The two optional layers
 * differ: an empty result writes nothing, while a CrossoverWrite holding nullopt removes the
 * crossover.
 */
#include "Views/MixerPages/Crossover/Core/CrossoverEditing.hpp"

namespace veltro {

namespace {

// Merges the lambdas into one visitor; an edit type that none of them accepts fails to compile.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::optional<CrossoverWrite> crossoverAfterEdit(const std::optional<CrossoverConfig>& shown, const CrossoverEdit& edit) {
    return std::visit(
        Overloaded{
            [](CrossoverOff) -> std::optional<CrossoverWrite> { return CrossoverWrite{std::nullopt}; },
            [&](CrossoverConfig::FilterType type) -> std::optional<CrossoverWrite> {
                CrossoverConfig next = shown.value_or(
                    CrossoverConfig{type, kDefaultCrossoverFrequency, kDefaultCrossoverOrder});
                // Needed when shown has a value, since value_or then returns the old type: high
                // pass at 120 Hz becomes low pass at 120 Hz.
                next.type = type;
                return CrossoverWrite{next};
            },
            [&](CrossoverFrequencyEdit f) -> std::optional<CrossoverWrite> {
                if (!shown) return std::nullopt;
                CrossoverConfig next = *shown;
                next.frequency = f.hz;
                return CrossoverWrite{next};
            },
            [&](CrossoverOrderEdit o) -> std::optional<CrossoverWrite> {
                if (!shown) return std::nullopt;
                CrossoverConfig next = *shown;
                next.order = o.order;
                return CrossoverWrite{next};
            },
        },
        edit);
}

}  // namespace veltro
