#pragma once

#include "Platform/Audio/AudioInput.hpp"

namespace veltro {

// The choice and check of the format a measurement taps the microphone in.
namespace MeasurementTapFormat {

// 8000 to 192000 Hz, at least one channel, 32-bit float, not interleaved.
bool isUsable(const AudioTapFormat& format);
// `hardwareInput` when it is usable, else `nodeOutput`, unchecked.
AudioTapFormat resolve(const AudioTapFormat& hardwareInput, const AudioTapFormat& nodeOutput);

}  // namespace MeasurementTapFormat

}  // namespace veltro
