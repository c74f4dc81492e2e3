// The controller's settings: each read and written straight from the standard
// settings; a stored value outside its range reads as the default.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Models/LevelRange.hpp"
#include "Models/UserPreferences.hpp"

namespace veltro {

namespace Key = UserPreferences::Key;

namespace {

// Lower bound first, then the upper; a value that is not a number gives the lower bound.
double clampSetting(double value, const LevelRange& range) { return range.bound(value).value_or(range.low); }

// A signed subtraction could overflow, for instance between the lowest 64-bit value and 64. With a
// = -1 and b = 1 the second branch computes 1 - (2^64 - 1), which wraps to the right answer, 2.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
    // Unsigned wrap-around gives the exact distance for any two 64-bit integers.
    return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                  : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// A stored Boolean, or a number exactly 0 or 1; anything else counts as absent.
std::optional<bool> storedBoolean(const Settings& settings, std::string_view key) {
    const auto value = settings.value(key);
    if (!value) return std::nullopt;
    if (const auto* b = std::get_if<bool>(&*value)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&*value)) {
        if (*i == 0 || *i == 1) return *i == 1;
    }
    if (const auto* d = std::get_if<double>(&*value)) {
        if (*d == 0.0 || *d == 1.0) return *d == 1.0;
    }
    // A stored 2 or 0.5 ends here and, like a missing key, leaves the choice to the caller's
    // value_or: off for drift compensation, on for the recovery of stalled devices.
    return std::nullopt;
}

// For the analyser, which limits it to 0...0.99 (NaN gives 0.99): keeps the
// conversion to float defined for any double.
float smoothingAsFloat(double alpha) {
    if (std::isnan(alpha)) return std::numeric_limits<float>::quiet_NaN();
    // The bounds lie outside the analyser's own limits on both sides, so clamping here does not
    // alter its result: 1e300 becomes 2 and is then limited to 0.99, while -5 becomes -1 and then
    // 0.
    return static_cast<float>(std::clamp(alpha, -1.0, 2.0));
}

}  // namespace

// Reading and writing treat a value outside the range differently: one found in the store reads as
// 40 ms and is not rewritten, while one given to the setter is moved to the nearest bound and
// stored. The latency margin works the same way with its default of 3.5 ms.
double ControllerSettings::latencyTargetMs() const {
    const double stored = ctx_.settings().doubleReading(Key::latencyTargetMs);
    return UserPreferences::Range::latencyTargetMs.contains(stored) ? stored : kDefaultLatencyTargetMs;
}

void ControllerSettings::setLatencyTargetMs(double ms) { ctx_.settings().setDouble(Key::latencyTargetMs, clampSetting(ms, UserPreferences::Range::latencyTargetMs)); }

std::int64_t ControllerSettings::ioBufferFrames() const {
    const std::int64_t stored = ctx_.settings().integerReading(Key::ioBufferFrames);
    // Only an exact member of the list is accepted, and nothing is snapped on reading: a stored
    // 1000 reads as 256, although setIoBufferFrames would have turned 1000 into 1024 before
    // storing it.
    return std::find(kIoBufferSizes.begin(), kIoBufferSizes.end(), stored) != kIoBufferSizes.end()
               ? stored
               : kDefaultIoBufferFrames;
}

void ControllerSettings::setIoBufferFrames(std::int64_t frames) { ctx_.settings().setInt(Key::ioBufferFrames, snapIoBufferFrames(frames)); }

std::int64_t ControllerSettings::snapIoBufferFrames(std::int64_t requested) {
    std::int64_t best = kIoBufferSizes.front();
    for (std::size_t i = 1; i < kIoBufferSizes.size(); ++i) {
        // The strict comparison keeps the earlier size on a tie, which is the smaller one because
        // the list ascends: 96 is 32 away from both 64 and 128 and stays at 64. A request of 300
        // is 44 from 256 and 212 from 512, so it gives 256. Zero or a negative request gives 64,
        // and anything above 1024 gives 1024.
        if (distance(requested, kIoBufferSizes[i]) < distance(requested, best)) best = kIoBufferSizes[i];
    }
    return best;
}

