#include "Measurement/Analysis/MeasurementEngine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELTRO_INVERSE_AVX 1
#include <immintrin.h>
#endif

#include "Measurement/Analysis/MeasurementCorrectionPolicy.hpp"
#include "Measurement/Analysis/ResponseGrid.hpp"
#include "Platform/Core/ZeroedPages.hpp"
#include "Platform/Text/NumberText.hpp"
#include "veltro_dsp/fft.hpp"
#include "veltro_dsp/measurement.hpp"

namespace veltro {

namespace dspm = dsp::measurement;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kAmplitudeFloor = 1e-20f;
constexpr float kPowerFloor = 1e-30f;
constexpr float kSpectrumFloorDb = -400.0f;
constexpr float kLevelFloorDb = -100.0f;
constexpr float kToneFadeSeconds = 0.01f;
constexpr float kNoiseFadeSeconds = 0.02f;
constexpr float kNoisePeakFloor = 1e-8f;
constexpr double kPeakLeadSeconds = 0.05;
constexpr double kSweepFadeSeconds = 0.025;  // the longest fade at a sweep's top end
// Where a designed filter's level is held at 0 dB, and the reference level's step.
constexpr double kLevelLowHz = 100.0;
constexpr double kLevelHighHz = 10000.0;
constexpr double kReferenceStepOctaves = 1.0 / 24.0;

// What failed, for the log: the exception's own words.
std::string failureText(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
    return e.what();
}

// Frequencies from `low` to `high` in 1/24-octave steps (none when low > high).
template <typename Visit>
void forLogSteps(double low, double high, Visit visit) {
    if (!(low > 0.0) || !(low <= high)) return;
    const double step = std::exp2(kReferenceStepOctaves);
    for (double f = low; f <= high * (1.0 + 1e-9); f *= step) visit(f);
}

// The nearest bins of log-spaced frequencies of [low, high], of a spectrum of `bins` bins.
std::vector<std::size_t> logStepBins(std::size_t bins, double binHz, double low, double high) {
    std::vector<std::size_t> at;
    const std::size_t last = bins - 1;
    forLogSteps(low, std::min(high, binHz * static_cast<double>(last)), [&](double f) {
        at.push_back(std::min(last, static_cast<std::size_t>(std::lround(f / binHz))));
    });
    return at;
}

// Mean of |X|^2 over values read at such bins.
double meanPower(const std::vector<std::complex<double>>& values) {
    double sum = 0.0;
    for (const std::complex<double>& x : values) sum += std::norm(x);
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// The work arrays of a transform of up to `size` points, a signal and its spectrum, on pages of
// their own: a transform of 2^21 points needs two of 8 MiB, whose fresh pages cost a page
// fault per 2 MiB (per 4 KiB without huge pages) and the kernel's zeroing at every call.
struct TransformArrays {
    explicit TransformArrays(std::size_t n)
        : size(n), signalPages(n * sizeof(float)), spectrumPages((n / 2 + 1) * sizeof(std::complex<float>)) {}

    // The signal array of a transform of n <= size points holding `count` <= n values of
    // `from` and zero after them (the padding).
    float* signal(const float* from, std::size_t count, std::size_t n) {
        auto* out = static_cast<float*>(signalPages.data());
        std::copy_n(from, count, out);
        if (written > count) std::fill(out + count, out + std::min(written, n), 0.0f);
        written = std::max({written, count, n});  // the transforms may write all n
        return out;
    }
    std::complex<float>* spectrum() const { return static_cast<std::complex<float>*>(spectrumPages.data()); }

    std::size_t size;
    ZeroedPages signalPages, spectrumPages;
    std::size_t written = 0;  // the signal array is zero from here on
};

// The regularised inverse of a spectrum: bin k, x = X[k] / reference, becomes
// g = conj(x) / (|x|^2 + lambda), zero where that is not finite, its magnitude held at `boost`
// from lowHz to highHz and at 1 elsewhere.
struct RegularisedInverse {
    double toReference, lambda, boost, binHz, lowHz, highHz;

    std::complex<float> bin(std::complex<float> value, std::size_t k) const {
        const std::complex<double> x = std::complex<double>(value) * toReference;
        const double power = std::norm(x);
        const double over = 1.0 / (power + lambda);
        std::complex<double> g = std::conj(x) * over;
        if (!std::isfinite(g.real()) || !std::isfinite(g.imag())) g = 0.0;
        const double frequency = binHz * static_cast<double>(k);
        const double limit = frequency >= lowHz && frequency <= highHz ? boost : 1.0;
        const double gainPower = std::norm(g);
        if (!(gainPower <= limit * limit)) {
            const double magnitude = std::isfinite(gainPower) ? std::sqrt(gainPower) : std::abs(g);
            if (magnitude > limit) g *= limit / magnitude;
        }
        return std::complex<float>(g);
    }

#if defined(VELTRO_INVERSE_AVX)
    // All ones in the lanes of v that are finite.
    __attribute__((target("avx"))) static __m256d finite(__m256d v) {
        return _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), v),
                             _mm256_set1_pd(std::numeric_limits<double>::max()), _CMP_LE_OQ);
    }

    // yes in the lanes where mask is all ones, no in the others.
    __attribute__((target("avx"))) static __m256d select(__m256d mask, __m256d yes, __m256d no) {
        return _mm256_or_pd(_mm256_and_pd(mask, yes), _mm256_andnot_pd(mask, no));
    }

    // bin() of four bins at a time from bins[k] on, as long as four are left; returns where it
    // stopped. The same operations in the same order (no fused multiply-add), so the same
    // result, without a branch on the data: a held bin's root and division are made for all
    // four, which costs less than a mispredicted branch.
    __attribute__((target("avx"))) std::size_t applyAvx(std::complex<float>* bins, std::size_t count) const {
        const __m256d scale = _mm256_set1_pd(toReference), regularisation = _mm256_set1_pd(lambda);
        const __m256d one = _mm256_set1_pd(1.0), boosted = _mm256_set1_pd(boost), hz = _mm256_set1_pd(binHz);
        const __m256d low = _mm256_set1_pd(lowHz), high = _mm256_set1_pd(highHz), four = _mm256_set1_pd(4.0);
        const __m256d sign = _mm256_set1_pd(-0.0);
        __m256d index = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
        std::size_t k = 0;
        for (; k + 4 <= count; k += 4, index = _mm256_add_pd(index, four)) {
            float* at = reinterpret_cast<float*>(bins + k);
            const __m128 first = _mm_loadu_ps(at), second = _mm_loadu_ps(at + 4);  // re, im, re, im
            const __m128 reals = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 imaginaries = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
            const __m256d re = _mm256_mul_pd(_mm256_cvtps_pd(reals), scale);
            const __m256d im = _mm256_mul_pd(_mm256_cvtps_pd(imaginaries), scale);
            const __m256d power = _mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im));
            const __m256d over = _mm256_div_pd(one, _mm256_add_pd(power, regularisation));
            const __m256d gRe = _mm256_mul_pd(re, over), gIm = _mm256_mul_pd(_mm256_xor_pd(im, sign), over);
            const __m256d kept = _mm256_and_pd(finite(gRe), finite(gIm));
            const __m256d keptRe = _mm256_and_pd(kept, gRe), keptIm = _mm256_and_pd(kept, gIm);
            const __m256d frequency = _mm256_mul_pd(hz, index);
            const __m256d inRange =
                _mm256_and_pd(_mm256_cmp_pd(frequency, low, _CMP_GE_OQ), _mm256_cmp_pd(frequency, high, _CMP_LE_OQ));
            const __m256d limit = select(inRange, boosted, one);
            const __m256d gainPower = _mm256_add_pd(_mm256_mul_pd(keptRe, keptRe), _mm256_mul_pd(keptIm, keptIm));
            if (_mm256_movemask_pd(finite(gainPower)) != 0xF) {  // |g|^2 beyond a double: bin by bin
                for (std::size_t j = k; j < k + 4; ++j) bins[j] = bin(bins[j], j);
                continue;
            }
            const __m256d within = _mm256_cmp_pd(gainPower, _mm256_mul_pd(limit, limit), _CMP_LE_OQ);
            const __m256d magnitude = _mm256_sqrt_pd(gainPower);
            const __m256d factor = _mm256_div_pd(limit, magnitude);
            const __m256d held = _mm256_andnot_pd(within, _mm256_cmp_pd(magnitude, limit, _CMP_GT_OQ));
            const __m128 outRe = _mm256_cvtpd_ps(select(held, _mm256_mul_pd(keptRe, factor), keptRe));
            const __m128 outIm = _mm256_cvtpd_ps(select(held, _mm256_mul_pd(keptIm, factor), keptIm));
            _mm_storeu_ps(at, _mm_unpacklo_ps(outRe, outIm));
            _mm_storeu_ps(at + 4, _mm_unpackhi_ps(outRe, outIm));
        }
        return k;
    }
