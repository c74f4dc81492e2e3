/*
 * Collects one microphone channel block by block on the tap thread, checks that the blocks join up
 * in sample time, and hands the control side a copy at the rate it asks for. One mutex guards the
 * samples, counters and failure. append() latches a fault as a pointer to a constant message,
 * which status() and finish() throw; only a dropout can be cleared again, by
 * restartAfterDropout(). Rate conversion works on a copy after the lock is released, so it does
 * not hold up the tap thread.
 */
#include "Measurement/Recording/MeasurementRecording.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include <soxr.h>

#include "Platform/Audio/SoxrLibrary.hpp"
#include "Measurement/Analysis/BusSweepAnalysis.hpp"
#include "Models/MeasurementFailure.hpp"

namespace veltro {

namespace {

constexpr double kRateTolerance = 0.01;
constexpr float kClipLevel = 0.999f;
constexpr double kMinimumRate = 8000.0;
constexpr double kMaximumRate = 192000.0;
constexpr double kLimitSlackFrames = 8192.0;
constexpr std::size_t kExtraCalls = 8;
// Both thresholds are ratios of power, not amplitude, so decibels are divided by 10: -85 dB is
// 10^-8.5 and 18 dB is 10^1.8.
constexpr double kSilentRecordingPower = 3.1622776601683795e-9;  // 10^-8.5
constexpr double kPeakToRmsPower = 63.09573444801933;            // 10^1.8

constexpr const char* kRateChanged = "Microphone rate changed or its sample timestamp is unavailable";
// The recording compares its failure with this pointer by address, not by text, so a gap must be
// latched with this very constant.
constexpr const char* kDiscontinuous = "Microphone capture has missing or overlapping samples; retry the measurement";
constexpr const char* kOverLimit = "Microphone recording exceeded its finite limit";
constexpr const char* kClipped = "Microphone recording clipped or contains invalid samples; reduce input gain";
constexpr const char* kNoSamples = "Microphone recorded no samples";
constexpr const char* kInvalidFormat = "Invalid recording format";
constexpr const char* kNoConverter = "Cannot create microphone sample-rate converter";
constexpr const char* kResamplingFailed = "Microphone resampling failed";
constexpr const char* kUnfinished = "Microphone converter did not finish";

std::int64_t capacityFor(double sampleRate, double maximumSeconds) {
    // NaN fails both comparisons below and also ends as -1. With that capacity nothing is
    // allocated, and a block that gets as far as the limit check latches the over-limit failure.
    const double frames = std::trunc(sampleRate * maximumSeconds);
    // A product no 64-bit count can hold takes nothing.
    if (!(frames >= -9.2e18 && frames <= 9.2e18)) return -1;
    return static_cast<std::int64_t>(frames);
}

bool usableRate(double rate) { return std::isfinite(rate) && rate >= kMinimumRate && rate <= kMaximumRate; }

// Mean of the squares, in double.
double power(const std::vector<float>& samples) {
    // An empty vector would divide zero by zero, so callers must rule it out first, as
    // hasCoherentResponse() does.
    double sum = 0.0;
    for (float x : samples) sum += static_cast<double>(x) * static_cast<double>(x);
    return sum / static_cast<double>(samples.size());
}

bool allFinite(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); });
}

// A sample that is not finite or reaches the clip level, found on the bit patterns:
// |x| >= 0.999, infinities and NaN all have magnitude bits at or above those of
// 0.999, and adding the complement of that pattern carries into bit 31 exactly then.
// One pass in runs of 8 lanes, which the compiler vectorises.
bool clipped(const float* __restrict samples, std::uint32_t frames) {
    constexpr std::uint32_t magnitude = 0x7fffffffu;
    // The pattern of 0.999f is 0x3f7fbe77, so the offset is 0x40804189. 1.0f (0x3f800000) gives
    // 0x80004189 with bit 31 set; 0.5f (0x3f000000) gives 0x7f804189 with it clear. The largest
    // magnitude, 0x7fffffff, gives 0xc0804188, so the sum never wraps.
    constexpr std::uint32_t offset = 0x80000000u - std::bit_cast<std::uint32_t>(kClipLevel);
    const auto mark = [](float x) { return (std::bit_cast<std::uint32_t>(x) & magnitude) + offset; };
    std::uint32_t lanes[8] = {};
    std::uint32_t i = 0;
    for (; i + 8 <= frames; i += 8)
        for (std::uint32_t k = 0; k < 8; ++k) lanes[k] |= mark(samples[i + k]);
    std::uint32_t found = 0;
    for (std::uint32_t lane : lanes) found |= lane;
    // Takes the samples left over from the runs of 8: a block of 100 frames leaves 4.
    for (; i < frames; ++i) found |= mark(samples[i]);
    return (found & 0x80000000u) != 0;
}

// Keeps the function table the converter was created with; the table must outlive the converter.
struct SoxrDeleter {
    const SoxrFunctions* functions;
    void operator()(soxr* converter) const { functions->destroy(converter); }
};

