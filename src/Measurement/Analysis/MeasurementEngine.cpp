#include "Measurement/Analysis/MeasurementEngine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <random>
#include <string_view>

#include "Platform/Text/NumberText.hpp"
#include "veltro_dsp/measurement.hpp"

namespace veltro {

namespace dspm = dsp::measurement;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kAmplitudeFloor = 1e-20f;
constexpr float kPowerFloor = 1e-30f;
constexpr float kSpectrumFloorDb = -400.0f;
constexpr float kLevelFloorDb = -100.0f;
constexpr float kLowestAnalysisHz = 20.0f;
constexpr float kToneFadeSeconds = 0.01f;
constexpr float kNoiseFadeSeconds = 0.02f;
constexpr float kNoisePeakFloor = 1e-8f;

// trunc(duration * rate) in float; 0 when below 1, not finite or beyond any array.
std::size_t sampleCount(float durationSecs, float sampleRate) {
    const float product = durationSecs * sampleRate;
    if (!(product >= 1.0f) || !(product < 4.0e18f)) return 0;
    return static_cast<std::size_t>(product);
}

// Linear ramps over the first and last `fade` samples: gain k / fade on samples k and n - 1 - k.
void applyFades(std::vector<float>& samples, std::size_t fade) {
    const std::size_t n = samples.size();
    for (std::size_t k = 0; k < fade; ++k) {
        const float gain = static_cast<float>(k) / static_cast<float>(fade);
        samples[k] *= gain;
        samples[n - 1 - k] *= gain;
    }
}

std::size_t fadeLength(std::size_t n, float sampleRate, float seconds) {
    const float product = sampleRate * seconds;
    const std::size_t limit = product >= 1.0f ? static_cast<std::size_t>(product) : 0;
    return std::min(n / 4, limit);
}

// One generator for all noise, seeded once from the system's random source.
class NoiseSource {
public:
    NoiseSource() {
        std::random_device device;
        std::array<std::uint32_t, 8> seed{};
        for (auto& word : seed) word = device();
        std::seed_seq sequence(seed.begin(), seed.end());
        generator_.seed(sequence);
    }

    // n draws, uniform on the closed range [-1, 1] in steps of 2^-23.
    void fill(std::vector<float>& out) {
        std::uniform_int_distribution<std::uint32_t> steps(0, 1u << 24);
        std::lock_guard lock(mutex_);
        for (float& w : out) w = static_cast<float>(steps(generator_)) / 8388608.0f - 1.0f;
    }

    static NoiseSource& shared() {
        static NoiseSource source;
        return source;
    }

private:
    std::mutex mutex_;
    std::mt19937 generator_;
};

float levelDb(float value) { return value > kAmplitudeFloor ? 20.0f * std::log10(value) : kLevelFloorDb; }

std::string integerText(std::size_t value) { return numtext::integer(static_cast<long long>(value)); }
std::string fixed6(double value) { return numtext::fixed(value, 6); }

}  // namespace

MeasurementEngine::MeasurementEngine() : logger_("MeasurementEngine") {}

MeasurementEngine::LogSweep MeasurementEngine::generateLogSweep(float f1, float f2, float durationSecs,
                                                                 float sampleRate) const {
    LogSweep out;
    try {
        dspm::LogSweep sweep = dspm::generate_log_sweep_ramped(f1, f2, durationSecs, sampleRate);
        out.sweep = std::move(sweep.sweep);
        out.inverseFilter = std::move(sweep.inverse_filter);
    } catch (const std::exception&) {
        return {};
    }
    logger_.info("Generated log sweep: " + integerText(out.sweep.size()) + " samples, " + fixed6(f1) + "-" +
                 fixed6(f2) + " Hz, " + fixed6(durationSecs) + "s");
    return out;
}

