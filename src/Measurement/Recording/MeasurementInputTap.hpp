#pragma once

#include <cstdint>

#include "Platform/Audio/AudioInput.hpp"

namespace veltro {

// Installs the measurement tap on a recording engine.
namespace MeasurementInputTap {

// The engine's bus-0 formats resolved by MeasurementTapFormat::resolve.
AudioTapFormat resolvedFormat(AudioRecordingEngine& engine);
// Installs the tap; throws MeasurementFailure with the backend's reason (else
// its name) when the installation throws.
void install(AudioRecordingEngine& engine, const AudioTapFormat& format, std::uint32_t bufferSize, AudioTapBlock tap);

}  // namespace MeasurementInputTap

}  // namespace veltro