#endif

    // bin() over bins[0, count), in place.
    void apply(std::complex<float>* bins, std::size_t count) const {
        std::size_t k = 0;
#if defined(VELTRO_INVERSE_AVX)
        static const bool avx = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx") != 0;
        }();
        if (avx) k = applyAvx(bins, count);
#endif
        for (; k < count; ++k) bins[k] = bin(bins[k], k);
    }
};

// Bins `at` of the DFT of `signal` zero-padded to `size` points, summed directly: for a few bins
// of a short signal this costs far less than a transform of the whole size. Eight bins share a
// pass over the signal, each summed on its own as (sum, turn) += (x turn, turn step), the
// product of two finite complex numbers written out.
std::vector<std::complex<double>> dftBins(const std::vector<float>& signal, const std::vector<std::size_t>& at,
                                          std::size_t size) {
    constexpr std::size_t kTogether = 8;
    std::vector<std::complex<double>> sums(at.size());
    for (std::size_t first = 0; first < at.size(); first += kTogether) {
        const std::size_t count = std::min(kTogether, at.size() - first);
        std::array<double, kTogether> stepRe{}, stepIm{}, turnRe{}, turnIm{}, sumRe{}, sumIm{};
        for (std::size_t j = 0; j < count; ++j) {
            const std::complex<double> step = std::polar(
                1.0, -2.0 * std::numbers::pi * static_cast<double>(at[first + j]) / static_cast<double>(size));
            stepRe[j] = step.real();
            stepIm[j] = step.imag();
            turnRe[j] = 1.0;
        }
        for (const float sample : signal) {
            const auto x = static_cast<double>(sample);
            for (std::size_t j = 0; j < kTogether; ++j) {
                sumRe[j] += x * turnRe[j];
                sumIm[j] += x * turnIm[j];
                const double re = turnRe[j] * stepRe[j] - turnIm[j] * stepIm[j];
                turnIm[j] = turnRe[j] * stepIm[j] + turnIm[j] * stepRe[j];
                turnRe[j] = re;
            }
        }
        for (std::size_t j = 0; j < count; ++j) sums[first + j] = {sumRe[j], sumIm[j]};
    }
    return sums;
}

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

