/*
 * Tests the hardware's format against fixed limits and falls back to the node's output, which is
 * returned untested, so a caller may still need isUsable on the result.
 */
#include "Measurement/Recording/MeasurementTapFormat.hpp"

namespace veltro::MeasurementTapFormat {

bool isUsable(const AudioTapFormat& format) {
    return format.sampleRate >= 8000.0 && format.sampleRate <= 192000.0 && format.channelCount >= 1 &&
           format.sampleFormat == AudioSampleFormat::Float32 && !format.interleaved;
}

AudioTapFormat resolve(const AudioTapFormat& hardwareInput, const AudioTapFormat& nodeOutput) {
    return isUsable(hardwareInput) ? hardwareInput : nodeOutput;
}

}  // namespace veltro::MeasurementTapFormat