[[noreturn]] void throwConverterError(soxr_error_t error) {
    // A soxr error is itself a C string, so its text becomes the message unless it is empty.
    if (error != nullptr && *error != '\0') throw MeasurementFailure::message(error);
    throw MeasurementFailure::message(kResamplingFailed);
}

}  // namespace

MeasurementRecording::MeasurementRecording(double sampleRate, double maximumSeconds)
    : sampleRate_(sampleRate), capacity_(capacityFor(sampleRate, maximumSeconds)) {
    // Sized (and so touched) here, so the tap thread never meets a fresh page.
    if (capacity_ > 0) samples_.resize(static_cast<std::size_t>(capacity_));
}

// A block is stored only after passing the checks on rate, timeline, room and clipping, in that
// order, so the stored samples stay one contiguous run.
void MeasurementRecording::append(const float* samples, std::uint32_t frames, double sampleRate,
                                  std::optional<std::int64_t> sampleTime, std::optional<std::uint64_t> hostTime) {
    std::lock_guard guard(lock_);
    delivered_ += frames;
    // After a gap the timeline is still followed, so that every later gap counts too.
    const bool followingGaps = failure_ == kDiscontinuous && missing_ > 0;
    if (failure_ != nullptr && !followingGaps) return;
    if (!(std::fabs(sampleRate - sampleRate_) < kRateTolerance) || !sampleTime) {
        // Zeroing the count makes failedOnDropout() false and restartAfterDropout() do nothing,
        // and later blocks leave at the early return above.
        if (followingGaps) missing_ = 0;  // no longer a mere dropout
        else failure_ = kRateChanged;
        return;
    }
    const auto time = static_cast<std::uint64_t>(*sampleTime);
    if (nextSampleTime_) {
        // Differences taken modulo 2^64: no overflow for any pair of times.
        const auto expected = static_cast<std::uint64_t>(*nextSampleTime_);
        const bool forward = time >= expected;
        const std::uint64_t distance = forward ? time - expected : expected - time;
        // One sample of difference either way still counts as contiguous. With 4800 expected, a
        // block at 4801 is kept, while one at 4900 adds 100 missing samples.
        if (distance > 1 || followingGaps) {
            if (distance > 1 && forward && (failure_ == nullptr || followingGaps))
                missing_ += static_cast<std::int64_t>(std::min<std::uint64_t>(distance, 1ull << 40));
            else if (distance > 1)
                missing_ = 0;  // an overlap: not a dropout
            if (failure_ == nullptr) failure_ = kDiscontinuous;
            // Once a gap is latched, even blocks that join up are not stored; only the expected
            // time moves on, so the next jump is measured from here.
            nextSampleTime_ = static_cast<std::int64_t>(time + frames);
            return;
        }
    }
    const auto recorded = static_cast<std::int64_t>(recorded_);
    // The sum is formed in 64 bits and a block that does not fit is refused whole, so the copy
    // below cannot run past the array.
    if (frames < 1 || recorded + static_cast<std::int64_t>(frames) > capacity_) {
        failure_ = kOverLimit;
        return;
    }
    if (clipped(samples, frames)) {
        failure_ = kClipped;
        return;
    }
    // Holds for the first block kept, and again after a restart. Without a host time here,
    // finish() cannot align and returns the recording from its first sample.
    if (recorded_ == 0) firstHostTime_ = hostTime;
    std::copy_n(samples, frames, samples_.begin() + static_cast<std::ptrdiff_t>(recorded_));
    recorded_ += frames;
    // Counts on from the block's own time, not the expected one, so an accepted one-sample offset
    // is not carried into the next comparison.
    nextSampleTime_ = static_cast<std::int64_t>(time + frames);
}

std::int64_t MeasurementRecording::missingSamples() const {
    std::lock_guard guard(lock_);
    return missing_;
}

std::int64_t MeasurementRecording::delivered() const {
    std::lock_guard guard(lock_);
    return delivered_;
}

bool MeasurementRecording::failedOnDropout() const {
    std::lock_guard guard(lock_);
    return failure_ == kDiscontinuous && missing_ > 0;
}

void MeasurementRecording::restartAfterDropout() {
    std::lock_guard guard(lock_);
    // An overlap latches the same message but leaves the missing count at 0, so it cannot be
    // restarted.
    if (!(failure_ == kDiscontinuous && missing_ > 0)) return;
    failure_ = nullptr;
    missing_ = 0;
    recorded_ = 0;
    // With no expected time the next block may start anywhere on the timeline. The delivered count
    // is left alone and runs on across restarts.
    nextSampleTime_.reset();
    firstHostTime_.reset();
}

std::int64_t MeasurementRecording::status() const {
    std::lock_guard guard(lock_);
    if (failure_ != nullptr) throw MeasurementFailure::message(failure_);
    return static_cast<std::int64_t>(recorded_);
}