// Index of the first largest-magnitude sample (0 for none).
std::size_t largestSample(const std::vector<float>& samples) {
    std::size_t at = 0;
    float largest = 0.0f;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float m = std::fabs(samples[i]);
        if (m > largest) {
            largest = m;
            at = i;
        }
    }
    return at;
}

// Where fromArrival() cuts a response whose largest sample is at `peak`.
std::size_t arrivalStart(std::size_t peak, double sampleRate) {
    const double leadSamples = MeasurementEngine::kArrivalLeadSeconds * sampleRate;
    const std::size_t lead = leadSamples >= 1.0 && leadSamples < 1e9 ? static_cast<std::size_t>(leadSamples) : 0;
    return peak > lead ? peak - lead : 0;
}

// Auto-PEQ works on a log grid of kGridSteps points per octave. Peaks below
// kModalRegionHz (the room's modes, standing apart) are read on the response smoothed
// at kFineFraction of an octave, the rest at the configured fraction.
constexpr double kGridSteps = 48.0;
constexpr float kFineFraction = 24.0f;
constexpr float kModalRegionHz = 300.0f;
constexpr double kLeastCutQ = 0.5;
constexpr double kMostCutQ = 16.0;
constexpr double kMostShiftOctaves = 1.0 / 6.0;  // how far a fitted cut may leave its peak
// A peak cut below the reference costs this much more than a residue left above it.
constexpr double kBelowLevelWeight = 3.0;
// Deeper than kBelowLevelSlackDb below the reference, such a part costs kTooDeepWeight more per
// dB squared beyond it: where a band's shape cannot follow its peak's, the cut leaves a little
// above the level rather than dig below it.
constexpr double kBelowLevelSlackDb = 0.05;
constexpr double kTooDeepWeight = 10.0;

// Index of the bin nearest `hz` in rising frequencies `f` (not empty).
std::size_t nearestBin(const std::vector<float>& f, double hz) {
    const auto at = std::lower_bound(f.begin(), f.end(), static_cast<float>(hz));
    auto k = static_cast<std::size_t>(at - f.begin());
    if (k == f.size() || (k > 0 && hz - static_cast<double>(f[k - 1]) < static_cast<double>(f[k]) - hz))
        k = k > 0 ? k - 1 : 0;
    return k;
}

// A peaking biquad (the cookbook form) whose gain in dB is read at angular frequencies
// given by the cosines of w and 2w.
class PeakingGain {
public:
    PeakingGain(double centreHz, double q, double gainDb, double fs) {
        const double a = std::pow(10.0, gainDb / 40.0);
        const double w0 = 2.0 * std::numbers::pi * centreHz / fs;
        const double alpha = std::sin(w0) / (2.0 * q);
        const double c = -2.0 * std::cos(w0);
        const double b0 = 1.0 + alpha * a, b2 = 1.0 - alpha * a;
        const double a0 = 1.0 + alpha / a, a2 = 1.0 - alpha / a;
        // |b0 + c z + b2 z^2|^2 over |a0 + c z + a2 z^2|^2 on the unit circle.
        num_ = {b0 * b0 + c * c + b2 * b2, 2.0 * (b0 * c + c * b2), 2.0 * b0 * b2};
        den_ = {a0 * a0 + c * c + a2 * a2, 2.0 * (a0 * c + c * a2), 2.0 * a0 * a2};
    }
    double db(double cos1, double cos2) const {
        const double num = num_[0] + num_[1] * cos1 + num_[2] * cos2;
        const double den = den_[0] + den_[1] * cos1 + den_[2] * cos2;
        return num > 0.0 && den > 0.0 ? 10.0 * std::log10(num / den) : 0.0;
    }

private:
    std::array<double, 3> num_{}, den_{};
};

// Cut-only peaking bands fitted to a response on a log grid: each band's frequency, Q
// and gain are moved, one at a time, while that brings the corrected response closer
// (least squares) to the cut-only floor, the response with everything above the
// reference cut down to it.
class CutFit {
public:
    struct Cut {
        double frequency;
        double q;
        double gain;
        double peak;  // where it was found
    };

    CutFit(std::vector<double> hz, std::vector<double> levels, double reference, double fs, double defaultQ)
        : hz_(std::move(hz)), levels_(std::move(levels)), reference_(reference), fs_(fs), defaultQ_(defaultQ),
          sum_(hz_.size(), 0.0),
          cos1_(hz_.size()), cos2_(hz_.size()) {
        for (std::size_t j = 0; j < hz_.size(); ++j) {
            const double w = 2.0 * std::numbers::pi * hz_[j] / fs;
            cos1_[j] = std::cos(w);
            cos2_[j] = std::cos(2.0 * w);
        }
    }

    std::size_t points() const { return hz_.size(); }
    double hz(std::size_t j) const { return hz_[j]; }
    // The corrected level above the reference at grid point j.
    double excess(std::size_t j) const { return levels_[j] + sum_[j] - reference_; }
    const std::vector<Cut>& cuts() const { return cuts_; }
    bool near(double low, double high) const {
        return std::any_of(cuts_.begin(), cuts_.end(),
                           [&](const Cut& c) { return low <= c.peak && c.peak <= high; });
    }

