/*
 * Plays a measurement signal in place of captured audio, under a claim identified by a token.
 * begin() takes the claim, arm() hands over samples and tail, render() advances the cursor block
 * by block and publishes it, and end() frees everything. The access word guards the claim's
 * fields: render() tries it once and falls back to silence, while the other writers wait for it.
 * attenuated() is separate from this state and prepares a signal's level and fades beforehand.
 */
#include "Audio/Capture/MeasurementSignal.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "Models/MeasurementFailure.hpp"
#include "Platform/Async/Clock.hpp"

namespace veltro {

namespace {

constexpr double kMinimumRate = 8000.0;
constexpr double kMaximumRate = 192000.0;
constexpr float kMaximumUnitPeak = 1.001f;

// Each mono sample on every channel of its frame. Stereo goes in runs of 8
// frames, a loop the compiler turns into vector shuffles.
void writeFrames(const float* __restrict source, std::uint32_t frames, float* __restrict into,
                 std::uint32_t channels) noexcept {
    if (channels == 2) {
        std::uint32_t f = 0;
        for (; f + 8 <= frames; f += 8) {
            const float* __restrict run = source + f;
            float* __restrict out = into + 2 * static_cast<std::size_t>(f);
            for (std::uint32_t k = 0; k < 8; ++k) out[2 * k] = out[2 * k + 1] = run[k];
        }
        // Takes the up to 7 frames left over after the runs of 8.
        for (; f < frames; ++f) into[2 * f] = into[2 * f + 1] = source[f];
    } else if (channels == 1) {
        std::copy_n(source, frames, into);
    } else {
        for (std::uint32_t f = 0; f < frames; ++f)
            std::fill_n(into + static_cast<std::size_t>(f) * channels, channels, source[f]);
    }
}

bool usableRate(double rate) { return std::isfinite(rate) && rate >= kMinimumRate && rate <= kMaximumRate; }

// At most `seconds` at `rate` (truncated), for a rate already checked.
bool withinLength(std::size_t length, double rate, double seconds) {
    // At 44100 Hz and 30 s the limit is 1323000 samples, inclusive.
    return static_cast<double>(length) <= std::trunc(rate * seconds);
}

bool samplesWithin(const std::vector<float>& samples, float peak) {
    return std::all_of(samples.begin(), samples.end(),
                       [peak](float x) { return std::isfinite(x) && std::fabs(x) <= peak; });
}

}  // namespace

MeasurementSignal::RenderResult MeasurementSignal::render(float* into, std::uint32_t frames,
                                                          std::uint32_t channels, std::uint64_t hostTime) noexcept {
    std::int32_t expected = 0;
    // When the word is taken, the claim's fields may be changing, so nothing of them is read. The
    // block turns silent with no bus named, the cursor stays put, and the flag lets progress()
    // report the interruption.
    if (!access_.compare_exchange_strong(expected, 1)) {
        contention_.fetch_or(1);
        std::fill_n(into, static_cast<std::size_t>(frames) * channels, 0.0f);
        return {true, std::nullopt};
    }
    // Without a claim the captured samples in `into` are left as they are.
    if (!owner_) {
        release();
        return {false, std::nullopt};
    }
    // Frames of this block inside the signal, then silence; the cursor counts on
    // into the tail and stops at its end.
    const bool armed = armed_;
    const auto length = static_cast<std::int64_t>(samples_.size());
    std::uint32_t playing = 0;
    // A claim that is not armed yet plays 0 frames, so its blocks are silent but still isolate its
    // bus.
    if (armed && cursor_ < length)
        playing = static_cast<std::uint32_t>(std::min<std::int64_t>(length - cursor_, frames));
    // Only the block holding the signal's first frame sets the start time.
    if (playing > 0 && cursor_ == 0) startHostTime_.store(hostTime);
    if (playing > 0) writeFrames(samples_.data() + cursor_, playing, into, channels);
    std::fill(into + static_cast<std::size_t>(playing) * channels, into + static_cast<std::size_t>(frames) * channels,
              0.0f);
    // With 1000 samples, a tail of 500 and blocks of 512, the cursor goes 512, 1024, 1500. The
    // second block plays 488 frames and 24 of silence, and the clamp makes the end equal
    // progress()'s total.
    if (armed) cursor_ = std::min<std::int64_t>(cursor_ + frames, length + tail_);
    publishedCursor_.store(cursor_);
    // The bus is copied before release(), after which end() may reset it.
    RenderResult result{true, bus_};
    release();
    return result;
}

void MeasurementSignal::acquire() {
    std::int32_t expected = 0;
    while (!access_.compare_exchange_strong(expected, 1)) {
        // A failed exchange stores the seen value 1 in `expected`; without this reset the next try
        // would match a held word and succeed.
        expected = 0;
        Clock::shared().sleepFor(std::chrono::microseconds(50));
    }
}

Uuid MeasurementSignal::begin(const Uuid& busID) {
    acquire();
    if (owner_) {
        // The word has no guard object here, so it must be released by hand before each throw, or
        // later renders would stay silent.
        release();
        throw MeasurementFailure::message("Another measurement is active");
    }
    const Uuid token = Uuid::random();
    owner_ = token;
    bus_ = busID;
    cursor_ = 0;
    startHostTime_.store(0);
    publishedCursor_.store(0);
    armed_ = false;
    release();
    return token;
}

void MeasurementSignal::arm(const Uuid& token, std::vector<float> mono, double sampleRate, double tailSeconds) {
    // Checked before the word is taken, so a refused signal never disturbs a render. The
    // comparisons also turn away NaN and infinite samples.
    if (!usableRate(sampleRate) || mono.empty() || !withinLength(mono.size(), sampleRate, maximumSignalSeconds) ||
        !samplesWithin(mono, maximumArmedPeak) || !std::isfinite(tailSeconds) || tailSeconds < 0.0 ||
        tailSeconds > maximumTailSeconds)
        throw MeasurementFailure::message("Invalid or excessive measurement signal");

    acquire();
    // The token no longer matches once end() has freed the claim, even if another measurement has
    // since begun.
    if (owner_ != token || armed_) {
        release();
        throw MeasurementFailure::message("Measurement was cancelled");
    }
    // Forgets blocks that met a busy word before the signal was due; one that meets it from here
    // on sets the flag again.
    contention_.fetch_and(0);
    samples_.swap(mono);
    tail_ = static_cast<std::int64_t>(sampleRate * tailSeconds);
    cursor_ = 0;
    startHostTime_.store(0);
    armed_ = true;
    release();
    // `mono` now holds the previous (empty) samples, freed here outside the lock.
}

std::optional<MeasurementSignal::Progress> MeasurementSignal::progress(const Uuid& token) const {
    if (owner_ != token) return std::nullopt;
    Progress p;
    p.renderedFrames = publishedCursor_.load();
    p.totalFrames = static_cast<std::int64_t>(samples_.size()) + tail_;
    p.armed = armed_;
    p.interrupted = contention_.load() != 0;
    if (const std::uint64_t start = startHostTime_.load(); start != 0) p.startHostTime = start;
    return p;
}

void MeasurementSignal::end(const std::optional<Uuid>& token) {
    std::vector<float> dropped;
    acquire();
    // An absent token frees the source whoever owns it.
    if (!token || token == owner_) {
        owner_.reset();
        bus_.reset();
        armed_ = false;
        dropped.swap(samples_);
        cursor_ = 0;
        tail_ = 0;
    }
    release();
    // The signal is freed here, after the render thread can reach the source again.
}

std::vector<float> MeasurementSignal::attenuated(const std::vector<float>& signal, float levelDb,
                                                 double sampleRate, double startFadeSeconds, double endFadeSeconds) {
    if (!std::isfinite(levelDb) || levelDb < lowestLevelDb || levelDb > highestLevelDb ||
        !usableRate(sampleRate) || signal.empty() ||
        !withinLength(signal.size(), sampleRate, maximumSignalSeconds) || !samplesWithin(signal, kMaximumUnitPeak))
        throw MeasurementFailure::message(kLevelRefusal);

    // Decibels to amplitude: -20 dB gives a gain of 0.1.
    const float gain = std::pow(10.0f, levelDb / 20.0f);
    const std::size_t length = signal.size();
    const auto fadeOf = [&](double seconds) {
        const double samples = sampleRate * seconds;
        // Half the length is the cap, so the two fades cannot overlap. A negative, NaN or huge
        // time gives no fade.
        return std::min(length / 2, samples >= 0.0 && samples < 1e12 ? static_cast<std::size_t>(samples) : 0);
    };
    const std::size_t fades[2] = {fadeOf(startFadeSeconds), fadeOf(endFadeSeconds)};
    std::vector<float> out(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Each sample belongs to its nearer end, the middle one of an odd length to the start; d
        // is its distance from that end.
        const bool atEnd = length - 1 - i < i;
        const std::size_t d = atEnd ? length - 1 - i : i;
        const std::size_t fade = fades[atEnd ? 1 : 0];
        float weight = 1.0f;
        // The weight is 0 at the outermost sample, 0.5 halfway through the fade and reaches 1 at d
        // == fade. At 48000 Hz the default fade is 1200 samples.
        if (fade >= 1 && d < fade)
            weight = static_cast<float>(
                0.5 - 0.5 * std::cos(static_cast<double>(d) * std::numbers::pi / static_cast<double>(fade)));
        out[i] = (gain * signal[i]) * weight;
    }
    return out;
}

}  // namespace veltro