std::vector<float> MeasurementRecording::finish(double targetRate, std::optional<std::uint64_t> origin,
                                                double leadSeconds) const {
    std::vector<float> samples;
    const char* failure = nullptr;
    {
        std::lock_guard guard(lock_);
        failure = failure_;
        std::size_t skip = 0;
        // The order test also keeps the unsigned subtraction below from wrapping when the origin
        // precedes the first block.
        if (origin && firstHostTime_ && *origin >= *firstHostTime_) {
            // Host times count nanoseconds. An origin 500000000 after the first block with a lead
            // of 0.1 s gives 0.4 s, or 19200 samples skipped at 48000 Hz.
            const double early = static_cast<double>(*origin - *firstHostTime_) * 1e-9 - leadSeconds;
            const double frames = std::round(early * sampleRate_);
            // A start before the first sample, or at or past the last one, leaves the skip at 0
            // and the recording whole.
            if (frames > 0.0 && frames < static_cast<double>(recorded_)) skip = static_cast<std::size_t>(frames);
        }
        if (failure == nullptr)
            samples.assign(samples_.begin() + static_cast<std::ptrdiff_t>(skip),
                           samples_.begin() + static_cast<std::ptrdiff_t>(recorded_));
    }
    if (failure != nullptr) throw MeasurementFailure::message(failure);
    if (samples.empty()) throw MeasurementFailure::message(kNoSamples);
    return resample(samples, sampleRate_, targetRate);
}

std::vector<float> MeasurementRecording::resample(const std::vector<float>& samples, double from, double to) {
    if (!usableRate(from) || !usableRate(to) || samples.empty()) throw MeasurementFailure::message(kInvalidFormat);
    if (std::fabs(from - to) < kRateTolerance) return samples;
    if (samples.size() > std::numeric_limits<std::uint32_t>::max()) throw MeasurementFailure::message(kNoConverter);

    const SoxrFunctions* soxrLibrary = soxrFunctions();
    if (soxrLibrary == nullptr) throw MeasurementFailure::message(kNoConverter);
    const SoxrFunctions& f = *soxrLibrary;
    const soxr_io_spec_t io = f.ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = f.qualitySpec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = f.runtimeSpec(1);
    soxr_error_t error = nullptr;
    std::unique_ptr<soxr, SoxrDeleter> converter(f.create(from, to, 1, &error, &io, &quality, &runtime), {&f});
    if (error != nullptr || !converter) throw MeasurementFailure::message(kNoConverter);

    const double count = static_cast<double>(samples.size());
    // One second from 48000 to 44100 Hz expects 44100 samples, so the limit is 52292 and the loop
    // may make 52292 / 4096 + 8 = 20 calls. The bounds stop a converter that never reports its
    // end.
    const auto limit = static_cast<std::size_t>(std::ceil(count * to / from) + kLimitSlackFrames);
    const std::size_t calls = limit / resampleBlockFrames + kExtraCalls;
    std::vector<float> result;
    result.reserve(limit);
    std::vector<float> block(resampleBlockFrames);
    for (std::size_t call = 0; call < calls; ++call) {
        // The first call hands over the whole input and its end (no idone: all of
        // it is taken); later calls drain what the filter still holds.
        std::size_t produced = 0;
        // soxr reads a complemented input length as the mark of the final input, so the filter's
        // tail is flushed as well.
        error = call == 0 ? f.process(converter.get(), samples.data(), ~samples.size(), nullptr, block.data(),
                                      block.size(), &produced)
                          : f.process(converter.get(), nullptr, 0, nullptr, block.data(), block.size(), &produced);
        if (error != nullptr) throwConverterError(error);
        if (produced == 0) return result;  // end of stream
        result.insert(result.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(produced));
        // Leaving the loop here or by using up the calls ends in the throw below; only an empty
        // block returns a result.
        if (result.size() > limit) break;
    }
    throw MeasurementFailure::message(kUnfinished);
}

bool MeasurementRecording::hasCoherentResponse(const std::vector<float>& recording,
                                               const std::vector<float>& impulseResponse) {
    // Runs before the means are taken, which need at least one sample and would be spoiled by a
    // single NaN.
    if (recording.empty() || impulseResponse.empty() || !allFinite(recording) || !allFinite(impulseResponse))
        return false;
    const double recordingPower = power(recording);
    const double responsePower = power(impulseResponse);
    if (!(recordingPower > kSilentRecordingPower) || !(responsePower > 0.0)) return false;
    float peak = 0.0f;
    for (float x : impulseResponse) peak = std::max(peak, std::fabs(x));
    const double peakPower = static_cast<double>(peak) * static_cast<double>(peak);
    // A lone spike in 10000 samples gives a ratio of 10000 and passes; a constant level gives 1
    // and fails. The ratio cannot exceed the sample count, so a response shorter than 64 samples
    // never passes.
    return peakPower / responsePower > kPeakToRmsPower;
}

float MeasurementRecording::snrDb(const std::vector<float>& recording) { return BusSweepAnalysis::snrDb(recording); }

}  // namespace veltro