    // A cut on the peak at grid point `top`: as high as it stands above the reference,
    // as wide as it is where it falls to half that height.
    void add(std::size_t top) {
        const double height = excess(top);
        cuts_.push_back({hz_[top], widthQ(top, 0.5 * height), -height, hz_[top]});
        accumulate(cuts_.back(), 1.0);
    }

    // A broad cut on the run of grid points below `belowHz` still above the reference
    // with the largest area (dB x octaves), when that area is at least `leastArea`: as
    // high as the run's mean excess, as wide as the run, centred on its weight. Runs
    // that hold a cut's peak are that cut's. False when no run qualifies.
    bool addBroad(double leastArea, double belowHz) {
        if (hz_.size() < 2) return false;
        const double step = std::log2(hz_[1] / hz_[0]);
        double bestArea = leastArea;
        std::size_t bestFrom = 0, bestTo = 0;
        for (std::size_t j = 0; j < hz_.size() && hz_[j] < belowHz;) {
            if (excess(j) <= 0.0) {
                ++j;
                continue;
            }
            std::size_t k = j;
            double area = 0.0;
            while (k < hz_.size() && hz_[k] < belowHz && excess(k) > 0.0) area += excess(k++) * step;
            if (area >= bestArea && !near(hz_[j], hz_[k - 1])) {
                bestArea = area;
                bestFrom = j;
                bestTo = k;
            }
            j = k;
        }
        if (bestTo == 0) return false;
        double weight = 0.0, centre = 0.0;
        for (std::size_t j = bestFrom; j < bestTo; ++j) {
            weight += excess(j);
            centre += excess(j) * std::log2(hz_[j]);
        }
        const double octaves = static_cast<double>(bestTo - bestFrom) * step;
        const double frequency = std::exp2(centre / weight);
        const double q = std::clamp(1.0 / (2.0 * std::sinh(0.5 * std::numbers::ln2 * octaves)), kLeastCutQ, kMostCutQ);
        cuts_.push_back({frequency, q, -bestArea / octaves, frequency});
        accumulate(cuts_.back(), 1.0);
        return true;
    }

    // Coordinate descent over every cut's log frequency, log Q and gain, the steps
    // halved when no move helps.
    void fit() {
        double steps[3] = {1.0 / 48.0, 0.25, 0.5};  // octaves, log2 Q, dB
        double best = error();
        for (int round = 0; round < 60 && steps[2] > 0.01; ++round) {
            bool moved = false;
            for (Cut& cut : cuts_) {
                for (int parameter = 0; parameter < 3; ++parameter) {
                    for (const double direction : {1.0, -1.0}) {
                        Cut trial = cut;
                        if (parameter == 0) trial.frequency *= std::exp2(direction * steps[0]);
                        if (parameter == 1) trial.q *= std::exp2(direction * steps[1]);
                        if (parameter == 2) trial.gain = std::min(0.0, trial.gain + direction * steps[2]);
                        if (std::fabs(std::log2(trial.frequency / trial.peak)) > kMostShiftOctaves) continue;
                        if (trial.q < kLeastCutQ || trial.q > kMostCutQ || trial.frequency >= 0.5 * fs_) continue;
                        accumulate(cut, -1.0);
                        accumulate(trial, 1.0);
                        const double e = error();
                        if (e < best - 1e-9) {
                            best = e;
                            cut = trial;
                            moved = true;
                            break;
                        }
                        accumulate(trial, -1.0);
                        accumulate(cut, 1.0);
                    }
                }
            }
            if (!moved)
                for (double& step : steps) step *= 0.5;
        }
    }

private:
    // Q of a peaking band as wide as the corrected response around `top` where it falls
    // to `half` above the reference (its own gain is half-way there). A side that rises
    // again or runs out first takes the other side's width; with neither, the default Q.
    double widthQ(std::size_t top, double half) const {
        const auto side = [&](int step) -> double {
            std::size_t j = top;
            double lowest = excess(top);
            while (!((step < 0 && j == 0) || (step > 0 && j + 1 >= hz_.size()))) {
                j = step < 0 ? j - 1 : j + 1;
                if (excess(j) <= half) return std::fabs(std::log2(hz_[j] / hz_[top]));
                if (excess(j) > lowest + 0.5) return 0.0;  // climbing another peak
                lowest = std::min(lowest, excess(j));
            }
            return 0.0;
        };
        const double below = side(-1);
        const double above = side(1);
        const double octaves = below > 0.0 && above > 0.0 ? below + above : 2.0 * std::max(below, above);
        if (!(octaves > 0.0)) return std::clamp(defaultQ_, kLeastCutQ, kMostCutQ);
        return std::clamp(1.0 / (2.0 * std::sinh(0.5 * std::numbers::ln2 * octaves)), kLeastCutQ, kMostCutQ);
    }

    void accumulate(const Cut& cut, double sign) {
        if (cut.gain == 0.0) return;
        const PeakingGain gain(cut.frequency, cut.q, cut.gain, fs_);
        for (std::size_t j = 0; j < hz_.size(); ++j) sum_[j] += sign * gain.db(cos1_[j], cos2_[j]);
    }

    // Least squares against the floor, a part that stood above the reference and is cut
    // below it weighted kBelowLevelWeight: a peak is cut to the reference, not below it.
    // The skirts still lower the dips beside a peak as far as its cut needs.
    double error() const {
        double total = 0.0;
        for (std::size_t j = 0; j < hz_.size(); ++j) {
            const double d = levels_[j] + sum_[j] - std::min(levels_[j], reference_);
            if (d < 0.0 && levels_[j] > reference_) {
                total += kBelowLevelWeight * d * d;
                const double beyond = std::min(0.0, levels_[j] + sum_[j] - reference_ + kBelowLevelSlackDb);
                total += kTooDeepWeight * beyond * beyond;
            } else {
                total += d * d;
            }
        }
        return total;
    }

