// The controller's settings: each read and written straight from the standard
// settings; a stored value outside its range reads as the default.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Controller/DspAppState.hpp"
#include "Models/UserPreferences.hpp"

namespace veltro {

namespace Key = UserPreferences::Key;

namespace {

// Reads and writes the audio and start-up preferences, guarding both directions. Setters force a
// number into its range or onto the nearest permitted buffer size, while getters check again,
// because the store may hold values that did not come through them. Spectrum smoothing goes to the
// analyser instead, and launch at login goes to the system's login item.
constexpr std::array<std::int64_t, 5> kIoBufferSizes{64, 128, 256, 512, 1024};

// Lower bound first, then the upper; a value that is not a number gives the lower bound.
double clampSetting(double value, double low, double high) {
    // Without this test NaN would pass through both max and min, since each comparison with it is
    // false.
    if (std::isnan(value)) return low;
    return std::min(std::max(value, low), high);
}

// A plain signed subtraction could overflow for a request near the 64-bit limits.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
    // Unsigned wrap-around gives the exact distance for any two 64-bit integers.
    return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                  : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// A stored Boolean, or a number exactly 0 or 1; anything else counts as absent.
std::optional<bool> storedBoolean(const Settings& settings, std::string_view key) {
    // Tries each stored type in turn: true, 1 and 1.0 all give true, while 2, 0.5 or a text give
    // nullopt and leave the default to the caller.
    const auto value = settings.value(key);
    if (!value) return std::nullopt;
    if (const auto* b = std::get_if<bool>(&*value)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&*value)) {
        if (*i == 0 || *i == 1) return *i == 1;
    }
    if (const auto* d = std::get_if<double>(&*value)) {
        if (*d == 0.0 || *d == 1.0) return *d == 1.0;
    }
    return std::nullopt;
}

// For the analyser, which limits it to 0...0.99 (NaN gives 0.99): keeps the
// conversion to float defined for any double.
float smoothingAsFloat(double alpha) {
    if (std::isnan(alpha)) return std::numeric_limits<float>::quiet_NaN();
    // The bounds lie outside the analyser's own range, so its limiting still decides the result;
    // 1e300 becomes 2, which a float can hold.
    return static_cast<float>(std::clamp(alpha, -1.0, 2.0));
}

}  // namespace

double DspAppState::latencyTargetMs() const {
    const double stored = settings().doubleReading(Key::latencyTargetMs);
    // NaN fails both comparisons and so gives the default as well.
    return stored >= 10.0 && stored <= 1000.0 ? stored : kDefaultLatencyTargetMs;
}

void DspAppState::setLatencyTargetMs(double ms) { settings().setDouble(Key::latencyTargetMs, clampSetting(ms, 10.0, 1000.0)); }

std::int64_t DspAppState::ioBufferFrames() const {
    const std::int64_t stored = settings().integerReading(Key::ioBufferFrames);
    return std::find(kIoBufferSizes.begin(), kIoBufferSizes.end(), stored) != kIoBufferSizes.end()
               ? stored
               : kDefaultIoBufferFrames;
}

void DspAppState::setIoBufferFrames(std::int64_t frames) { settings().setInt(Key::ioBufferFrames, snapIoBufferFrames(frames)); }

// Returns the permitted size closest to the request. Anything below 64, negative numbers included,
// gives 64, and 5000 gives 1024.
std::int64_t DspAppState::snapIoBufferFrames(std::int64_t requested) {
    std::int64_t best = kIoBufferSizes.front();
    for (std::size_t i = 1; i < kIoBufferSizes.size(); ++i) {
        // The strict comparison keeps the smaller size on a tie: 96 is 32 away from both 64 and
        // 128 and gives 64.
        if (distance(requested, kIoBufferSizes[i]) < distance(requested, best)) best = kIoBufferSizes[i];
    }
    return best;
}

double DspAppState::latencyMarginMs() const {
    const double stored = settings().doubleReading(Key::latencyMarginMs);
    return stored >= 0.5 && stored <= 20.0 ? stored : kDefaultLatencyMarginMs;
}

// Writing 25 stores 20, whereas a 25 already in the store reads as the default.
void DspAppState::setLatencyMarginMs(double ms) { settings().setDouble(Key::latencyMarginMs, clampSetting(ms, 0.5, 20.0)); }

bool DspAppState::tapDriftCompensation() const {
    return storedBoolean(settings(), Key::tapDriftCompensation).value_or(false);
}

void DspAppState::setTapDriftCompensation(bool enabled) { settings().setBool(Key::tapDriftCompensation, enabled); }

bool DspAppState::autoRecoverStalledDevices() const {
    // On unless a stored value says otherwise, unlike drift compensation, which is off when absent
    // or unreadable.
    return storedBoolean(settings(), Key::autoRecoverStalledDevices).value_or(true);
}

void DspAppState::setAutoRecoverStalledDevices(bool enabled) { settings().setBool(Key::autoRecoverStalledDevices, enabled); }

bool DspAppState::autoStartOnLaunch() const { return settings().boolReading(Key::autoStartOnLaunch); }

void DspAppState::setAutoStartOnLaunch(bool enabled) { settings().setBool(Key::autoStartOnLaunch, enabled); }

void DspAppState::setSpectrumSmoothing(double alpha) {
    // Changes only the running analyser; nothing is written to the settings here.
    router_->spectrumAnalyzer().setSmoothingAlpha(smoothingAsFloat(alpha));
}

void DspAppState::applyStoredSpectrumSmoothing() {
    float alpha = kDefaultSpectrumSmoothing;
    const auto stored = settings().value(Key::spectrumSmoothingAlpha);
    if (stored) {
        // The value holds one type at a time, so at most one of these two tests applies. Whole
        // numbers are accepted too, and any other type leaves the default.
        if (const auto* d = std::get_if<double>(&*stored)) alpha = smoothingAsFloat(*d);
        if (const auto* i = std::get_if<std::int64_t>(&*stored)) alpha = smoothingAsFloat(static_cast<double>(*i));
    }
    router_->spectrumAnalyzer().setSmoothingAlpha(alpha);
}

void DspAppState::setLaunchAtLogin(bool enabled) {
    std::string error;
    LoginItem& item = loginItem();
    const bool ok = enabled ? item.registerItem(&error) : item.unregisterItem(&error);
    // A refusal is only logged; the caller gets no result and must ask the login item for its real
    // state.
    if (!ok) logger_.error("Launch at login: " + error);
}

}  // namespace veltro
