#include "Measurement/Analysis/RecordingChecks.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <exception>
#include <numbers>
#include <optional>
#include <vector>

#include "Platform/Text/NumberText.hpp"
#include "veltro_dsp/fft.hpp"
#include "veltro_dsp/measurement/sweep.hpp"

namespace veltro {

namespace {

constexpr std::size_t kSegment = std::size_t{1} << 13;  // the direct sound and what follows it
constexpr double kLowestBandHz = 2000.0;                // below, the room's bass inside the gate bends the phase
constexpr double kGateSeconds = 0.001;                  // the direct sound: this far either side of the largest sample
// A drift moves the arrival steadily: a line through the bands' delays explains at least this
// share of their spread. A single step of the arrival (a sample slipped once) explains three
// quarters of it, and is no drift.
constexpr double kSteadyShare = 0.9;
// Phase steps between neighbouring bins further than this from the band's median (radians;
// four samples of delay at the segment's size) are no delay of the band.
constexpr double kSlopeOutlier = 4.0 * 2.0 * std::numbers::pi / static_cast<double>(kSegment);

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

        const auto size = static_cast<std::ptrdiff_t>(impulseResponse.size());
        std::size_t peak = 0;
        for (std::size_t i = 1; i < impulseResponse.size(); ++i)
            if (std::fabs(impulseResponse[i]) > std::fabs(impulseResponse[peak])) peak = i;
        const auto half = static_cast<std::ptrdiff_t>(std::min<double>(kGateSeconds * fs, kSegment / 4));
        const auto fade = std::max<std::ptrdiff_t>(half / 4, 1);
        dsp::RealFft fft(kSegment);
        dsp::AlignedArray<float> time(kSegment);
        dsp::AlignedArray<std::complex<float>> spectrum(fft.bins());
        const double binHz = fs / static_cast<double>(kSegment);

        // The sound arriving around `centre` alone: a gate faded at its ends, so that
        // reflections do not pull the bands' delays.
        const auto gate = [&](std::ptrdiff_t centre) {
            time.zero();
            for (std::ptrdiff_t i = -half; i <= half; ++i) {
                const std::ptrdiff_t at = centre + i;
                if (at < 0 || at >= size) continue;
                const std::ptrdiff_t edge = half - std::abs(i);
                const double w = edge >= fade ? 1.0
                                              : 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) /
                                                                     static_cast<double>(fade));
                time[static_cast<std::size_t>(half + i)] =
                    static_cast<float>(static_cast<double>(impulseResponse[static_cast<std::size_t>(at)]) * w);
            }
            fft.forward(time.data(), spectrum.data());
        };
        // An octave band's arrival in the gated spectrum, in samples of the response: the
        // slope of the phase, bin to bin, weighted by power. A slip of the recording within
        // the band is one steep step of the phase between two bins, which would pull the
        // whole band: slopes that far from the band's median are left out.
        std::vector<double> slopes;
        const auto arrival = [&](double centre, std::ptrdiff_t gateCentre) -> std::optional<double> {
            const auto first = static_cast<std::size_t>(std::ceil(centre / std::numbers::sqrt2 / binHz));
            const auto last = std::min(static_cast<std::size_t>(centre * std::numbers::sqrt2 / binHz), fft.bins() - 2);
            slopes.clear();
            for (std::size_t k = first; k <= last; ++k)
                slopes.push_back(-std::arg(std::complex<double>(spectrum[k + 1]) * std::conj(std::complex<double>(spectrum[k]))));
            if (slopes.empty()) return std::nullopt;
            std::vector<double> sorted = slopes;
            std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
            const double median = sorted[sorted.size() / 2];
            double sum = 0.0, weight = 0.0;
            for (std::size_t k = first; k <= last; ++k) {
                const double slope = slopes[k - first];
                if (std::fabs(slope - median) > kSlopeOutlier) continue;
                const double w = std::abs(std::complex<double>(spectrum[k])) * std::abs(std::complex<double>(spectrum[k + 1]));
                sum += w * slope;
                weight += w;
            }
            if (!(weight > 0.0)) return std::nullopt;
            return sum / weight * static_cast<double>(kSegment) / (2.0 * std::numbers::pi) +
                   static_cast<double>(gateCentre - half);
        };

        // Each band's arrival, read again through a gate centred on it: a gate off the
        // band's own arrival pulls the reading towards its centre.
        std::vector<double> centres;
        for (double centre = kLowestBandHz; centre * std::numbers::sqrt2 <= upper; centre *= 2.0) centres.push_back(centre);
        std::vector<double> when, delay;
        gate(static_cast<std::ptrdiff_t>(peak));
        std::vector<std::optional<double>> first;
        for (const double centre : centres) first.push_back(arrival(centre, static_cast<std::ptrdiff_t>(peak)));
        for (std::size_t b = 0; b < centres.size(); ++b) {
            if (!first[b]) continue;
            const auto centre = static_cast<std::ptrdiff_t>(std::llround(*first[b]));
            gate(centre);
            const auto d = arrival(centres[b], centre);
            if (!d) continue;
            delay.push_back(*d);
            when.push_back(static_cast<double>(sweep.seconds) * std::log(centres[b] / band.bottom) / octaves);
        }
        if (delay.size() < 3) return std::nullopt;
        double meanT = 0.0, meanD = 0.0;
        for (std::size_t i = 0; i < delay.size(); ++i) meanT += when[i], meanD += delay[i];
        meanT /= static_cast<double>(delay.size());
        meanD /= static_cast<double>(delay.size());
        double num = 0.0, den = 0.0, spread = 0.0;
        for (std::size_t i = 0; i < delay.size(); ++i) {
            num += (when[i] - meanT) * (delay[i] - meanD);
            den += (when[i] - meanT) * (when[i] - meanT);
            spread += (delay[i] - meanD) * (delay[i] - meanD);
        }
        if (!(den > 0.0)) return std::nullopt;
        const double slope = num / den;
        // A line that leaves much of the spread unexplained is no steady movement: nothing drifts.
        if (spread > 0.0 && slope * num / spread < kSteadyShare) return 0.0;
        return slope / fs * 1e6;  // samples per second of sweep, as a share of the rate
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
