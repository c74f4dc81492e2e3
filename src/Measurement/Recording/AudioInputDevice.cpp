/*
 * Tells Continuity microphones from others by transport code, and derives a device's picker label
 * and hash from its fields. The name plays no part in the detection, since such a microphone
 * appears under the phone's own name.
 */
#include "Measurement/Recording/AudioInputDevice.hpp"

#include <cmath>
#include <limits>

#include "Platform/Text/NumberText.hpp"

namespace veltro {

const std::string_view AudioInputDevice::continuityWarning =
    "Continuity mics enumerate under the phone\u2019s name (not \u201ciPhone\u201d). They sit near "
    "\u221255 dBFS until the phone is the Mac\u2019s input and shows the Continuity screen. iOS Standard "
    "voice processing (even with Voice Isolation off) high-passes below ~500 Hz and rolls off above "
    "~7 kHz \u2014 unfit for absolute measurement.";

bool AudioInputDevice::isContinuityMicrophone() const {
    return transport == kTransportContinuityWireless || transport == kTransportContinuityWired;
}

namespace {

// Truncation toward zero, saturating instead of overflowing on absurd rates.
long long truncatedRate(double rate) {
    // NaN compares false with both limits and would reach the cast, where the result is undefined.
    if (std::isnan(rate)) return 0;
    constexpr auto kLimit = 9.2e18;
    // The limit lies just below 2^63, about 9.22e18, so what passes both tests fits a long long.
    if (rate >= kLimit) return std::numeric_limits<long long>::max();
    if (rate <= -kLimit) return std::numeric_limits<long long>::min();
    return static_cast<long long>(rate);
}

// Mixing depends on order, so swapping two field values usually changes the hash.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::string AudioInputDevice::pickerLabel() const {
    std::string label = name;
    label += " \u2022 ";
    label += numtext::integer(truncatedRate(sampleRate));
    label += " Hz";
    if (isContinuityMicrophone()) label += " \u2022 Continuity";
    return label;
}

// Takes in the six fields the defaulted == compares, so equal devices hash alike.
std::size_t AudioInputDeviceHash::operator()(const AudioInputDevice& device) const noexcept {
    std::size_t seed = 0;
    combine(seed, std::hash<std::uint32_t>{}(device.id));
    combine(seed, std::hash<std::string>{}(device.uid));
    combine(seed, std::hash<std::string>{}(device.name));
    combine(seed, std::hash<std::uint32_t>{}(device.channelCount));
    combine(seed, std::hash<double>{}(device.sampleRate));
    combine(seed, std::hash<std::uint32_t>{}(device.transport));
    return seed;
}

}  // namespace veltro
