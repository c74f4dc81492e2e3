#pragma once

#include <memory>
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
// logger and the work arrays of its largest transform so far, which the FIR design and
// the corrected response reuse (one call at a time; a call meanwhile makes its own),
// so any thread may call anything at any time. Nothing throws: a failed
// step (planning, memory, a refused argument) is logged with what failed and gives
// the empty result (T zero taps for the FIR design). Sample arithmetic is in 32-bit
// floats; the sweep's phase and the design's reference levels are 64-bit.
class MeasurementEngine {
public:
    struct LogSweep {
        std::vector<float> sweep;
        std::vector<float> inverseFilter;  // time-reversed, envelope-weighted, scaled by n / energy
        // The fade at the sweep's top end (the inverse's start), placed above f2 in
        // frequency; readings above validTopHz are not the path's.
        double topFadeSeconds = 0.0;
        float validTopHz = 0.0f;
    };

    MeasurementEngine();
    ~MeasurementEngine();
    MeasurementEngine(const MeasurementEngine&) = delete;
    MeasurementEngine& operator=(const MeasurementEngine&) = delete;

    // --- Test signals. Length n = trunc(durationSecs * sampleRate) in float.
    // Exponential sweep and its inverse for the band f1 to f2 (0 < f1 < f2, durationSecs > 0,
    // sampleRate > 0). The sweep plays from f1 / 2 to min(2 f2, 0.49 rate) (never below f2) in
    // the same time, so the fades at its ends lie outside f1 .. f2.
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
    // Plans, once for the process, the transforms a deconvolution of a recording and an
    // inverse filter of about these lengths uses (the spectrum of its result shares them),
    // allowing a second more recording at `sampleRate`, makes and touches the work
    // arrays of the deconvolution of exactly these lengths, and makes its result (long
    // enough for that second more) so the first deconvolution touches no fresh memory. Planning a large transform takes
    // longer than running it, so a measurement calls this on the pool while its sweep
    // plays. Any thread; a failure here is left to the deconvolution, which plans again
    // and reports it.
    static void prepareDeconvolution(std::size_t recordingSamples, std::size_t inverseSamples,
                                     double sampleRate) noexcept;
    // Hands back a deconvolution's result its caller is done with: its storage serves the
    // next deconvolution it is long enough for, which then touches no fresh memory either.
    static void reuseDeconvolution(std::vector<float>&& result) noexcept;
    // N/2 + 1 bins over N = max(nextpow2(n), 1024): 2|X|/N at 0 Hz and half the rate,
    // 4|X|/N between, in dB with a -400 dB floor.
    FrequencyResponse computeFrequencyResponse(const std::vector<float>& impulseResponse, double sampleRate) const;
    // A deconvolution windowed for its frequency response: zero until 50 ms before its
    // largest sample, a raised-cosine fade-in over those 50 ms, untouched from the peak on.
    // The fade-in drops the sweep's distortion products (at least 89 ms earlier for a
    // 1 s sweep) and the noise ahead of the direct sound; the length stays the same.
    std::vector<float> windowedImpulse(const std::vector<float>& impulseResponse, double sampleRate) const;
    // What a measurement reads from its deconvolution: the spectrum of the windowed
    // response, marked not measured above `validTopHz` (when above 0 and inside its bins)
    // and held there at the level of the last bin below it, so smoothing near the top
    // averages only what the sweep played in full.
    FrequencyResponse measuredResponse(const std::vector<float>& impulseResponse, double sampleRate,
                                       float validTopHz) const;
    // Gain of filter taps, 20 log10 |H|, so a single tap of 1 reads 0 dB; same bins as
    // computeFrequencyResponse.
    FrequencyResponse filterFrequencyResponse(const std::vector<float>& taps, double sampleRate) const;
    // A raw response (computeFrequencyResponse's bins) as heard through filter taps,
    // smoothed at `fraction`: the taps' gain is taken on the response's own bins and
    // added before smoothing, as playing through them would. Empty when the response
    // is not on such a grid or shorter than the taps.
    FrequencyResponse correctedResponse(const FrequencyResponse& raw, const std::vector<float>& taps,
                                        float fraction) const;
    // Power mean over 1/fraction octave around each bin (-400 dB floor); 0 Hz and empty windows keep their level.
    FrequencyResponse smoothOctave(const FrequencyResponse& response, float fraction = 3.0f) const;
    // Power average per bin. With equal bin counts, bin by bin with the first response's frequencies
    // and rate; otherwise on the bins and rate of the response with the most bins (the first of
    // those), the others read there linearly in dB; measured up to the lowest measured top among
    // them. Absent for none or a response without levels.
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
    // Cut-only peaking bands, one per peak that stands at least the config's threshold
    // above the reference level, largest first, until none is left or config.maxPEQBands
    // are taken. Peaks and the level are taken within the correction policy's limits (and
    // the response's bins, up to its measured top); the level is the mean dB over 1/24-octave steps of the
    // response smoothed at the config's fraction, so each octave counts alike. Peaks are
    // read on a 1/48-octave grid: below 300 Hz (the room's modes) on the response
    // smoothed at 1/24 octave, above at the config's fraction; peaks closer than half that
    // fraction of an octave to one taken are that one's. Each band starts as high as its
    // peak stands above the level and as wide as the peak at half that height (the
    // config's Q where the width cannot be read); then every band's frequency (within a
    // sixth of an octave of its peak), Q (0.5 to 16) and gain (never above 0 dB) is fitted
    // so the corrected response comes closest to the response cut down to the level, a
    // part that stood above the level and is cut below it counting three times: peaks are
    // cut to the level, not below it. Below 300 Hz, while bands are
    // left, a span still above the level that holds no band's peak and has the area
    // (dB x octaves) of a threshold-high peak a third of an octave wide gets a broad cut
    // of its own, and all are fitted again. Bands come on peaks largest first, broad ones
    // after them.
    std::vector<CorrectionBand> computeCorrectionPEQ(const FrequencyResponse& response, double sampleRate,
                                                     const CorrectionConfig& config = {}) const;
    // The response from kArrivalLeadSeconds (the response window's lead) before its first
    // largest sample on, or from its start when the peak comes sooner. An arrival between
    // samples spreads over the samples around it; the lead keeps those before the largest.
    static constexpr double kArrivalLeadSeconds = 0.05;
    static std::vector<float> fromArrival(std::vector<float> impulseResponse, double sampleRate);
    // Regularised inverse FIR of config.firLength taps, Hann windowed, at unity level. The
    // response is taken from kArrivalLeadSeconds before its largest sample, the lead faded
    // in over its first half, and the inverse is delayed by firLength / 2 from the largest
    // sample, so a flat response arriving between samples stays flat. The response is
    // scaled to 0 dB (power mean over 100 Hz - 10 kHz) before it is inverted, the inverse boosts at most the policy's maximum inside
    // the policy's limits and nothing outside them, and the taps are scaled so that their
    // own gain and the corrected response's loudness change, both power means over
    // 100 Hz - 10 kHz, lie equally far from 0 dB (one tap of 1 for a flat response).
    std::vector<float> computeCorrectionFIR(const std::vector<float>& impulseResponse, double sampleRate,
                                            const CorrectionConfig& config = {}) const;
    std::string correctionBandsToJSON(const std::vector<CorrectionBand>& bands) const;

private:
    class TransformWork;

    Logger logger_;
    std::unique_ptr<TransformWork> work_;
};

}  // namespace veltro
