#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Platform/Core/Logger.hpp"

struct soxr;

namespace veltro {

struct SoxrFunctions;

// Block-wise sample-rate conversion of interleaved 32-bit float audio. The
// converter's state carries over from block to block until reset(), so a
// stream converted in blocks equals the stream converted at once (apart from
// the filter's delay at the start).
class SampleRateConverter {
public:
    // No object when a rate or the channel count is unusable, the output
    // capacity does not fit 32 bits or libsoxr cannot be loaded (logged).
    static std::unique_ptr<SampleRateConverter> make(double inputSampleRate, double outputSampleRate,
                                                     std::uint32_t channels, std::uint32_t maxInputFrames);
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    // Converts up to maxInputFrames frames (the rest is ignored) into `output`,
    // which has room for maxOutputFrames frames. Returns the frames written,
    // 0 when there was nothing to convert, or -1 on failure. Input the filter
    // could not take for want of output room is counted in droppedInputFrames().
    std::int64_t convert(const float* input, std::uint32_t inputFrames, float* output);
    std::int64_t droppedInputFrames() const { return droppedInputFrames_.load(std::memory_order_relaxed); }
    // Forgets the stream so far, for a discontinuity in the input.
    void reset();

    double inputSampleRate() const { return inputSampleRate_; }
    double outputSampleRate() const { return outputSampleRate_; }
    std::uint32_t channels() const { return channels_; }
    double ratio() const { return outputSampleRate_ / inputSampleRate_; }
    std::uint32_t maxInputFrames() const { return maxInputFrames_; }
    std::uint32_t maxOutputFrames() const { return maxOutputFrames_; }

    // ⌈maxInputFrames × output / input⌉ + 32; absent when it does not fit 32 bits.
    static std::int64_t outputCapacity(double inputSampleRate, double outputSampleRate, std::uint32_t maxInputFrames);

private:
    SampleRateConverter(double inputSampleRate, double outputSampleRate, std::uint32_t channels,
                        std::uint32_t maxInputFrames, std::uint32_t maxOutputFrames, const SoxrFunctions& functions,
                        soxr* converter);

    const SoxrFunctions& soxr_;
    Logger logger_{"SampleRateConverter"};
    double inputSampleRate_;
    double outputSampleRate_;
    std::uint32_t channels_;
    std::uint32_t maxInputFrames_;
    std::uint32_t maxOutputFrames_;
    soxr* converter_;
    std::atomic<std::int64_t> droppedInputFrames_{0};
};

}  // namespace veltro
