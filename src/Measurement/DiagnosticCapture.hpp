#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Models/Uuid.hpp"

namespace veltro {

class MeasurementEngine;

// The body of a diagnostic capture request. A value of another type than the
// one expected counts as absent; numbers are read as float.
struct DiagnosticRequest {
    std::optional<std::string> directory;
    std::optional<Uuid> busID;  // unparsable text counts as absent
    std::optional<std::string> inputUID;
    float levelDb = -24.0f;
    std::string mode = "tone";  // verbatim; any text but "sweep" and "music" plays the tone
    float startHz = 20.0f;
    float endHz = 16000.0f;
    std::optional<std::string> path;

    static DiagnosticRequest read(const nlohmann::json& body);
};

// The signal a request plays, before attenuation, and the highest frequency in it.
struct DiagnosticSignal {
    std::vector<float> samples;
    float maximumFrequency = 0.0f;
};

namespace DiagnosticCapture {

inline constexpr double maximumExcerptSeconds = 20.0;
inline constexpr double minimumFileRate = 8000.0;
inline constexpr double maximumFileRate = 192000.0;

// Tone (1 kHz, amplitude 1, 5 s), sweep (10 s, range checked) or music excerpt
// for the request at `sourceRate`. Throws MeasurementFailure or PlatformFailure.
DiagnosticSignal buildSignal(const DiagnosticRequest& request, double sourceRate, const MeasurementEngine& engine);

// The first 20 s of an audio file, mixed to mono, resampled to `targetRate` and
// peak-normalised (a silent excerpt stays as it is). Only regular files are
// opened, without waiting on pipes or devices; a file rate outside 8-192 kHz is
// refused before anything is read. Throws MeasurementFailure or PlatformFailure.
std::vector<float> readMusicExcerpt(const std::filesystem::path& path, double targetRate);

// Writes `interleaved` (frames = size / channels) as a 32-bit float WAV file.
// Refuses no channels and a rate that is not a positive whole-number rate
// libsndfile can store; throws MeasurementFailure or PlatformFailure.
void writeFloatWav(const std::filesystem::path& file, const std::vector<float>& interleaved, int channels,
                   double sampleRate);

}  // namespace DiagnosticCapture

}  // namespace veltro
