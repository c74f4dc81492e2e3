/*
 * Resamples interleaved float audio block by block through libsoxr, whose functions are reached
 * through a table loaded at run time. The factory checks the rates, sizes the largest output
 * block, creates the soxr handle and hands it to a new object, which owns it until destruction.
 * Each conversion feeds that one stateful handle, so blocks must arrive in stream order, with a
 * reset wherever the stream breaks.
 */
#include "Audio/Timing/SampleRateConverter.hpp"

#include <cmath>
#include <limits>

#include <soxr.h>

#include "Platform/Audio/SoxrLibrary.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

// The 32 extra frames leave room beyond the plain ratio: 512 frames from 48000 to 44100 Hz give
// 470.4, rounded up to 471, so 503. Returns -1 when the result is not finite or exceeds 32 bits,
// which must be ruled out before the cast to an integer.
std::int64_t SampleRateConverter::outputCapacity(double inputSampleRate, double outputSampleRate,
                                                 std::uint32_t maxInputFrames) {
    const double frames = std::ceil(static_cast<double>(maxInputFrames) * outputSampleRate / inputSampleRate) + 32.0;
    if (!std::isfinite(frames) || frames < 0.0 ||
        frames > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return -1;
    return static_cast<std::int64_t>(frames);
}

std::unique_ptr<SampleRateConverter> SampleRateConverter::make(double inputSampleRate, double outputSampleRate,
                                                               std::uint32_t channels, std::uint32_t maxInputFrames) {
    const auto usableRate = [](double r) { return std::isfinite(r) && r > 0.0; };
    if (!usableRate(inputSampleRate) || !usableRate(outputSampleRate) || channels == 0) return nullptr;
    const std::int64_t maxOut = outputCapacity(inputSampleRate, outputSampleRate, maxInputFrames);
    if (maxOut < 0) return nullptr;

    const SoxrFunctions* loaded = soxrFunctions();
    if (loaded == nullptr) {
        Logger("SampleRateConverter").error("No converter: " + soxrLibraryError());
        return nullptr;
    }
    const SoxrFunctions& functions = *loaded;
    const soxr_io_spec_t io = functions.ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = functions.qualitySpec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = functions.runtimeSpec(1);
    soxr_error_t error = nullptr;
    soxr_t converter = functions.create(inputSampleRate, outputSampleRate, channels, &error, &io, &quality, &runtime);
    // A handle returned together with an error is still ours to free, since no object owns it yet.
    if (error != nullptr || converter == nullptr) {
        if (converter != nullptr) functions.destroy(converter);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it. From here the object's
    // destructor frees the handle.
    std::unique_ptr<SampleRateConverter> src(new SampleRateConverter(inputSampleRate, outputSampleRate, channels,
                                                                     maxInputFrames, static_cast<std::uint32_t>(maxOut),
                                                                     functions, converter));
    src->logger_.info("SRC ready: " + numtext::fixed(inputSampleRate, 6) + "Hz → " +
                      numtext::fixed(outputSampleRate, 6) + "Hz, " + numtext::integer(channels) +
                      "ch, max in=" + numtext::integer(maxInputFrames) + " → max out=" + numtext::integer(maxOut));
    return src;
}

SampleRateConverter::SampleRateConverter(double inputSampleRate, double outputSampleRate, std::uint32_t channels,
                                         std::uint32_t maxInputFrames, std::uint32_t maxOutputFrames,
                                         const SoxrFunctions& functions, soxr_t converter)
    : soxr_(functions),
      inputSampleRate_(inputSampleRate),
      outputSampleRate_(outputSampleRate),
      channels_(channels),
      maxInputFrames_(maxInputFrames),
      maxOutputFrames_(maxOutputFrames),
      converter_(converter) {}

SampleRateConverter::~SampleRateConverter() { soxr_.destroy(converter_); }

std::int64_t SampleRateConverter::convert(const float* input, std::uint32_t inputFrames, float* output) {
    // Frames beyond the limit are cut off here and do not enter the dropped count.
    const std::uint32_t n = inputFrames < maxInputFrames_ ? inputFrames : maxInputFrames_;
    // Tested before the pointers, so an empty block with null buffers yields 0, not -1.
    if (n == 0) return 0;
    if (input == nullptr || output == nullptr) return -1;
    // The input is handed over until the filter took all of it or the output is full;
    // whatever it cannot take is counted, never dropped silently.
    const std::size_t channels = channels_;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    while (consumed < n) {
        std::size_t taken = 0;
        std::size_t given = 0;
        // soxr counts frames per channel, while the pointers step over single samples, hence the
        // factor on the offsets only.
        const soxr_error_t error = soxr_.process(converter_, input + consumed * channels, n - consumed, &taken,
                                                output + produced * channels, maxOutputFrames_ - produced, &given);
        if (error != nullptr) {
            logger_.error("SRC conversion failed");
            return -1;
        }
        consumed += taken;
        produced += given;
        // A pass that takes no input but gives output goes round again while room remains, because
        // emptying the filter may let it accept more. Without this exit a full output would loop
        // forever.
        if (taken == 0 && (given == 0 || produced >= maxOutputFrames_)) break;  // no further progress
    }
    if (consumed < n) {
        droppedInputFrames_.fetch_add(static_cast<std::int64_t>(n - consumed), std::memory_order_relaxed);
    }
    return static_cast<std::int64_t>(produced);
}

// Only the filter's state is cleared; the rates and the dropped count stay.
void SampleRateConverter::reset() { soxr_.clear(converter_); }

}  // namespace veltro
