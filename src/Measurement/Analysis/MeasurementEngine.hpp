#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Analysis/CorrectionConfig.hpp"
#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Platform/Core/Logger.hpp"

namespace veltro {

// The measurement mathematics: test signals, deconvolution, spectra, smoothing,
// averages, band and block levels, and correction design. Holds no state but its
// logger, so any thread may call anything at any time. Nothing throws: a failed
// transform (planning or memory) is logged and gives the empty result (T zero
// taps for the FIR design). Sample arithmetic is in 32-bit floats.
class MeasurementEngine {
public:
    struct LogSweep {
        std::vector<float> sweep;
        std::vector<float> inverseFilter;  // time-reversed, envelope-weighted, scaled by n / energy
    };

    MeasurementEngine();

    // --- Test signals. Length n = trunc(durationSecs * sampleRate) in float.
    // Exponential sweep from f1 to f2 (0 < f1 < f2, durationSecs > 0, sampleRate > 0) and its inverse.
    LogSweep generateLogSweep(float f1 = 20.0f, float f2 = 20000.0f, float durationSecs = 5.0f,
                              float sampleRate = 48000.0f) const;
    // Sine with linear fades of min(n/4, 10 ms).
    std::vector<float> generateTestTone(float frequency = 1000.0f, float amplitude = 0.5f, float durationSecs = 2.0f,
                                        float sampleRate = 48000.0f) const;
    // Pink noise, peak-normalised to `amplitude`, linear fades of min(n/4, 20 ms); different on every call.
    std::vector<float> generatePinkNoise(float amplitude = 0.5f, float durationSecs = 3.0f,
                                         float sampleRate = 48000.0f) const;

    // --- Analysis.
    // Twice the linear convolution of the recording with the inverse filter: all
    // recording + inverse - 1 samples, not windowed or trimmed. Empty for empty input.
    std::vector<float> deconvolve(const std::vector<float>& recording, const std::vector<float>& inverseFilter) const;
    // N/2 + 1 bins over N = max(nextpow2(n), 1024): 2|X|/N at 0 Hz and half the rate,
    // 4|X|/N between, in dB with a -400 dB floor.
    FrequencyResponse computeFrequencyResponse(const std::vector<float>& impulseResponse, double sampleRate) const;
    // Power mean over 1/fraction octave around each bin (-400 dB floor); 0 Hz and empty windows keep their level.
    FrequencyResponse smoothOctave(const FrequencyResponse& response, float fraction = 3.0f) const;
    // Power average per bin; the first response's frequencies and rate. Absent for none or unequal bin counts.
    std::optional<FrequencyResponse> averageFrequencyResponses(const std::vector<FrequencyResponse>& responses) const;
    // Sample-wise mean over the shortest length, without alignment.
    std::vector<float> averageImpulseResponses(const std::vector<std::vector<float>>& responses) const;
    // Mean dB level of each 1/fraction-octave band with centres fromHz * 2^(k/fraction) up to toHz;
    // bands without bins are left out.
    std::vector<float> fractionalOctaveBandLevels(const FrequencyResponse& response, float fromHz, float toHz,
                                                  float fraction = 3.0f) const;
    // dBFS with a -100 dB floor; minus infinity for an empty block.
    float rmsLevel(const std::vector<float>& samples) const;
    float peakLevel(const std::vector<float>& samples) const;

    // --- Correction design.
    // Cut-only peaking bands on the peaks of the response smoothed again at the config's
    // fraction, largest cut first. Peaks closer than half that fraction of an octave to a
    // band already taken are passed over, so one peak gets one band.
    std::vector<CorrectionBand> computeCorrectionPEQ(const FrequencyResponse& response, double sampleRate,
                                                     const CorrectionConfig& config = {}) const;
    // Regularised inverse FIR of config.firLength taps, delayed by firLength / 2.
    std::vector<float> computeCorrectionFIR(const std::vector<float>& impulseResponse, double sampleRate,
                                            const CorrectionConfig& config = {}) const;
    std::string correctionBandsToJSON(const std::vector<CorrectionBand>& bands) const;

private:
    Logger logger_;
};

}  // namespace veltro
