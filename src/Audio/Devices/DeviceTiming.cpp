/*
 * Reads and adjusts the properties that decide how a device is timed, going to the hardware
 * interface for current values and keeping no state between calls. Ranges and rates from the
 * hardware are tested before they are used, because they may come back unusable. The latencies of
 * the routed streams are merged into one delay, which works only while they agree. Buffer sizing
 * has two independent steps that a caller can join: one picks a standard size, the other fits a
 * size to the device and reports what was granted.
 */
#include "Audio/Devices/DeviceTiming.hpp"

#include <algorithm>
#include <cmath>

#include "Models/DSPError.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro::DeviceTiming {

namespace {

[[noreturn]] void queryFailed(AudioStatus status) {
    throw DSPError::audioFormatError("Device timing query failed: " + numtext::integer(status));
}

}  // namespace

std::uint32_t uint(AudioHardware& hw, AudioObjectID device, AudioUIntProperty property, AudioScope scope) {
    const auto r = hw.readUInt(device, property, scope);
    if (!r.ok()) queryFailed(r.status);
    return r.value;
}

std::int64_t snappedBufferFrames(std::int64_t requested) noexcept {
    static constexpr std::int64_t kSizes[] = {64, 128, 256, 512, 1024};
    // Outside 0…2048 the answer is already 64 or 1024; clamping keeps the distances from overflowing.
    const std::int64_t r = std::clamp<std::int64_t>(requested, 0, 2048);
    const auto distance = [r](std::int64_t s) { return s > r ? s - r : r - s; };
    std::int64_t best = kSizes[0];
    for (std::int64_t size : kSizes) {
        // Sizes are tried in ascending order, so the strict comparison leaves a tie with the
        // smaller one: 96 is 32 away from both 64 and 128 and stays at 64.
        if (distance(size) < distance(best)) best = size;
    }
    return best;
}

std::optional<std::int64_t> setBufferFrameSize(AudioHardware& hw, AudioObjectID device, std::int64_t requested,
                                               AudioScope scope) {
    const auto range = hw.bufferFrameSizeRange(device, scope);
    if (!range.ok()) return std::nullopt;
    const double lo = range.value.minimum;
    const double hi = range.value.maximum;
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi || lo <= 0) return std::nullopt;
    // A zero or negative request counts as one frame and is then lifted to the device's minimum: a
    // request of 0 in a range of 16 to 4096 sets 16.
    const double target = requested < 1 ? 1.0 : static_cast<double>(requested);
    const double value = std::round(std::min(std::max(target, lo), hi));
    // This is the largest value a 32-bit unsigned integer holds; converting a larger double below
    // would be undefined behaviour.
    if (!(value <= 4294967295.0)) return std::nullopt;
    if (hw.setBufferFrameSize(device, static_cast<std::uint32_t>(value), scope) != audiostatus::kOK) return std::nullopt;
    // The device may settle on another size than the one written, so callers must go by the
    // returned size. An absent result from this point on does not mean that the old size is still
    // in force.
    const auto readBack = hw.readUInt(device, AudioUIntProperty::BufferFrameSize, scope);
    if (!readBack.ok()) return std::nullopt;
    return static_cast<std::int64_t>(readBack.value);
}