    std::vector<double> hz_, levels_;
    double reference_, fs_, defaultQ_;
    std::vector<Cut> cuts_;
    std::vector<double> sum_, cos1_, cos2_;
};

float levelDb(float value) { return value > kAmplitudeFloor ? 20.0f * std::log10(value) : kLevelFloorDb; }

std::string integerText(std::size_t value) { return numtext::integer(static_cast<long long>(value)); }
std::string fixed6(double value) { return numtext::fixed(value, 6); }

}  // namespace

// The arrays of the largest transform the engine ran, kept for the next ones (a correction
// designed again, its preview), which use their start. Lent to one call at a time; a call
// meanwhile gets arrays of its own, and the larger arrays are kept when both come back.
class MeasurementEngine::TransformWork {
public:
    class Lease {
    public:
        Lease(TransformWork& work, std::size_t size) : work_(work), arrays_(work.take(size)) {}
        ~Lease() { work_.give(std::move(arrays_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        TransformArrays* operator->() const { return arrays_.get(); }

    private:
        TransformWork& work_;
        std::unique_ptr<TransformArrays> arrays_;
    };

private:
    std::unique_ptr<TransformArrays> take(std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            if (kept_ && kept_->size >= size) return std::move(kept_);
        }
        return std::make_unique<TransformArrays>(size);
    }

    void give(std::unique_ptr<TransformArrays> arrays) noexcept {
        std::unique_ptr<TransformArrays> dropped;  // unmapped after the lock is let go
        std::lock_guard lock(mutex_);
        if (!kept_ || kept_->size < arrays->size) kept_.swap(arrays);
        dropped = std::move(arrays);
    }

    std::mutex mutex_;
    std::unique_ptr<TransformArrays> kept_;
};

MeasurementEngine::MeasurementEngine() : logger_("MeasurementEngine"), work_(std::make_unique<TransformWork>()) {}

MeasurementEngine::~MeasurementEngine() = default;

MeasurementEngine::LogSweep MeasurementEngine::generateLogSweep(float f1, float f2, float durationSecs,
                                                                 float sampleRate) const {
    LogSweep out;
    try {
        dspm::LogSweep sweep = dspm::generate_measurement_sweep(f1, f2, durationSecs, sampleRate);
        out.sweep = std::move(sweep.sweep);
        out.inverseFilter = std::move(sweep.inverse_filter);
        const dspm::SweepTopFade fade =
            dspm::measurement_sweep_top_fade(f1, f2, durationSecs, sampleRate, kSweepFadeSeconds);
        out.topFadeSeconds = fade.seconds;
        out.validTopHz = static_cast<float>(fade.from_hz);
    } catch (const std::exception& e) {
        logger_.error("Sweep generation failed: " + failureText(e));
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
    } catch (const std::exception& e) {
        logger_.error("Deconvolution failed: " + failureText(e));
        return {};
    }
    logger_.info("Deconvolved: " + integerText(recording.size()) + " rec + " + integerText(inverseFilter.size()) +
                 " inv -> " + integerText(out.size()) + " IR samples");
    return out;
}

void MeasurementEngine::prepareDeconvolution(std::size_t recordingSamples, std::size_t inverseSamples,
                                             double sampleRate) noexcept {
    if (recordingSamples == 0 || inverseSamples == 0) return;
    const std::size_t length = recordingSamples + inverseSamples - 1;
    const std::size_t slack = sampleRate > 0.0 && sampleRate < 1e7 ? static_cast<std::size_t>(sampleRate) : 0;
    try {
        // The likely size's work arrays are made and touched too; a recording up to a
        // second longer may need the next size, which is only planned.
        dspm::prepare_deconvolution(recordingSamples, inverseSamples, recordingSamples + slack);
        const std::size_t size = std::max<std::size_t>(dsp::nextPowerOfTwo(length), 1024);
        const std::size_t longer = std::max<std::size_t>(dsp::nextPowerOfTwo(length + slack), 1024);
        if (longer != size) const dsp::RealFft alsoPlanned(longer);
    } catch (const std::exception&) {
        // The deconvolution plans the same sizes again and reports what failed.
    }
}

void MeasurementEngine::reuseDeconvolution(std::vector<float>&& result) noexcept {
    try {
        dspm::reuse_deconvolution_result(std::move(result));
    } catch (const std::exception&) {
        // The storage is freed instead.
    }
}

FrequencyResponse MeasurementEngine::computeFrequencyResponse(const std::vector<float>& impulseResponse,
                                                              double sampleRate) const {
    if (impulseResponse.empty()) return FrequencyResponse({}, {}, sampleRate);
    try {
        dspm::FrequencyResponse response = dspm::compute_frequency_response(
            impulseResponse, static_cast<float>(sampleRate), dspm::SpectrumScale::double_one_sided);
        return FrequencyResponse(std::move(response.frequencies), std::move(response.levels_db), sampleRate);
    } catch (const std::exception& e) {
        logger_.error("Frequency response failed: " + failureText(e));
        return FrequencyResponse({}, {}, sampleRate);
    }
}

FrequencyResponse MeasurementEngine::correctedResponse(const FrequencyResponse& raw, const std::vector<float>& taps,
                                                      float fraction) const {
    const std::size_t bins = std::min(raw.frequencies.size(), raw.magnitudesDb.size());
    if (bins < 2 || taps.empty()) return FrequencyResponse({}, {}, raw.sampleRate);
    const std::size_t size = 2 * (bins - 1);
    if (dsp::nextPowerOfTwo(size) != size || size < taps.size()) return FrequencyResponse({}, {}, raw.sampleRate);
    try {
        dsp::RealFft fft(size);
        const TransformWork::Lease work(*work_, size);
        fft.forward(work->signal(taps.data(), taps.size(), size), work->spectrum());
        const std::complex<float>* gain = work->spectrum();
        std::vector<float> levels(raw.magnitudesDb.begin(), raw.magnitudesDb.begin() + static_cast<std::ptrdiff_t>(bins));
        for (std::size_t k = 0; k < bins; ++k) {
            const float magnitude = std::abs(gain[k]);
            levels[k] += magnitude > kAmplitudeFloor ? 20.0f * std::log10(magnitude) : kSpectrumFloorDb;
        }
        std::vector<float> frequencies(raw.frequencies.begin(), raw.frequencies.begin() + static_cast<std::ptrdiff_t>(bins));
        FrequencyResponse heard(std::move(frequencies), std::move(levels), raw.sampleRate);
        heard.measuredTopHz = raw.measuredTopHz;
        return smoothOctave(heard, fraction);
    } catch (const std::exception& e) {
        logger_.error("Corrected response failed: " + failureText(e));
        return FrequencyResponse({}, {}, raw.sampleRate);
    }
}

std::vector<float> MeasurementEngine::windowedImpulse(const std::vector<float>& impulseResponse,
                                                      double sampleRate) const {
    std::vector<float> out = impulseResponse;
    if (out.empty()) return out;
    const std::size_t peak = largestSample(out);
    const double leadSamples = kPeakLeadSeconds * sampleRate;
    const std::size_t lead = leadSamples >= 1.0 ? static_cast<std::size_t>(leadSamples) : 0;
    const std::size_t start = peak > lead ? peak - lead : 0;
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(start), 0.0f);
    // The fade spans the whole lead even when the response starts later, so its shape
    // does not depend on where the recording began.
    for (std::size_t i = start; i < peak; ++i) {
        const double x = static_cast<double>(lead - (peak - i)) / static_cast<double>(lead);
        out[i] *= static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * x));
    }
    return out;
}

