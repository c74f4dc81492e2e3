#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Measurement/Files/MicCalibration.hpp"
#include "Measurement/Session/MeasurementPosition.hpp"
#include "Models/Uuid.hpp"
#include "Measurement/Session/SessionObservable.hpp"
#include "Platform/Async/Task.hpp"

namespace veltro {

class MeasurementEngine;
class CorrectionDesign;
class LevelMonitor;
class MeasurementSessionCore;
class MicrophoneCheck;

// The position measurement: the sweep settings, the measured or loaded
// positions with their averages, the last capture's SNR and the configuration
// snapshot the positions were measured under; also keeps positions as
// impulse-response files. Part of a MeasurementSession; main thread only, the
// analysis runs on the worker pool.
class PositionMeasurement {
public:
    // Stops the level monitor before it plays, calibrates with the microphone's curve and clears the
    // correction designed from earlier positions.
    PositionMeasurement(MeasurementSessionCore& session, LevelMonitor& level, MicrophoneCheck& microphone,
                        CorrectionDesign& correction)
        : session_(session), level_(level), microphone_(microphone), correction_(correction) {}
    PositionMeasurement(const PositionMeasurement&) = delete;
    PositionMeasurement& operator=(const PositionMeasurement&) = delete;

    SessionObservable<float> sweepDurationSecs{5.0f};
    SessionObservable<float> sweepStartFreq{20.0f};
    SessionObservable<float> sweepEndFreq{20000.0f};
    SessionObservable<std::vector<MeasurementPosition>> positions;
    SessionObservable<std::optional<FrequencyResponse>> averagedRawResponse;
    SessionObservable<std::optional<FrequencyResponse>> averagedSmoothedResponse;
    SessionObservable<std::optional<float>> lastCaptureSNRDb;
    // What makes the last capture that reached the analysis untrustworthy (flat tops
    // below full scale, a clock drift within the sweep); empty when nothing does.
    SessionObservable<std::vector<std::string>> lastCaptureWarnings;

    // The sweep lengths a measurement plays, in seconds.
    static constexpr float kShortestSweepSeconds = 1.0f;
    static constexpr float kLongestSweepSeconds = 20.0f;
    // The user's sweep length: refused (false, nothing changes) outside the lengths above.
    [[nodiscard]] bool setSweepDuration(float seconds);

    // Measures one microphone position on the selected bus: sweep, deconvolution,
    // gates, calibrated and smoothed response; appends the position and re-averages.
    // Never throws: the outcome is in the phase, `positions` and `lastCaptureSNRDb`.
    // `continueOperation` runs under the caller's operation; `allowDifferentBus`
    // skips the check that every position was measured on this bus.
    Task<void> run(std::string positionLabel, bool continueOperation, bool allowDifferentBus);
    // The deconvolution filter for the played (attenuated) sweep, so that the
    // response does not depend on the test level. Throws MeasurementFailure.
    // `topFadeSeconds` is the played sweep's end fade, the inverse's start.
    static std::vector<float> scaledInverseFilter(const std::vector<float>& sweep, const std::vector<float>& played,
                                                  const std::vector<float>& rawInverse, float levelDb,
                                                  double sampleRate,
                                                  double topFadeSeconds = MeasurementSignal::kFadeSeconds);
    // The sweep range cut to the bus's crossover passband (exactly at its frequency).
    FrequencyRange correctionRangeFor(const Uuid& busID) const;

    // The response with the microphone's own deviation (the calibration curve)
    // taken out of its levels; unchanged without a curve. For work off the main thread.
    static FrequencyResponse applyCalibration(FrequencyResponse response, const MicCalibrationCurve& curve);
    // Rebuilds both averages from `positions` (raw first, then smoothed).
    void updateAveragedResponses();
    // Removes the position (if any) and rebuilds the averages; removing the
    // last one also forgets the snapshot and the correction and shows idle.
    void removePosition(const Uuid& id);

    // One JSON file per position in `folder` (created when missing). Throws the
    // file system's or the encoder's error; files written before it stay.
    void saveImpulseResponses(const std::filesystem::path& folder);
    // Appends one position per JSON file of `folder` (sorted by name), then
    // re-averages once. Throws at the first unreadable file, and before reading
    // any when the folder holds more than kMaxLoadedFiles such files or one is
    // larger than kMaxLoadedFileBytes; then nothing is appended and the averages
    // and the phase stay as they were.
    void loadImpulseResponses(const std::filesystem::path& folder);
    // The same, reading and analysing one file at a time on the worker pool, with
    // `loadProgress` set while it runs; throws as loadImpulseResponses does.
    Task<void> loadImpulseResponsesInBackground(std::filesystem::path folder);
    // Files read so far, of how many, while a background load runs.
    struct LoadProgress {
        std::size_t done;
        std::size_t total;
        bool operator==(const LoadProgress&) const = default;
    };
    SessionObservable<std::optional<LoadProgress>> loadProgress;
    // A folder of more positions than anyone measures, or a file larger than the
    // longest sweep's response at 192 kHz, is not a saved measurement.
    static constexpr std::size_t kMaxLoadedFiles = 100;
    static constexpr std::uintmax_t kMaxLoadedFileBytes = 64u << 20;

    // The snapshot of the bus configuration the positions were measured under.
    std::optional<std::string>& measurementConfiguration() { return measurementConfiguration_; }

private:
    // The folder's impulse-response files in name order, within the limits above.
    static std::vector<std::filesystem::path> impulseResponseFiles(const std::filesystem::path& folder);
    // One file as a position: read, decoded and analysed. Pure; throws PlatformFailure.
    static MeasurementPosition readPosition(const std::filesystem::path& file, const MeasurementEngine& engine,
                                            float fraction);
    void appendLoaded(std::vector<MeasurementPosition> loaded);

    MeasurementSessionCore& session_;
    LevelMonitor& level_;
    MicrophoneCheck& microphone_;
    CorrectionDesign& correction_;
    std::optional<std::string> measurementConfiguration_;
};

}  // namespace veltro
