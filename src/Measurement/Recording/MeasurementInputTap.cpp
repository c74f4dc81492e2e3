/*
 * Picks the format for a microphone tap and installs the tap, turning an error caught by the
 * platform guard into a MeasurementFailure.
 */
#include "Measurement/Recording/MeasurementInputTap.hpp"

#include <optional>
#include <utility>

#include "Measurement/Recording/MeasurementTapFormat.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Audio/VLTExceptionGuard.hpp"

namespace veltro::MeasurementInputTap {

AudioTapFormat resolvedFormat(AudioRecordingEngine& engine) {
    return MeasurementTapFormat::resolve(engine.inputFormat(), engine.outputFormat());
}

void install(AudioRecordingEngine& engine, const AudioTapFormat& format, std::uint32_t bufferSize, AudioTapBlock tap) {
    std::optional<PlatformError> error;
    const bool installed =
        VLTExceptionGuard([&] { engine.installTap(bufferSize, format, std::move(tap)); }, &error);
    if (installed) return;
    // The guard may report failure and leave `error` empty; the fixed text then makes sure the
    // exception still carries a reason.
    throw MeasurementFailure::message(error ? error->localizedDescription()
                                            : std::string("Microphone tap failed (hardware format mismatch)"));
}

}  // namespace veltro::MeasurementInputTap