std::vector<float> MeasurementEngine::fromArrival(std::vector<float> impulseResponse, double sampleRate) {
    const std::size_t start = arrivalStart(largestSample(impulseResponse), sampleRate);
    impulseResponse.erase(impulseResponse.begin(), impulseResponse.begin() + static_cast<std::ptrdiff_t>(start));
    return impulseResponse;
}

FrequencyResponse MeasurementEngine::measuredResponse(const std::vector<float>& impulseResponse, double sampleRate,
                                                     float validTopHz) const {
    FrequencyResponse response = computeFrequencyResponse(windowedImpulse(impulseResponse, sampleRate), sampleRate);
    if (!(validTopHz > 0.0f)) return response;
    const std::vector<float>& f = response.frequencies;
    const auto above = std::upper_bound(f.begin(), f.end(), validTopHz);
    if (above == f.begin() || above == f.end()) return response;
    const auto first = static_cast<std::size_t>(above - f.begin());
    const float held = response.magnitudesDb[first - 1];
    std::fill(response.magnitudesDb.begin() + static_cast<std::ptrdiff_t>(first), response.magnitudesDb.end(), held);
    response.measuredTopHz = validTopHz;
    return response;
}

FrequencyResponse MeasurementEngine::filterFrequencyResponse(const std::vector<float>& taps, double sampleRate) const {
    if (taps.empty()) return FrequencyResponse({}, {}, sampleRate);
    try {
        dspm::FrequencyResponse response =
            dspm::compute_frequency_response(taps, static_cast<float>(sampleRate), dspm::SpectrumScale::dft);
        return FrequencyResponse(std::move(response.frequencies), std::move(response.levels_db), sampleRate);
    } catch (const std::exception& e) {
        logger_.error("Filter response failed: " + failureText(e));
        return FrequencyResponse({}, {}, sampleRate);
    }
}

FrequencyResponse MeasurementEngine::smoothOctave(const FrequencyResponse& response, float fraction) const {
    if (response.binCount() == 0 || !(fraction > 0.0f)) return response;
    try {
        FrequencyResponse smoothed(response.frequencies,
                                   dspm::smooth_octave_sliding(response.frequencies, response.magnitudesDb, fraction),
                                   response.sampleRate);
        smoothed.measuredTopHz = response.measuredTopHz;
        return smoothed;
    } catch (const std::exception&) {
        return response;
    }
}