double outputLatency(AudioHardware& hw, AudioObjectID device, std::int64_t channelOffset, std::int64_t channels,
                     double rate) {
    const std::uint32_t deviceLatency = uint(hw, device, AudioUIntProperty::Latency, AudioScope::Output);
    const auto streams = hw.outputStreams(device);
    if (!streams.ok()) throw DSPError::audioFormatError("Cannot query output stream latencies");
    if (streams.value.empty()) throw DSPError::audioFormatError("No output stream timing");

    std::optional<std::uint32_t> streamLatency;
    for (AudioObjectID stream : streams.value) {
        const auto start = hw.streamStartingChannel(stream);
        if (!start.ok()) queryFailed(start.status);
        const auto format = hw.streamFormat(stream);
        if (!format.ok()) throw DSPError::audioFormatError("Cannot query routed stream format");
        const std::int64_t first = start.value;  // 1-based
        const std::int64_t count = format.value.channelsPerFrame;
        // The two tests together say that the channel spans overlap. With channelOffset 2 and 2
        // channels, device channels 3 and 4 are wanted: a 2-channel stream starting at 3 passes (3
        // <= 4 and 2 < 4), one starting at 1 does not (2 < 2 is false).
        const bool routed = first <= channelOffset + channels && channelOffset < first - 1 + count;
        if (!routed) continue;
        const auto latency = hw.streamLatency(stream);
        if (!latency.ok()) queryFailed(latency.status);
        // A single delay is returned for the whole span, so routed streams that differ have no
        // common answer. Streams outside the span were skipped above and may differ.
        if (streamLatency && *streamLatency != latency.value)
            throw DSPError::audioFormatError(kUnequalLatencyText);
        streamLatency = latency.value;
    }
    if (!streamLatency) throw DSPError::audioFormatError(kNoRoutedStreamText);
    // Both latencies are frame counts: 400 + 80 frames at 48000 Hz give 0.01 s. The caller must
    // pass a nonzero rate.
    return (static_cast<double>(deviceLatency) + static_cast<double>(*streamLatency)) / rate;
}

std::optional<double> rate(AudioHardware& hw, AudioObjectID device) {
    const auto r = hw.nominalSampleRate(device, AudioScope::Global);
    if (!r.ok() || !std::isfinite(r.value) || r.value <= 0) return std::nullopt;
    return r.value;
}

bool setRate(AudioHardware& hw, AudioObjectID device, double rate) {
    return hw.setNominalSampleRate(device, rate) == audiostatus::kOK;
}

std::optional<double> alternateRate(AudioHardware& hw, AudioObjectID device, double original) {
    const auto ranges = hw.availableSampleRates(device);
    if (!ranges.ok() || ranges.value.empty()) return std::nullopt;
    for (double candidate : kCandidateRates) {
        if (candidate == original) continue;
        for (const auto& r : ranges.value)
            if (r.minimum <= candidate && candidate <= r.maximum) return candidate;
    }
    // No candidate fits, so the ends of the supported ranges are tried in order. A device offering
    // just 32000 and 48000 with 48000 as the original ends here and gets 32000.
    for (const auto& r : ranges.value)
        for (double v : {r.minimum, r.maximum})
            if (std::isfinite(v) && v > 0 && v != original) return v;
    return std::nullopt;
}

std::vector<std::string> maximizeOutputGain(AudioHardware& hw, AudioObjectID device) {
    std::vector<std::string> volumeNotes, muteNotes;
    for (std::uint32_t element = 0; element < 3; ++element) {
        if (!hw.hasVolume(device, element)) continue;
        const auto settable = hw.isVolumeSettable(device, element);
        if (!settable.ok() || !settable.value) continue;
        const auto old = hw.volume(device, element);
        // Anything from 0.999 up counts as full already, which avoids a pointless write and note.
        // The negated comparison skips NaN as well.
        if (!old.ok() || !(old.value < 0.999f)) continue;
        if (hw.setVolume(device, element, 1.0f) != audiostatus::kOK) continue;
        volumeNotes.push_back("volume element " + numtext::integer(element) + " " +
                              numtext::fixed(static_cast<double>(old.value) * 100.0, 0) + "% -> 100%");
    }
    for (std::uint32_t element = 0; element < 3; ++element) {
        if (!hw.hasMute(device, element)) continue;
        const auto settable = hw.isMuteSettable(device, element);
        if (!settable.ok() || !settable.value) continue;
        const auto muted = hw.mute(device, element);
        if (!muted.ok() || muted.value == 0) continue;
        if (hw.setMute(device, element, 0) != audiostatus::kOK) continue;
        muteNotes.push_back("unmuted element " + numtext::integer(element));
    }
    volumeNotes.insert(volumeNotes.end(), muteNotes.begin(), muteNotes.end());
    return volumeNotes;
}

}  // namespace veltro::DeviceTiming
