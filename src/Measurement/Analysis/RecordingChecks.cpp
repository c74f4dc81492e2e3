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
constexpr double kLowestBandHz = 1000.0;                // below, the room's own delays spread the arrival
constexpr double kSearchSeconds = 0.001;                // a band's arrival lies this near the largest sample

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

}  // namespace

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

        std::size_t peak = 0;
        for (std::size_t i = 1; i < impulseResponse.size(); ++i)
            if (std::fabs(impulseResponse[i]) > std::fabs(impulseResponse[peak])) peak = i;
        const std::size_t start = peak > kSegment / 4 ? peak - kSegment / 4 : 0;
        const std::size_t at = peak - start;
        dsp::RealFft fft(kSegment);
        dsp::AlignedArray<float> time(kSegment), real(kSegment), quadrature(kSegment);
        dsp::AlignedArray<std::complex<float>> spectrum(fft.bins()), work(fft.bins());
        time.zero();
        for (std::size_t i = 0; i < kSegment && start + i < impulseResponse.size(); ++i) time[i] = impulseResponse[start + i];
        fft.forward(time.data(), spectrum.data());

        const auto reach = static_cast<std::size_t>(kSearchSeconds * fs);
        const std::size_t from = at > reach ? at - reach : 1;
        const std::size_t to = std::min(at + reach, kSegment - 2);
        std::vector<double> when, arrival;
        for (double centre = kLowestBandHz; centre * std::numbers::sqrt2 <= upper; centre *= 2.0) {
            // The band's analytic signal: a Hann window an octave either side in log frequency.
            for (int part = 0; part < 2; ++part) {
                for (std::size_t k = 0; k < fft.bins(); ++k) {
                    const double f = static_cast<double>(k) * fs / static_cast<double>(kSegment);
                    const double x = f > 0.0 ? std::log2(f / centre) : -2.0;
                    const double w = std::fabs(x) < 1.0 ? 0.5 + 0.5 * std::cos(std::numbers::pi * x) : 0.0;
                    const std::complex<float> v = spectrum[k] * static_cast<float>(w);
                    work[k] = part == 0 ? v : std::complex<float>(v.imag(), -v.real());  // times -j
                }
                fft.inverse(work.data(), part == 0 ? real.data() : quadrature.data());
            }
            std::size_t best = from;
            double bestPower = -1.0;
            const auto power = [&](std::size_t i) {
                const auto r = static_cast<double>(real[i]), q = static_cast<double>(quadrature[i]);
                return r * r + q * q;
            };
            for (std::size_t i = from; i <= to; ++i)
                if (power(i) > bestPower) bestPower = power(i), best = i;
            if (!(bestPower > 0.0)) continue;
            const double a = std::sqrt(power(best - 1)), b = std::sqrt(power(best)), c = std::sqrt(power(best + 1));
            const double curve = a - 2.0 * b + c;
            const double offset = curve < 0.0 ? 0.5 * (a - c) / curve : 0.0;
            arrival.push_back(static_cast<double>(best) + offset);
            when.push_back(static_cast<double>(sweep.seconds) * std::log(centre / band.bottom) / octaves);
        }
        if (arrival.size() < 3) return std::nullopt;
        double meanT = 0.0, meanA = 0.0;
        for (std::size_t i = 0; i < arrival.size(); ++i) meanT += when[i], meanA += arrival[i];
        meanT /= static_cast<double>(arrival.size());
        meanA /= static_cast<double>(arrival.size());
        double num = 0.0, den = 0.0;
        for (std::size_t i = 0; i < arrival.size(); ++i) {
            num += (when[i] - meanT) * (arrival[i] - meanA);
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
    if (const auto drift = arrivalDriftPpm(impulseResponse, sweep); drift && std::fabs(*drift) >= driftLimitPpm)
        out.push_back("The arrival moves within the sweep (about " + numtext::fixed(std::fabs(*drift), 0) +
                      " ppm): the speaker's device and the microphone run on clocks that drift apart, so the "
                      "response is smeared; play and record on one device, or one clock, and measure again");
    return out;
}

}  // namespace veltro