std::vector<float> MeasurementEngine::generateTestTone(float frequency, float amplitude, float durationSecs,
                                                       float sampleRate) const {
    try {
        std::vector<float> out(sampleCount(durationSecs, sampleRate));
        const double omega = static_cast<double>(frequency) * kTwoPi / static_cast<double>(sampleRate);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<float>(std::sin(std::fmod(omega * static_cast<double>(i), kTwoPi))) * amplitude;
        applyFades(out, fadeLength(out.size(), sampleRate, kToneFadeSeconds));
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<float> MeasurementEngine::generatePinkNoise(float amplitude, float durationSecs, float sampleRate) const {
    try {
        std::vector<float> out(sampleCount(durationSecs, sampleRate));
        NoiseSource::shared().fill(out);
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, b3 = 0.0f, b4 = 0.0f, b5 = 0.0f, b6 = 0.0f;
        float peak = 0.0f;
        for (float& sample : out) {
            const float w = sample;
            b0 = 0.99886f * b0 + 0.0555179f * w;
            b1 = 0.99332f * b1 + 0.0750759f * w;
            b2 = 0.96900f * b2 + 0.1538520f * w;
            b3 = 0.86650f * b3 + 0.3104856f * w;
            b4 = 0.55000f * b4 + 0.5329522f * w;
            b5 = -0.7616f * b5 - 0.0168980f * w;
            sample = b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362f * w;
            b6 = 0.115926f * w;
            peak = std::max(peak, std::fabs(sample));
        }
        // Divided first, so the peak lands on `amplitude` exactly.
        if (peak > kNoisePeakFloor)
            for (float& sample : out) sample = amplitude * (sample / peak);
        applyFades(out, fadeLength(out.size(), sampleRate, kNoiseFadeSeconds));
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<float> MeasurementEngine::deconvolve(const std::vector<float>& recording,
                                                 const std::vector<float>& inverseFilter) const {
    if (recording.empty() || inverseFilter.empty()) return {};
    std::vector<float> out;
    try {
        out = dspm::deconvolve(recording, inverseFilter, 2.0f);
    } catch (const std::exception&) {
        logger_.error("Failed to create FFT setup");
        return {};
    }
    logger_.info("Deconvolved: " + integerText(recording.size()) + " rec + " + integerText(inverseFilter.size()) +
                 " inv -> " + integerText(out.size()) + " IR samples");
    return out;
}

FrequencyResponse MeasurementEngine::computeFrequencyResponse(const std::vector<float>& impulseResponse,
                                                              double sampleRate) const {
    if (impulseResponse.empty()) return FrequencyResponse({}, {}, sampleRate);
    try {
        dspm::FrequencyResponse response = dspm::compute_frequency_response(
            impulseResponse, static_cast<float>(sampleRate), dspm::SpectrumScale::double_one_sided);
        return FrequencyResponse(std::move(response.frequencies), std::move(response.levels_db), sampleRate);
    } catch (const std::exception&) {
        logger_.error("Failed to create FFT setup for frequency response");
        return FrequencyResponse({}, {}, sampleRate);
    }
}

FrequencyResponse MeasurementEngine::smoothOctave(const FrequencyResponse& response, float fraction) const {
    if (response.binCount() == 0 || !(fraction > 0.0f)) return response;
    try {
        return FrequencyResponse(response.frequencies,
                                 dspm::smooth_octave_sliding(response.frequencies, response.magnitudesDb, fraction),
                                 response.sampleRate);
    } catch (const std::exception&) {
        return response;
    }
}

std::optional<FrequencyResponse> MeasurementEngine::averageFrequencyResponses(
    const std::vector<FrequencyResponse>& responses) const {
    if (responses.empty()) return std::nullopt;
    if (responses.size() == 1) return responses.front();
    const std::size_t bins = responses.front().binCount();
    for (const FrequencyResponse& response : responses) {
        // A response with fewer levels than bins is refused too, rather than read past its end.
        if (response.binCount() != bins || response.magnitudesDb.size() < bins) {
            logger_.error("Cannot average: frequency responses have different bin counts");
            return std::nullopt;
        }
    }
    std::vector<float> levels(bins);
    const float count = static_cast<float>(responses.size());
    for (std::size_t k = 0; k < bins; ++k) {
        float sum = 0.0f;
        for (const FrequencyResponse& response : responses) sum += std::pow(10.0f, response.magnitudesDb[k] / 10.0f);
        const float mean = sum / count;
        levels[k] = mean > kPowerFloor ? 10.0f * std::log10(mean) : kSpectrumFloorDb;
    }
    return FrequencyResponse(responses.front().frequencies, std::move(levels), responses.front().sampleRate);
}

std::vector<float> MeasurementEngine::averageImpulseResponses(const std::vector<std::vector<float>>& responses) const {
    if (responses.empty()) return {};
    if (responses.size() == 1) return responses.front();
    std::size_t length = responses.front().size();
    for (const auto& response : responses) length = std::min(length, response.size());
    if (length < 1) return {};
    std::vector<float> out(responses.front().begin(), responses.front().begin() + static_cast<std::ptrdiff_t>(length));
    for (std::size_t r = 1; r < responses.size(); ++r)
        for (std::size_t i = 0; i < length; ++i) out[i] += responses[r][i];
    const float scale = 1.0f / static_cast<float>(responses.size());
    for (float& v : out) v *= scale;
    logger_.info("Averaged " + integerText(responses.size()) + " impulse responses (" + integerText(length) +
                 " samples each)");
    return out;
}

std::vector<float> MeasurementEngine::fractionalOctaveBandLevels(const FrequencyResponse& response, float fromHz,
                                                                 float toHz, float fraction) const {
    std::vector<float> levels;
    if (!(fromHz > 0.0f) || !(fromHz < toHz) || !(fraction > 0.0f)) return levels;
    const std::vector<float>& frequencies = response.frequencies;
    const std::vector<float>& magnitudes = response.magnitudesDb;
    if (frequencies.empty() || frequencies.size() != magnitudes.size()) return levels;
    const float step = std::pow(2.0f, 1.0f / fraction);
    const float halfBand = std::pow(2.0f, 1.0f / (2.0f * fraction));
    // Stops too where the next centre would not rise (a step that rounds to 1).
    for (float centre = fromHz, previous = 0.0f; centre <= toHz && centre > previous;
         previous = centre, centre *= step) {
        const float low = centre / halfBand;
        const float high = centre * halfBand;
        float sum = 0.0f;
        std::size_t members = 0;
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            if (frequencies[i] >= low && frequencies[i] <= high) {
                sum += magnitudes[i];
                ++members;
            }
        }
        if (members > 0) levels.push_back(sum / static_cast<float>(members));
    }
    return levels;
}

float MeasurementEngine::rmsLevel(const std::vector<float>& samples) const {
    if (samples.empty()) return -std::numeric_limits<float>::infinity();
    float sum = 0.0f;
    for (float s : samples) sum += s * s;
    return levelDb(std::sqrt(sum / static_cast<float>(samples.size())));
}

float MeasurementEngine::peakLevel(const std::vector<float>& samples) const {
    if (samples.empty()) return -std::numeric_limits<float>::infinity();
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return levelDb(peak);
}

std::vector<CorrectionBand> MeasurementEngine::computeCorrectionPEQ(const FrequencyResponse& response,
                                                                    double sampleRate,
                                                                    const CorrectionConfig& config) const {
    if (response.binCount() == 0 || config.maxPEQBands < 1) return {};
    const FrequencyResponse smoothed = smoothOctave(response, config.smoothingFraction);
    if (smoothed.binCount() == 0) return {};
    const float highest = static_cast<float>(sampleRate) * 0.5f;
    const bool anyInBand = std::any_of(smoothed.frequencies.begin(), smoothed.frequencies.end(),
                                       [&](float f) { return f >= kLowestAnalysisHz && f <= highest; });
    if (!anyInBand) return {};

    std::vector<dspm::ResponsePeak> peaks;
    try {
        peaks = dspm::find_response_peaks(smoothed.frequencies, smoothed.magnitudesDb, kLowestAnalysisHz, highest,
                                          config.peqThresholdDb);
    } catch (const std::exception&) {
        return {};
    }

    // The smoothed curve keeps small wiggles on a dense grid, so one resonance gives
    // several neighbouring peaks of almost equal deviation: take a peak only when no
    // band taken so far lies within half the smoothing width of it.
    const float spacing = std::pow(2.0f, 1.0f / (2.0f * config.smoothingFraction));
    const auto maxBands = static_cast<std::size_t>(config.maxPEQBands);
    std::vector<CorrectionBand> bands;
    for (const dspm::ResponsePeak& peak : peaks) {
        if (bands.size() == maxBands) break;
        const float f = smoothed.frequencies[peak.index];
        const bool nearTaken = std::any_of(bands.begin(), bands.end(), [&](const CorrectionBand& band) {
            return f / spacing <= band.frequency() && band.frequency() <= f * spacing;
        });
        if (!nearTaken) bands.emplace_back("peaking", f, config.peqDefaultQ, -peak.deviation);
    }
    logger_.info("Auto-PEQ: found " + integerText(peaks.size()) + " peaks, generated " + integerText(bands.size()) +
                 " correction bands");
    return bands;
}

std::vector<float> MeasurementEngine::computeCorrectionFIR(const std::vector<float>& impulseResponse, double,
                                                           const CorrectionConfig& config) const {
    if (config.firLength < 1) return {};
    const auto taps = static_cast<std::size_t>(config.firLength);
    std::vector<float> out;
    try {
        out = dspm::compute_inverse_fir(impulseResponse, taps, config.regularization);
    } catch (const std::exception&) {
        logger_.error("Failed to create FFT setup for FIR correction");
        try {
            return std::vector<float>(taps, 0.0f);
        } catch (const std::exception&) {
            return {};
        }
    }
    logger_.info("Computed FIR correction: " + integerText(taps) + " taps, reg=" + fixed6(config.regularization));
    return out;
}

std::string MeasurementEngine::correctionBandsToJSON(const std::vector<CorrectionBand>& bands) const {
    return veltro::correctionBandsToJSON(bands);
}

}  // namespace veltro
