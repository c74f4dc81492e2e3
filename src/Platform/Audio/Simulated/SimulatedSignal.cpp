/*
 * Computes test signals as a pure function of frame index, channel and rate, so blocks rendered
 * separately or out of order join without a seam. A factory builds the object and, for a file
 * signal, decodes the whole file into memory first; afterwards the object is handed out as const.
 * Rendering then calls the per-sample function for each frame and channel, which either evaluates
 * a formula or looks up the decoded samples.
 */
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "Platform/Core/StopRequest.hpp"
#include "Platform/Files/SoundFileLibrary.hpp"
#include "Platform/Files/SoundFileReader.hpp"

namespace veltro {

namespace {

// Scrambles all 64 bits, so inputs that differ by one frame or channel give unrelated outputs
// without any generator state.
std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Fractional part of a * b / c, kept accurate for large frame indices.
double cycles(std::int64_t frame, double frequency, double rate) {
    // At 1000 Hz and 48000 frames per second the period is 48 frames, so frame 100 wraps to 4 and
    // yields 0.0833. Wrapping before the division keeps the sine's argument within one turn
    // however large the frame is.
    const double periodFrames = rate / frequency;
    const double wrapped = std::fmod(static_cast<double>(frame), periodFrames);
    return wrapped / periodFrames;
}

}  // namespace

std::shared_ptr<const SimulatedSignal> SimulatedSignal::make(const SimulatedSignalSpec& spec, std::string* error) {
    std::shared_ptr<SimulatedSignal> signal(new SimulatedSignal(spec));
    if (spec.kind != SimulatedSignalSpec::Kind::Wav) return signal;

    const SoundFileReader reader(spec.path);
    SNDFILE* const file = reader.sound();
    if (!file) {
        // The causes are tried from the most specific: a system error on opening, then a path that
        // is no regular file, then a stop request, and last the decoder's own message.
        const int openError = reader.file().openError();
        if (error)
            *error = "Cannot open audio file '" + spec.path + "': " +
                     (openError            ? std::string(std::strerror(openError))
                      : !reader.file().regular() ? std::string("it is not a regular file")
                      : reader.stopped()         ? std::string(stoprequest::kStoppedText)
                                                 : reader.decoderFailure());
        return nullptr;
    }
    const SF_INFO& info = reader.info();
    if (info.channels < 1 || info.frames < 1) {
        if (error) *error = "Audio file '" + spec.path + "' holds no audio";
        return nullptr;
    }
    signal->wav_.assign(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels), 0.0f);
    const sf_count_t read = soundfile::readFrames(file, signal->wav_.data(), info.frames);
    // Tested before the frame count, so a partial read cut short by a stop is not accepted as a
    // shorter file.
    if (reader.stopped()) {
        if (error) *error = "Cannot read audio file '" + spec.path + "': " + stoprequest::kStoppedText;
        return nullptr;
    }
    if (read < 1) {
        if (error) *error = "Cannot read audio file '" + spec.path + "'";
        return nullptr;
    }
    // The count actually read, not the header's: a file that ends early loops or falls silent at
    // its last real frame, and the zero-filled tail is not played.
    signal->wavFrames_ = read;
    signal->fileChannels_ = static_cast<std::uint32_t>(info.channels);
    signal->fileRate_ = static_cast<double>(info.samplerate);
    return signal;
}

float SimulatedSignal::sample(std::int64_t frame, std::uint32_t channel, double rate) const {
    using Kind = SimulatedSignalSpec::Kind;
    const double a = spec_.amplitude;
    switch (spec_.kind) {
        case Kind::Silence:
            return 0.0f;
        case Kind::Sine: {
            const double f = (channel > 0 && spec_.rightFrequency) ? *spec_.rightFrequency : spec_.frequency;
            // The negated comparisons also turn NaN into silence.
            if (!(f > 0) || !(rate > 0)) return 0.0f;
            return static_cast<float>(a * std::sin(2.0 * std::numbers::pi * cycles(frame, f, rate)));
        }
        case Kind::Noise: {
            const std::uint64_t h = splitmix(spec_.seed * 0x100000001B3ull + channel * 0x9E3779B1ull +
                                             static_cast<std::uint64_t>(frame) * 0xD6E8FEB86659FD93ull);
            // The top 53 bits fit a double exactly, and the divisor is 2^53, so u stays below 1; u
            // = 0.25 then gives -0.5 times the amplitude.
            const double u = static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);  // [0, 1)
            return static_cast<float>(a * (2.0 * u - 1.0));
        }
        case Kind::Sweep: {
            const double f0 = spec_.frequency;
            const double f1 = spec_.endFrequency;
            const double length = spec_.durationSeconds * rate;
            if (!(f0 > 0) || !(f1 > 0) || !(length >= 1)) return 0.0f;
            // The sweep repeats after whole frames: 0.5001 s at 48000 is 24004.8 frames, so it
            // restarts every 24004. The check for length >= 1 keeps this divisor from being zero.
            const double n = std::fmod(static_cast<double>(frame), std::floor(length));
            const double t = n / rate;
            const double T = spec_.durationSeconds;
            double phase;
            // Equal ends would make k zero and the formula below divide by it.
            if (f1 == f0) {
                phase = 2.0 * std::numbers::pi * f0 * t;
            } else {
                const double k = std::log(f1 / f0);
                // The integral of a frequency that grows exponentially from f0 to f1. From 100 to
                // 1600 Hz it passes 400 Hz at half time, equal times covering equal ratios.
                phase = 2.0 * std::numbers::pi * f0 * T / k * (std::exp(t / T * k) - 1.0);
            }
            return static_cast<float>(a * std::sin(phase));
        }
        // The rate is not used here: file frame n plays as output frame n without resampling, so a
        // file at another rate changes pitch and speed.
        case Kind::Wav: {
            if (wavFrames_ < 1) return 0.0f;
            std::int64_t n = frame;
            if (n < 0) return 0.0f;
            if (spec_.loop) {
                n %= wavFrames_;
            } else if (n >= wavFrames_) {
                return 0.0f;
            }
            // Channels beyond the file's repeat its last one, so a mono file sounds on every
            // output channel.
            const std::uint32_t c = channel < fileChannels_ ? channel : fileChannels_ - 1;
            return static_cast<float>(a * static_cast<double>(wav_[static_cast<std::size_t>(n) * fileChannels_ + c]));
        }
    }
    return 0.0f;
}

void SimulatedSignal::render(std::int64_t firstFrame, float* out, std::uint32_t frames, std::uint32_t channels,
                             double rate) const {
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(i) * channels + c] = sample(firstFrame + i, c, rate);
}

}  // namespace veltro