std::optional<FrequencyResponse> MeasurementEngine::averageFrequencyResponses(
    const std::vector<FrequencyResponse>& responses) const {
    if (responses.empty()) return std::nullopt;
    if (responses.size() == 1) return responses.front();
    // Equal bin counts are averaged bin by bin on the first response's bins. Otherwise (sweeps of
    // different lengths) every response is first read on the finest grid among them.
    const FrequencyResponse* grid = &responses.front();
    bool equalBins = true;
    for (const FrequencyResponse& response : responses) {
        // A response with fewer levels than bins is refused, rather than read past its end.
        if (response.magnitudesDb.size() < response.binCount()) {
            logger_.error("Cannot average: a frequency response has fewer levels than bins");
            return std::nullopt;
        }
        if (response.binCount() != grid->binCount()) equalBins = false;
        if (response.binCount() > grid->binCount()) grid = &response;
    }
    if (!equalBins && std::any_of(responses.begin(), responses.end(),
                                  [](const FrequencyResponse& response) { return response.binCount() == 0; })) {
        logger_.error("Cannot average: an empty frequency response among others");
        return std::nullopt;
    }
    const std::size_t bins = grid->binCount();
    std::vector<float> sums(bins, 0.0f);
    for (const FrequencyResponse& response : responses) {
        const std::vector<float> onGrid =
            equalBins || &response == grid ? response.magnitudesDb : levelsOnGrid(response, grid->frequencies);
        for (std::size_t k = 0; k < bins; ++k) sums[k] += std::pow(10.0f, onGrid[k] / 10.0f);
    }
    if (!equalBins)
        logger_.info("Averaged " + integerText(responses.size()) + " frequency responses on a common grid of " +
                     integerText(bins) + " bins");
    std::vector<float> levels(bins);
    const float count = static_cast<float>(responses.size());
    for (std::size_t k = 0; k < bins; ++k) {
        const float mean = sums[k] / count;
        levels[k] = mean > kPowerFloor ? 10.0f * std::log10(mean) : kSpectrumFloorDb;
    }
    FrequencyResponse average(grid->frequencies, std::move(levels), grid->sampleRate);
    // Measured where every response was.
    for (const FrequencyResponse& response : responses)
        if (response.measuredTopHz > 0.0f && !(average.measuredTopHz > 0.0f && average.measuredTopHz <= response.measuredTopHz))
            average.measuredTopHz = response.measuredTopHz;
    return average;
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
    const std::vector<float>& f = smoothed.frequencies;
    const std::vector<float>& db = smoothed.magnitudesDb;
    if (f.empty() || f.size() != db.size()) return {};
    const float low = MeasurementCorrectionPolicy::lowerLimitHz;
    float high = std::min(MeasurementCorrectionPolicy::upperLimitHz, static_cast<float>(sampleRate) * 0.5f);
    if (response.measuredTopHz > 0.0f) high = std::min(high, response.measuredTopHz);
    const auto first = std::lower_bound(f.begin(), f.end(), low);
    const auto end = std::upper_bound(first, f.end(), high);
    if (first == end) return {};
    const auto from = static_cast<std::size_t>(first - f.begin());
    const auto to = static_cast<std::size_t>(end - f.begin());

    // The reference: mean dB at 1/24-octave steps over the bins in range, nearest bin each.
    double sum = 0.0;
    std::size_t count = 0;
    forLogSteps(static_cast<double>(f[from]), static_cast<double>(f[to - 1]), [&](double x) {
        const auto at = std::lower_bound(f.begin() + static_cast<std::ptrdiff_t>(from),
                                         f.begin() + static_cast<std::ptrdiff_t>(to), static_cast<float>(x));
        std::size_t k = static_cast<std::size_t>(at - f.begin());
        if (k == to || (k > from && x - static_cast<double>(f[k - 1]) < static_cast<double>(f[k]) - x))
            k = std::max(from, k - 1);
        sum += static_cast<double>(db[k]);
        ++count;
    });
    if (count == 0) return {};
    const float reference = static_cast<float>(sum / static_cast<double>(count));

    // The response on the log grid: peaks in the modal region are read at a fine
    // fraction, which does not flatten a narrow mode, the rest at the configured one.
    const std::vector<float> fine =
        config.smoothingFraction >= kFineFraction ? db : smoothOctave(response, kFineFraction).magnitudesDb;
    if (fine.size() != f.size()) return {};
    std::vector<double> gridHz, gridDb;
    for (double x = static_cast<double>(f[from]); x <= static_cast<double>(f[to - 1]) * (1.0 + 1e-9);
         x *= std::exp2(1.0 / kGridSteps)) {
        const std::size_t k = nearestBin(f, x);
        gridHz.push_back(x);
        gridDb.push_back(static_cast<double>(x < static_cast<double>(kModalRegionHz) ? fine[k] : db[k]));
    }
    if (gridHz.size() < 3) {
        gridHz.assign(f.begin() + static_cast<std::ptrdiff_t>(from), f.begin() + static_cast<std::ptrdiff_t>(to));
        gridDb.assign(db.begin() + static_cast<std::ptrdiff_t>(from), db.begin() + static_cast<std::ptrdiff_t>(to));
    }
    CutFit fit(std::move(gridHz), std::move(gridDb), static_cast<double>(reference), sampleRate,
               std::isfinite(config.peqDefaultQ) ? static_cast<double>(config.peqDefaultQ) : 4.0);

    // The largest peak left above the reference, one band each, until none is left or
    // the bands run out. Peaks within half the smoothing width of one already taken are
    // that one's.
    const double spacing = std::exp2(1.0 / (2.0 * static_cast<double>(config.smoothingFraction)));
    const auto maxBands = static_cast<std::size_t>(config.maxPEQBands);
    std::size_t found = 0;
    while (fit.cuts().size() < maxBands) {
        std::size_t best = fit.points();
        for (std::size_t j = 1; j + 1 < fit.points(); ++j) {
            const double e = fit.excess(j);
            if (e < static_cast<double>(config.peqThresholdDb)) continue;
            if (fit.excess(j - 1) > e || fit.excess(j + 1) > e) continue;
            if (best < fit.points() && e <= fit.excess(best)) continue;
            if (fit.near(fit.hz(j) / spacing, fit.hz(j) * spacing)) continue;
            best = j;
        }
        if (best == fit.points()) break;
        ++found;
        fit.add(best);
    }
    fit.fit();
    // In the modal region, a span left above the level that holds no band's peak (a
    // reflection's lift, or a mode's shoulder the mode's cut cannot follow) gets a
    // broad cut of its own while it holds as much as a peak at the threshold a third
    // of an octave wide, and while bands are left; then all are fitted again.
    const double leastArea = static_cast<double>(config.peqThresholdDb) / 3.0;
    while (fit.cuts().size() < maxBands && fit.addBroad(leastArea, static_cast<double>(kModalRegionHz))) fit.fit();
    std::vector<CorrectionBand> bands;
    for (const CutFit::Cut& cut : fit.cuts())
        if (cut.gain < 0.0)
            bands.emplace_back("peaking", static_cast<float>(cut.frequency), static_cast<float>(cut.q),
                               static_cast<float>(cut.gain));
    logger_.info("Auto-PEQ: found " + integerText(found) + " peaks, generated " + integerText(bands.size()) +
                 " correction bands");
    return bands;
}

