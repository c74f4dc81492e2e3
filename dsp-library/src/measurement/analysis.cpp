#include "veltro_dsp/measurement/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "veltro_dsp/fft.hpp"

namespace veltro::dsp::measurement {

namespace {

// Forward transform of `signal` zero-padded to fft.size().
void transform(RealFft& fft, const std::vector<float>& signal, AlignedArray<float>& time,
               AlignedArray<std::complex<float>>& spectrum) {
    time.zero();
    std::copy(signal.begin(), signal.end(), time.data());
    fft.forward(time.data(), spectrum.data());
}

// What both smoothers start from: the window's half-width factor, every level as a
// power, and whether the frequencies rise (every window is then one contiguous range).
struct SmoothingInput {
    float factor = 1.0f;
    std::vector<double> power;
    bool rising = true;
};

SmoothingInput prepareSmoothing(const std::vector<float>& frequencies, const std::vector<float>& levels_db,
                                float fraction) {
    if (frequencies.size() != levels_db.size())
        throw std::invalid_argument("frequencies and levels must have the same length");
    if (!(fraction > 0.0f)) throw std::invalid_argument("fraction must be positive");

    SmoothingInput input;
    const std::size_t count = frequencies.size();
    input.factor = std::pow(2.0f, 1.0f / (2.0f * fraction));
    input.power.resize(count);
    for (std::size_t j = 0; j < count; ++j) input.power[j] = std::pow(10.0, static_cast<double>(levels_db[j]) / 10.0);
    for (std::size_t j = 1; j < count && input.rising; ++j) input.rising = frequencies[j - 1] <= frequencies[j];
    return input;
}

// Sum and count of the powers whose frequency lies in [low, high], scanning every bin in index order.
std::pair<double, std::size_t> scanWindow(const std::vector<float>& frequencies, const std::vector<double>& power,
                                          float low, float high) {
    double sum = 0.0;
    std::size_t members = 0;
    for (std::size_t j = 0; j < frequencies.size(); ++j) {
        if (frequencies[j] >= low && frequencies[j] <= high) {
            sum += power[j];
            ++members;
        }
    }
    return {sum, members};
}

// A deconvolution's transform and work arrays for one size (zero-filled, so touched).
struct DeconvolutionWork {
    explicit DeconvolutionWork(std::size_t n) : size(n), fft(n), time(n), a(fft.bins()), b(fft.bins()) {}
    std::size_t size;
    RealFft fft;
    AlignedArray<float> time;
    AlignedArray<std::complex<float>> a, b;
};

// The work areas of the last sizes used, most recent first; each is lent to one
// deconvolution at a time (another one of the same size meanwhile makes its own).
// Also one result's storage, made ahead of time or handed back, for the next
// deconvolution it is long enough for.
class DeconvolutionWorkCache {
public:
    void keepResult(std::vector<float> result) {
        std::lock_guard lock(mutex_);
        result_.swap(result);
    }

    // Kept unless the storage kept already is as long (the shorter is freed).
    void keepReturned(std::vector<float> result) {
        std::lock_guard lock(mutex_);
        if (result.capacity() > result_.capacity()) result_.swap(result);
    }

    // The kept storage when it holds `length` samples and is not more than twice as long
    // (a short result does not carry a long one's memory away), else an empty one.
    std::vector<float> takeResult(std::size_t length) {
        std::vector<float> out;
        std::lock_guard lock(mutex_);
        if (result_.capacity() >= length && result_.capacity() / 2 <= length) out.swap(result_);
        return out;
    }

    static constexpr std::size_t kSizesKept = 2;

    std::unique_ptr<DeconvolutionWork> take(std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            const auto it = std::find_if(kept_.begin(), kept_.end(), [&](const auto& w) { return w->size == size; });
            if (it != kept_.end()) {
                std::unique_ptr<DeconvolutionWork> work = std::move(*it);
                kept_.erase(it);
                return work;
            }
        }
        return std::make_unique<DeconvolutionWork>(size);
    }

    void give(std::unique_ptr<DeconvolutionWork> work) {
        std::unique_ptr<DeconvolutionWork> dropped;
        std::lock_guard lock(mutex_);
        const auto same = std::find_if(kept_.begin(), kept_.end(), [&](const auto& w) { return w->size == work->size; });
        if (same != kept_.end()) return;  // one per size; this one is freed
        kept_.insert(kept_.begin(), std::move(work));
        if (kept_.size() > kSizesKept) {
            dropped = std::move(kept_.back());
            kept_.pop_back();
        }
    }

