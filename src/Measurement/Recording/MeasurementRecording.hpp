#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace veltro {

// The microphone samples of one capture. The input tap appends one channel of
// every block; the control side polls status() and takes the samples with
// finish(). Any irregular block (rate change, missing sample time, gap or
// overlap, overflow of the limit, clipped or invalid sample) latches a failure
// for good; the failure is thrown by status() and finish(), and nothing
// recorded before it is handed out. Failures are thrown as MeasurementFailure.
//
// The sample array is allocated and touched for the whole limit at creation:
// append() copies into ready room and holds the lock only for its checks and that copy.
class MeasurementRecording {
public:
    // capacity = sampleRate x maximumSeconds, truncated.
    MeasurementRecording(double sampleRate, double maximumSeconds);
    MeasurementRecording(const MeasurementRecording&) = delete;
    MeasurementRecording& operator=(const MeasurementRecording&) = delete;

    double sampleRate() const { return sampleRate_; }

    // Input-tap thread: `frames` samples of one channel, the block's rate, its sample
    // time when the platform marks it valid, and the host time it was heard at when known.
    void append(const float* samples, std::uint32_t frames, double sampleRate,
                std::optional<std::int64_t> sampleTime, std::optional<std::uint64_t> hostTime = std::nullopt);
    // The number of samples recorded so far; throws the latched failure.
    std::int64_t status() const;
    // Samples the microphone lost: the forward jumps of the sample time, also
    // those after a gap latched the failure. Blocks keep arriving after it:
    // `delivered()` counts every sample handed over, kept or not.
    std::int64_t missingSamples() const;
    std::int64_t delivered() const;
    // True when the latched failure is a gap with samples missing (and no
    // other fault): a dropout rather than a broken capture.
    bool failedOnDropout() const;
    // Drops what was recorded and starts again with the next block, after a
    // dropout only (any other failure stays): for a gap before anything of
    // the recording is needed.
    void restartAfterDropout();
    // The samples converted to `targetRate`; may be called again. Given the host time of a
    // moment (the test signal's start) and the first block's host time known, the recording
    // starts `leadSeconds` before that moment (to the nearest sample), so that the same path
    // reads the same arrival whenever the recording happened to start; when it started later
    // than that, it is handed out as recorded.
    std::vector<float> finish(double targetRate, std::optional<std::uint64_t> origin = std::nullopt,
                              double leadSeconds = 0.0) const;

    // Whole-signal conversion between rates of 8 to 192 kHz; the input comes back
    // unchanged when the rates differ by less than 0.01 Hz.
    static std::vector<float> resample(const std::vector<float>& samples, double from, double to);
    // Where resample()'s passband ends flat (within 0.01 dB): 0.91 of the lower rate's Nyquist.
    static double flatTopHz(double from, double to) { return resamplePassband * 0.5 * std::min(from, to); }
    static constexpr double resamplePassband = 0.91;
    // False for an empty or non-finite input, a recording below about -85 dBFS RMS
    // or a response without a peak more than 18 dB above its RMS.
    static bool hasCoherentResponse(const std::vector<float>& recording, const std::vector<float>& impulseResponse);
    // The recording's signal-to-noise ratio in dB: BusSweepAnalysis::snrDb.
    static float snrDb(const std::vector<float>& recording);

    static constexpr std::size_t resampleBlockFrames = 4096;

private:

    mutable std::mutex lock_;
    const double sampleRate_;
    std::int64_t capacity_;
    std::vector<float> samples_;  // capacity_ long; the first recorded_ are the recording
    std::size_t recorded_ = 0;
    std::optional<std::int64_t> nextSampleTime_;
    std::optional<std::uint64_t> firstHostTime_;  // of the first sample kept
    const char* failure_ = nullptr;  // the first failure, kept for good
    std::int64_t missing_ = 0;
    std::int64_t delivered_ = 0;
};

}  // namespace veltro
