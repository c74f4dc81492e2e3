#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioHardware.hpp"

namespace veltro {

// Stateless device-property operations used when a device is started or
// recovered. Main thread only. Only uint() and outputLatency() throw (DSPError
// audioFormatError); the others report failure as absent, false or no note.
namespace DeviceTiming {

// The candidates alternateRate() tries first, in this order.
inline constexpr double kCandidateRates[] = {48000.0, 44100.0, 96000.0, 88200.0};

// Throws "Device timing query failed: <status>" when the read fails.
std::uint32_t uint(AudioHardware& hw, AudioObjectID device, AudioUIntProperty property,
                   AudioScope scope = AudioScope::Output);

// The I/O buffer size asked of a device for a requested size: the nearest of
// 64, 128, 256, 512 and 1024 frames, the smaller one on a tie.
std::int64_t snappedBufferFrames(std::int64_t requested) noexcept;

// Clamps the request into the device's range, sets it and returns the size read back.
std::optional<std::int64_t> setBufferFrameSize(AudioHardware& hw, AudioObjectID device, std::int64_t requested,
                                               AudioScope scope = AudioScope::Global);

// The texts of the outputLatency() errors that the bus's channel choice causes.
inline constexpr const char* kUnequalLatencyText = "Routed streams have unequal latency; use separate buses";
inline constexpr const char* kNoRoutedStreamText = "No routed stream latency";

// Device latency plus the latency of the streams that carry device channels
// channelOffset+1 … channelOffset+channels, in seconds at `rate`. The safety
// offset is not included.
double outputLatency(AudioHardware& hw, AudioObjectID device, std::int64_t channelOffset, std::int64_t channels,
                     double rate);

std::optional<double> rate(AudioHardware& hw, AudioObjectID device);
bool setRate(AudioHardware& hw, AudioObjectID device, double rate);
// Another nominal rate the device supports, or absent.
std::optional<double> alternateRate(AudioHardware& hw, AudioObjectID device, double original);
// Raises every settable output volume element to full and unmutes; one note per change.
std::vector<std::string> maximizeOutputGain(AudioHardware& hw, AudioObjectID device);

}  // namespace DeviceTiming

}  // namespace veltro