double ControllerSettings::latencyMarginMs() const {
    const double stored = ctx_.settings().doubleReading(Key::latencyMarginMs);
    return UserPreferences::Range::latencyMarginMs.contains(stored) ? stored : kDefaultLatencyMarginMs;
}

void ControllerSettings::setLatencyMarginMs(double ms) { ctx_.settings().setDouble(Key::latencyMarginMs, clampSetting(ms, UserPreferences::Range::latencyMarginMs)); }

bool ControllerSettings::tapDriftCompensation() const {
    return storedBoolean(ctx_.settings(), Key::tapDriftCompensation).value_or(false);
}

void ControllerSettings::setTapDriftCompensation(bool enabled) { ctx_.settings().setBool(Key::tapDriftCompensation, enabled); }

bool ControllerSettings::autoRecoverStalledDevices() const {
    return storedBoolean(ctx_.settings(), Key::autoRecoverStalledDevices).value_or(true);
}

void ControllerSettings::setAutoRecoverStalledDevices(bool enabled) { ctx_.settings().setBool(Key::autoRecoverStalledDevices, enabled); }

// Goes through boolReading, not storedBoolean, so the settings object decides what a missing or
// unsuitable value reads as.
bool ControllerSettings::autoStartOnLaunch() const { return ctx_.settings().boolReading(Key::autoStartOnLaunch); }

void ControllerSettings::setAutoStartOnLaunch(bool enabled) { ctx_.settings().setBool(Key::autoStartOnLaunch, enabled); }

// Needs the context's router, which the context's constructor leaves null, so the router has to be
// in place before this or applyStoredSpectrumSmoothing is called.
void ControllerSettings::setSpectrumSmoothing(double alpha) {
    ctx_.router->spectrumAnalyzer().setSmoothingAlpha(smoothingAsFloat(alpha));
}

void ControllerSettings::applyStoredSpectrumSmoothing() {
    float alpha = kDefaultSpectrumSmoothing;
    // Fetched as a raw value so that a missing or non-numeric entry can be told from a number and
    // leaves the default of 0.6 in force.
    const auto stored = ctx_.settings().value(Key::spectrumSmoothingAlpha);
    if (stored) {
        if (const auto* d = std::get_if<double>(&*stored)) alpha = smoothingAsFloat(*d);
        // A whole number may be stored as an integer, so both types are tried; the value holds one
        // type at a time, so at most one of these lines takes effect. A stored integer 1 is passed
        // on as 1.0 and limited to 0.99 by the analyser.
        if (const auto* i = std::get_if<std::int64_t>(&*stored)) alpha = smoothingAsFloat(static_cast<double>(*i));
    }
    ctx_.router->spectrumAnalyzer().setSmoothingAlpha(alpha);
}

// An item supplied by the environment takes precedence. Otherwise one is created on first use and
// kept, so registering, removing and querying all go through the same object.
LoginItem& ControllerSettings::loginItem() {
    if (ctx_.env.loginItem) return *ctx_.env.loginItem;
    if (!ownLoginItem_)
        ownLoginItem_ = std::make_unique<XdgAutostartLoginItem>(ctx_.env.autostartDirectory, ctx_.env.executablePath);
    return *ownLoginItem_;
}

// The caller gets no result; isLaunchAtLoginRegistered tells whether the change took hold.
void ControllerSettings::setLaunchAtLogin(bool enabled) {
    std::string error;
    LoginItem& item = loginItem();
    const bool ok = enabled ? item.registerItem(&error) : item.unregisterItem(&error);
    if (!ok) ctx_.logger.error("Launch at login: " + error);
}

// Not const, because the first query may have to create the login item.
bool ControllerSettings::isLaunchAtLoginRegistered() { return loginItem().isRegistered(); }

}  // namespace veltro
