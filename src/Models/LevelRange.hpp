#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace veltro {

// A closed range a stored or requested value is bounded to.
struct LevelRange {
    double low;
    double high;

    // `value` moved into the range; nothing for a value that is no number (NaN), which
    // no bound can make one. Infinities go to the nearer end.
    std::optional<double> bound(double value) const {
        if (std::isnan(value)) return std::nullopt;
        return std::clamp(value, low, high);
    }
    // `value` moved into the range in the caller's type; `fallback` for NaN.
    template <typename T>
    T boundOr(T value, T fallback) const {
        const auto bounded = bound(static_cast<double>(value));
        return bounded ? static_cast<T>(*bounded) : fallback;
    }
    bool contains(double value) const { return value >= low && value <= high; }
};

// One set of limits for the levels, thresholds, caps and delays of a bus and the master
// (the stored settings' own ranges sit beside their keys, UserPreferences::Range):
// the control API, the controller's operations and every stored file (profiles, the working
// set, the settings) bound what they read to these.
namespace levellimits {

inline constexpr LevelRange kVolumeDb{-80.0, 12.0};          // a bus's level and the master's
inline constexpr LevelRange kOutputCapDb{-60.0, 12.0};       // a bus's ceiling after the limiter
inline constexpr LevelRange kLimiterThresholdDb{-24.0, 0.0};  // dBFS
inline constexpr LevelRange kDelayMs{0.0, 100.0};

}  // namespace levellimits

}  // namespace veltro