std::vector<float> MeasurementEngine::computeCorrectionFIR(const std::vector<float>& impulseResponse,
                                                           double sampleRate, const CorrectionConfig& config) const {
    if (config.firLength < 1) return {};
    const auto taps = static_cast<std::size_t>(config.firLength);
    std::vector<float> out;
    try {
        out.assign(taps, 0.0f);
        if (impulseResponse.empty() || !(sampleRate > 0.0)) return out;
        // The response from its arrival on (as fromArrival() cuts it), faded in over half its lead.
        const std::size_t peak = largestSample(impulseResponse);
        const std::size_t start = arrivalStart(peak, sampleRate);
        const std::size_t length = impulseResponse.size() - start;
        const std::size_t lead = peak - start;
        const std::size_t size = std::max<std::size_t>(dsp::nextPowerOfTwo(2 * std::max(length, taps)), 2);
        const double binHz = sampleRate / static_cast<double>(size);
        const double levelHigh = std::min(kLevelHighHz, 0.45 * sampleRate);
        // Two transforms of the whole size on two arrays, nothing else of that size.
        dsp::RealFft fft(size);
        const TransformWork::Lease work(*work_, size);
        float* time = work->signal(impulseResponse.data() + start, std::min(length, size), size);
        for (std::size_t i = 0; i < lead / 2; ++i)
            time[i] *= static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) /
                                                                  static_cast<double>(lead / 2)));
        std::complex<float>* spectrum = work->spectrum();
        fft.forward(time, spectrum);
        // The level is read at a few bins: the measured response is kept there only.
        const std::vector<std::size_t> levelBins = logStepBins(fft.bins(), binHz, kLevelLowHz, levelHigh);
        std::vector<std::complex<double>> measured;
        measured.reserve(levelBins.size());
        for (const std::size_t k : levelBins) measured.emplace_back(spectrum[k]);

        // The deconvolution's scale is arbitrary: invert the response at 0 dB.
        const double reference = std::sqrt(meanPower(measured));
        if (!(reference > 0.0) || !std::isfinite(reference)) {
            logger_.error("FIR correction: the impulse response carries no signal between 100 Hz and 10 kHz");
            return out;
        }
        const double lambda = std::max(0.0, static_cast<double>(config.regularization));
        const double boost = std::pow(10.0, static_cast<double>(MeasurementCorrectionPolicy::maxBoostDb) / 20.0);
        // The inverse is held at the policy's boost inside its limits and at 0 dB outside them.
        const RegularisedInverse invert{1.0 / reference, lambda, boost, binHz,
                                        static_cast<double>(MeasurementCorrectionPolicy::lowerLimitHz),
                                        static_cast<double>(MeasurementCorrectionPolicy::upperLimitHz)};
        invert.apply(spectrum, fft.bins());
        fft.inverse(spectrum, time);

        // The arrival at tap taps / 2 under a Hann window of peak 1.
        const std::size_t centre = taps / 2 + lead;
        const double scale = 1.0 / static_cast<double>(size);
        for (std::size_t n = 0; n < taps; ++n) {
            const double window =
                taps < 2 ? 1.0
                         : 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(taps));
            out[n] = static_cast<float>(static_cast<double>(time[(n + 2 * size - centre) % size]) * scale * window);
        }

        // The window smooths the inverse. The taps' own level and the loudness they give
        // the response differ by what the inverse takes out (a reflection's comb adds
        // level); hold the two equally far from 0 dB.
        const std::vector<std::complex<double>> gain = dftBins(out, levelBins, size);
        std::vector<std::complex<double>> heard;
        heard.reserve(levelBins.size());
        for (std::size_t i = 0; i < levelBins.size(); ++i) heard.push_back(gain[i] * measured[i]);
        const double own = meanPower(gain);
        const double change = meanPower(heard) / (reference * reference);
        const double level = std::sqrt(own * change);
        if (level > 0.0 && std::isfinite(level)) {
            const auto balance = static_cast<float>(1.0 / std::sqrt(level));
            for (float& v : out) v *= balance;
        }
    } catch (const std::exception& e) {
        logger_.error("FIR correction failed: " + failureText(e));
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
