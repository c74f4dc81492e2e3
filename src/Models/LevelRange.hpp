#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// One set of limits for the levels, thresholds, caps, delays, crossovers and channels of a bus and
// the master (the stored settings' own ranges sit beside their keys, UserPreferences::Range; the EQ
// bands' are eqlimits::kStored): the control API, the controller's operations and every stored file
// (profiles, the working set, the settings) bound or refuse what they read with these, through
// the one table of stored fields (StoredFields.hpp).
namespace levellimits {

inline constexpr LevelRange kVolumeDb{-80.0, 12.0};          // a bus's level and the master's
inline constexpr LevelRange kOutputCapDb{-60.0, 12.0};       // a bus's ceiling after the limiter
inline constexpr LevelRange kLimiterThresholdDb{-24.0, 0.0};  // dBFS
inline constexpr LevelRange kDelayMs{0.0, 100.0};
// What a bus's crossover takes from the editors, the API and a file.
inline constexpr LevelRange kCrossoverFrequencyHz{20.0, 500.0};
// The orders a crossover takes from the editors, the API and a file: order/2 stages each.
inline constexpr std::array<std::int64_t, 3> kCrossoverOrders{2, 4, 8};
// The device buffer sizes a start may ask for, ascending.
inline constexpr std::array<std::int64_t, 5> kIoBufferFrames{64, 128, 256, 512, 1024};
// The first channel of a bus's pair: a device has at most 64 channels. Whether the pair fits the
// device is known only when it is there, at the start.
inline constexpr LevelRange kDeviceChannelOffset{0.0, 62.0};
// A device's or a filter's sample rate.
inline constexpr LevelRange kDeviceRateHz{8000.0, 768000.0};
// A correction filter's length: 2^26 taps, over twenty minutes at 48 kHz, so that no filter any
// version stored is refused for its length.
inline constexpr LevelRange kCorrectionTaps{1.0, 67108864.0};

}  // namespace levellimits

}  // namespace veltro