    static DeconvolutionWorkCache& shared() {
        static DeconvolutionWorkCache* cache = new DeconvolutionWorkCache;
        return *cache;
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<DeconvolutionWork>> kept_;
    std::vector<float> result_;
};

std::size_t deconvolutionSize(std::size_t recording, std::size_t inverse) {
    // A one-point transform is padded to two; the result is the same.
    return std::max<std::size_t>(nextPowerOfTwo(recording + inverse - 1), 2);
}

}  // namespace

void prepare_deconvolution(std::size_t recording_size, std::size_t inverse_size, std::size_t longest_recording) {
    if (recording_size == 0 || inverse_size == 0) return;
    DeconvolutionWorkCache& cache = DeconvolutionWorkCache::shared();
    cache.give(cache.take(deconvolutionSize(recording_size, inverse_size)));
    // The result's pages are touched here, not in the deconvolution that gets them.
    cache.keepResult(std::vector<float>(std::max(recording_size, longest_recording) + inverse_size - 1, 0.0f));
}

void reuse_deconvolution_result(std::vector<float>&& result) {
    if (result.capacity() == 0) return;
    std::vector<float> kept = std::move(result);
    result = {};
    DeconvolutionWorkCache::shared().keepReturned(std::move(kept));
}

std::vector<float> deconvolve(const std::vector<float>& recording, const std::vector<float>& inverse_filter,
                              float gain) {
    if (recording.empty()) throw std::invalid_argument("recording must not be empty");
    if (inverse_filter.empty()) throw std::invalid_argument("inverse_filter must not be empty");

    const std::size_t length = recording.size() + inverse_filter.size() - 1;
    const std::size_t size = deconvolutionSize(recording.size(), inverse_filter.size());
    DeconvolutionWorkCache& cache = DeconvolutionWorkCache::shared();
    std::unique_ptr<DeconvolutionWork> work = cache.take(size);
    RealFft& fft = work->fft;
    AlignedArray<float>& time = work->time;
    AlignedArray<std::complex<float>>& a = work->a;
    AlignedArray<std::complex<float>>& b = work->b;
    transform(fft, recording, time, a);
    transform(fft, inverse_filter, time, b);
    for (std::size_t k = 0; k < fft.bins(); ++k) {
        const float re = a[k].real() * b[k].real() - a[k].imag() * b[k].imag();
        const float im = a[k].real() * b[k].imag() + a[k].imag() * b[k].real();
        a[k] = {re, im};
    }
    fft.inverse(a.data(), time.data());

    const float scale = gain / static_cast<float>(size);
    std::vector<float> out = cache.takeResult(length);
    out.resize(length);  // within the kept storage's capacity: no new pages
    for (std::size_t n = 0; n < length; ++n) out[n] = time[n] * scale;
    cache.give(std::move(work));
    return out;
}

FrequencyResponse compute_frequency_response(const std::vector<float>& impulse_response, float sample_rate,
                                             SpectrumScale scale) {
    if (impulse_response.empty()) throw std::invalid_argument("IR must not be empty");

    const std::size_t size = std::max<std::size_t>(nextPowerOfTwo(impulse_response.size()), 1024);
    RealFft fft(size);
    AlignedArray<float> time(size);
    AlignedArray<std::complex<float>> spectrum(fft.bins());
    transform(fft, impulse_response, time, spectrum);

    FrequencyResponse out;
    out.frequencies.resize(fft.bins());
    out.levels_db.resize(fft.bins());
    const float binWidth = sample_rate / static_cast<float>(size);
    for (std::size_t k = 0; k < fft.bins(); ++k) out.frequencies[k] = binWidth * static_cast<float>(k);
    if (scale == SpectrumScale::dft) {
        for (std::size_t k = 0; k < fft.bins(); ++k) {
            const float magnitude = std::hypot(spectrum[k].real(), spectrum[k].imag());
            out.levels_db[k] = magnitude > 1e-20f ? 20.0f * std::log10(magnitude) : -400.0f;
        }
        return out;
    }
    const float edge = 2.0f / static_cast<float>(size);
    const float inner = 4.0f / static_cast<float>(size);
    const std::size_t last = fft.bins() - 1;
    for (std::size_t k = 0; k <= last; ++k) {
        const float re = spectrum[k].real();
        const float im = spectrum[k].imag();
        const float amplitude = std::sqrt(re * re + im * im) * (k == 0 || k == last ? edge : inner);
        out.levels_db[k] = amplitude > 1e-20f ? 20.0f * std::log10(amplitude) : -400.0f;
    }
    return out;
}

std::vector<float> smooth_octave(const std::vector<float>& frequencies, const std::vector<float>& levels_db,
                                 float fraction) {
    // With rising frequencies every window is found by binary search and summed
    // in index order: the same sums as a full scan.
    const auto [factor, power, rising] = prepareSmoothing(frequencies, levels_db, fraction);
    const std::size_t count = frequencies.size();
    std::vector<float> out(levels_db);
    for (std::size_t i = 0; i < count; ++i) {
        const float f = frequencies[i];
        if (!(f > 0.0f)) continue;
        const float low = f / factor;
        const float high = f * factor;
        double sum = 0.0;
        std::size_t members = 0;
        if (rising) {
            const auto first = std::lower_bound(frequencies.begin(), frequencies.end(), low);
            const auto last = std::upper_bound(first, frequencies.end(), high);
            const auto begin = static_cast<std::size_t>(first - frequencies.begin());
            const auto end = static_cast<std::size_t>(last - frequencies.begin());
            for (std::size_t j = begin; j < end; ++j) sum += power[j];
            members = end - begin;
        } else {
            std::tie(sum, members) = scanWindow(frequencies, power, low, high);
        }
        if (members > 0) out[i] = static_cast<float>(10.0 * std::log10(sum / static_cast<double>(members)));
    }
    return out;
}

}  // namespace veltro::dsp::measurement

