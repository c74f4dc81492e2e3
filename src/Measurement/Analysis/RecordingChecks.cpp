#include "Measurement/Analysis/RecordingChecks.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <exception>
#include <numbers>

#include "Platform/Text/NumberText.hpp"
#include "veltro_dsp/fft.hpp"
#include "veltro_dsp/measurement/sweep.hpp"

namespace veltro {

namespace {

constexpr std::size_t kSegment = std::size_t{1} << 13;  // the direct sound and what follows it
constexpr double kLowestBandHz = 2000.0;                // below, the room's bass inside the gate bends the phase
constexpr double kGateSeconds = 0.001;                  // the direct sound: this far either side of the largest sample

// Samples of `x` equal to `top` in runs of two or more.
std::size_t flatRun(const std::vector<float>& x, float top) {
    std::size_t flat = 0, run = 0;
    for (const float v : x) {
        if (v == top) {
            ++run;
            continue;
        }
        if (run >= 2) flat += run;
        run = 0;
    }
    return run >= 2 ? flat + run : flat;
}

constexpr std::size_t kShortestHalfWave = 16;   // samples; shorter ones are too coarse for their peak
constexpr float kLoudHalfWave = 0.8f;           // of the recording's peak (-2 dB)
constexpr std::size_t kFewestLoudHalfWaves = 8;

}  // namespace

std::optional<double> RecordingChecks::loudHalfWaveCrest(const std::vector<float>& recording) {
    float peak = 0.0f;
    for (const float v : recording) peak = std::max(peak, std::fabs(v));
    if (!(peak > 0.0f) || !std::isfinite(peak)) return std::nullopt;
    std::vector<double> crests;
    std::size_t start = 0;
    const auto close = [&](std::size_t end) {
        if (end - start < kShortestHalfWave) return;
        double top = 0.0, sum = 0.0;
        for (std::size_t i = start; i < end; ++i) {
            const double v = std::fabs(static_cast<double>(recording[i]));
            top = std::max(top, v);
            sum += v * v;
        }
        if (top >= static_cast<double>(kLoudHalfWave * peak) && sum > 0.0)
            crests.push_back(top / std::sqrt(sum / static_cast<double>(end - start)));
    };
    for (std::size_t i = 1; i < recording.size(); ++i) {
        if ((recording[i] >= 0.0f) == (recording[start] >= 0.0f)) continue;
        close(i);
        start = i;
    }
    if (crests.size() < kFewestLoudHalfWaves) return std::nullopt;
    const auto middle = crests.begin() + static_cast<std::ptrdiff_t>(crests.size() / 2);
    std::nth_element(crests.begin(), middle, crests.end());
    return *middle;
}

double RecordingChecks::flatTopShare(const std::vector<float>& recording) {
    if (recording.empty()) return 0.0;
    const auto [lowest, highest] = std::minmax_element(recording.begin(), recording.end());
    const float peak = std::max(std::fabs(*lowest), std::fabs(*highest));
    if (!(peak > 0.0f) || !std::isfinite(peak)) return 0.0;
    const float loudFrom = 0.1f * peak;
    std::size_t loud = 0;
    for (const float v : recording) loud += std::fabs(v) > loudFrom ? 1 : 0;
    if (loud == 0) return 0.0;
    std::size_t flat = 0;
    if (*highest > loudFrom) flat += flatRun(recording, *highest);
    if (-*lowest > loudFrom) flat += flatRun(recording, *lowest);
    return static_cast<double>(flat) / static_cast<double>(loud);
}

std::optional<double> RecordingChecks::arrivalDriftPpm(const std::vector<float>& impulseResponse, const Sweep& sweep) {
    const double fs = sweep.sampleRate;
    if (impulseResponse.empty() || !(fs > 0.0) || !(sweep.seconds > 0.0f)) return std::nullopt;
    try {
        const dsp::measurement::SweepBand band = dsp::measurement::measurement_sweep_band(sweep.f1, sweep.f2,
                                                                                        static_cast<float>(fs));
        const double octaves = std::log(band.top / band.bottom);
        if (!(octaves > 0.0)) return std::nullopt;
        const double upper =
            std::min({sweep.measuredTopHz > 0.0f ? static_cast<double>(sweep.measuredTopHz) : static_cast<double>(sweep.f2),
                      band.top, 0.45 * fs});

        // The direct sound alone: a gate around the largest sample, faded at its ends, so
        // that reflections do not pull the bands' delays.
        std::size_t peak = 0;
        for (std::size_t i = 1; i < impulseResponse.size(); ++i)
            if (std::fabs(impulseResponse[i]) > std::fabs(impulseResponse[peak])) peak = i;
        const auto half = static_cast<std::ptrdiff_t>(std::min<double>(kGateSeconds * fs, kSegment / 4));
        const auto fade = std::max<std::ptrdiff_t>(half / 4, 1);
        dsp::RealFft fft(kSegment);
        dsp::AlignedArray<float> time(kSegment);
        dsp::AlignedArray<std::complex<float>> spectrum(fft.bins());
        time.zero();
        for (std::ptrdiff_t i = -half; i <= half; ++i) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(peak) + i;
            if (at < 0 || at >= static_cast<std::ptrdiff_t>(impulseResponse.size())) continue;
            const std::ptrdiff_t edge = half - std::abs(i);
            const double w = edge >= fade ? 1.0
                                          : 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) /
                                                                 static_cast<double>(fade));
            time[static_cast<std::size_t>(half + i)] = static_cast<float>(static_cast<double>(impulseResponse[static_cast<std::size_t>(at)]) * w);
        }
        fft.forward(time.data(), spectrum.data());

        // Each octave band's delay: the slope of the phase, bin to bin, weighted by power.
        const double binHz = fs / static_cast<double>(kSegment);
        std::vector<double> when, delay;
        for (double centre = kLowestBandHz; centre * std::numbers::sqrt2 <= upper; centre *= 2.0) {
            double sum = 0.0, weight = 0.0;
            const auto first = static_cast<std::size_t>(std::ceil(centre / std::numbers::sqrt2 / binHz));
            const auto last = std::min(static_cast<std::size_t>(centre * std::numbers::sqrt2 / binHz), fft.bins() - 2);
            for (std::size_t k = first; k <= last; ++k) {
                const std::complex<double> a(spectrum[k]), b(spectrum[k + 1]);
                const double w = std::abs(a) * std::abs(b);
                sum += w * -std::arg(b * std::conj(a));
                weight += w;
            }
            if (!(weight > 0.0)) continue;
            delay.push_back(sum / weight * static_cast<double>(kSegment) / (2.0 * std::numbers::pi));  // samples
            when.push_back(static_cast<double>(sweep.seconds) * std::log(centre / band.bottom) / octaves);
        }
        if (delay.size() < 3) return std::nullopt;
        double meanT = 0.0, meanD = 0.0;
        for (std::size_t i = 0; i < delay.size(); ++i) meanT += when[i], meanD += delay[i];
        meanT /= static_cast<double>(delay.size());
        meanD /= static_cast<double>(delay.size());
        double num = 0.0, den = 0.0;
        for (std::size_t i = 0; i < delay.size(); ++i) {
            num += (when[i] - meanT) * (delay[i] - meanD);
            den += (when[i] - meanT) * (when[i] - meanT);
        }
        if (!(den > 0.0)) return std::nullopt;
        return num / den / fs * 1e6;  // samples per second of sweep, as a share of the rate
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> RecordingChecks::warnings(const std::vector<float>& recording,
                                                   const std::vector<float>& impulseResponse, const Sweep& sweep) {
    std::vector<std::string> out;
    const double share = flatTopShare(recording);
    if (share >= flatTopShareLimit)
        out.push_back("The recording is clipped below full scale (" + numtext::fixed(100.0 * share, 1) +
                      " % of its loud samples on flat tops): the response is not reliable; lower the microphone's "
                      "input gain or the signal level and measure again");
    else if (const auto crest = impulseResponse.empty() ? std::nullopt : loudHalfWaveCrest(recording);
             crest && *crest < roundedTopCrestLimit)
        out.push_back("The recording is clipped below full scale (its loudest waves are rounded off, a crest factor of " +
                      numtext::fixed(*crest, 2) + " where a sine has 1.41): the response is not reliable; lower the "
                      "microphone's input gain or the signal level and measure again");
    if (const auto drift = arrivalDriftPpm(impulseResponse, sweep); drift && std::fabs(*drift) >= driftLimitPpm)
        out.push_back("The arrival moves within the sweep (about " + numtext::fixed(std::fabs(*drift), 0) +
                      " ppm): the speaker's device and the microphone run on clocks that drift apart, so the "
                      "response is smeared; play and record on one device, or one clock, and measure again");
    return out;
}

}  // namespace veltro
