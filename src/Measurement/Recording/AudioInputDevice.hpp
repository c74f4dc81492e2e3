#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace veltro {

// One input device found by the last enumeration of input devices.
struct AudioInputDevice {
    std::uint32_t id = 0;          // device object number; the identity in lists
    std::string uid;               // persistent identifier; empty when not reported
    std::string name;              // "Unknown" when not reported
    std::uint32_t channelCount = 0;
    double sampleRate = 48000.0;   // nominal rate in Hz
    std::uint32_t transport = 0;   // transport type code; 0 when not reported

    static constexpr std::uint32_t kTransportContinuityWireless = 0x6363776C;  // 'ccwl'
    static constexpr std::uint32_t kTransportContinuityWired = 0x6363616D;     // 'ccam'

    // Shown by the wizard beside a Continuity microphone.
    static const std::string_view continuityWarning;

    bool isContinuityMicrophone() const;
    // name • 48000 Hz, then " • Continuity" for a Continuity microphone.
    std::string pickerLabel() const;

    bool operator==(const AudioInputDevice&) const = default;
};

struct AudioInputDeviceHash {
    std::size_t operator()(const AudioInputDevice& device) const noexcept;
};

}  // namespace veltro

template <>
struct std::hash<veltro::AudioInputDevice> : veltro::AudioInputDeviceHash {};