namespace veltro::dsp::measurement {

namespace {

// Sum of a window [low, high) of values that moves only forward, without ever
// subtracting: values enter at the back; when the front part runs out, the back
// part becomes the front and its suffix sums are taken once.
class SlidingSum {
public:
    explicit SlidingSum(const std::vector<double>& values) : values_(values), suffix_(values.size()) {}

    void pushBack() {
        back_ += values_[high_];
        ++high_;
    }
    void popFront() {
        if (low_ == middle_) {
            double sum = 0.0;
            for (std::size_t j = high_; j > middle_; --j) {
                sum += values_[j - 1];
                suffix_[j - 1] = sum;
            }
            middle_ = high_;
            back_ = 0.0;
        }
        ++low_;
    }
    double sum() const { return (low_ < middle_ ? suffix_[low_] : 0.0) + back_; }
    std::size_t low() const { return low_; }
    std::size_t high() const { return high_; }

private:
    const std::vector<double>& values_;
    std::vector<double> suffix_;  // suffix_[j]: sum of values_[j .. middle_ - 1]
    std::size_t low_ = 0, middle_ = 0, high_ = 0;
    double back_ = 0.0;           // sum of values_[middle_ .. high_ - 1]
};

float meanPowerLevel(double sum, std::size_t members) {
    const double mean = sum / static_cast<double>(members);
    return mean > 1e-30 ? static_cast<float>(10.0 * std::log10(mean)) : -400.0f;
}

}  // namespace

std::vector<float> smooth_octave_sliding(const std::vector<float>& frequencies, const std::vector<float>& levels_db,
                                         float fraction) {
    const auto [factor, power, rising] = prepareSmoothing(frequencies, levels_db, fraction);
    const std::size_t count = frequencies.size();
    std::vector<float> out(levels_db);
    if (!rising) {
        for (std::size_t i = 0; i < count; ++i) {
            const float f = frequencies[i];
            if (!(f > 0.0f)) continue;
            const auto [sum, members] = scanWindow(frequencies, power, f / factor, f * factor);
            if (members > 0) out[i] = meanPowerLevel(sum, members);
        }
        return out;
    }

    // Both window ends only move up as the frequency rises.
    SlidingSum window(power);
    for (std::size_t i = 0; i < count; ++i) {
        const float f = frequencies[i];
        if (!(f > 0.0f)) continue;
        const float low = f / factor;
        const float high = f * factor;
        while (window.high() < count && frequencies[window.high()] <= high) window.pushBack();
        while (window.low() < window.high() && frequencies[window.low()] < low) window.popFront();
        const std::size_t members = window.high() - window.low();
        if (members > 0) out[i] = meanPowerLevel(window.sum(), members);
    }
    return out;
}

}  // namespace veltro::dsp::measurement
