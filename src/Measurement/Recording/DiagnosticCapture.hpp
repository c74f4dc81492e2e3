#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Measurement/Analysis/PlaybackDropouts.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

class MeasurementEngine;
class Settings;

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

// The signal a request plays, before attenuation, and the highest frequency in it; for
// a sweep also the top of the band it measures (above it, it plays only its fade).
struct DiagnosticSignal {
    std::vector<float> samples;
    float maximumFrequency = 0.0f;
    float measuredTopHz = 0.0f;
    std::vector<float> inverseFilter{};  // a sweep's, to deconvolve what the microphone heard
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

// What a finished capture reports beside its files.
struct Facts {
    std::string directory;
    Uuid busID;
    std::string mode;
    double sourceRate = 0.0;
    double deviceRate = 0.0;
    float levelDb = 0.0f;
    std::int64_t underrunSamples = 0;
    std::int64_t oversizeBails = 0;
    std::int64_t ioFrames = 0;
    std::string digital;
    std::string source;
    float measuredTopHz = 0.0f;  // a sweep's measured band's top; 0 for other signals
    PlaybackDropouts dropouts;   // what the bus did not play of the signal
};

// The result document once the digital and source files are written: the
// thirteen keys with "running" still true (the checks are still to come),
// and "measuredUpToHz" for a sweep.
nlohmann::json capturedDocument(const Facts& facts);
// The warning for audio the bus did not play of the signal; empty when it played whole.
std::string dropoutWarning(const PlaybackDropouts& dropouts);
// What makes the microphone's recording untrustworthy (RecordingChecks): flat tops for
// any signal, and for a sweep (of `request`, with its inverse filter) a drifting arrival.
std::vector<std::string> recordingWarnings(const std::vector<float>& recording, const DiagnosticRequest& request,
                                           const std::vector<float>& inverseFilter, double sourceRate,
                                           float measuredTopHz, const MeasurementEngine& engine);
// {"running": false, "error": text}.
nlohmann::json failureDocument(const std::string& error);
// "result.json": the document pretty-printed with sorted keys.
std::string resultMetadata(const nlohmann::json& document);
// Stores `refreshed` under the export folder key only while the stored value is
// still `used` (the user may have chosen another folder meanwhile). True when stored.
bool keepRefreshedBookmark(Settings& settings, const std::string& used, const std::string& refreshed);

}  // namespace DiagnosticCapture

}  // namespace veltro
