#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "Models/Uuid.hpp"

namespace veltro {

// The test-signal source the router owns and renders on the capture thread.
// While a claim holds it, it replaces the captured chunk with its signal (or
// silence) on every channel and names the one bus that may sound.
//
// One measurement calls begin(), arm(), progress() as often as it likes, then
// end() with its token. Failures are thrown as MeasurementFailure.
//
// Real-time contract: render() makes one compare-and-swap attempt on the
// access word and never waits, allocates or logs. Everything else runs on the
// main thread; begin, arm and end take the word by compare-and-swap with 50 us
// sleeps, progress takes no lock (only main-thread calls write what it reads).
class MeasurementSignal {
public:
    struct RenderResult {
        bool isolating = false;
        std::optional<Uuid> busID;
    };

    struct Progress {
        std::int64_t renderedFrames = 0;  // the published render cursor
        std::int64_t totalFrames = 0;     // signal plus tail
        bool armed = false;
        bool interrupted = false;  // a render met the source busy since the last arm
        // Host time (the Clock's nanoseconds) of the chunk whose first frame was the signal's
        // first, when the capture stamped it.
        std::optional<std::uint64_t> startHostTime;
        bool complete() const { return armed && renderedFrames >= totalFrames; }
    };

    static constexpr float maximumArmedPeak = 0.126f;
    static constexpr double maximumSignalSeconds = 30.0;
    static constexpr double maximumTailSeconds = 3.0;
    // The test levels it plays, in dBFS.
    static constexpr float lowestLevelDb = -60.0f;
    static constexpr float highestLevelDb = -18.0f;
    // What a level outside them is refused with.
    static constexpr const char* kLevelRefusal = "Test level must be between \u221260 and \u221218 dBFS";

    MeasurementSignal() = default;
    MeasurementSignal(const MeasurementSignal&) = delete;
    MeasurementSignal& operator=(const MeasurementSignal&) = delete;

    // Capture I/O thread: `into` holds frames x channels interleaved samples; `hostTime` is the
    // capture's host time of its first frame (0 when unknown).
    RenderResult render(float* into, std::uint32_t frames, std::uint32_t channels,
                        std::uint64_t hostTime = 0) noexcept;

    // Claims the free source for `busID` and returns a fresh token; the published
    // cursor restarts at 0. "Another measurement is active" while claimed.
    Uuid begin(const Uuid& busID);
    // Moves a mono signal (|x| <= 0.126, at most 30 s at `sampleRate`) and a tail of
    // silence (0 to 3 s) into the claim of `token` and plays it from the start;
    // clears the contention flag. Refused when the token does not own the source
    // or it is armed already.
    void arm(const Uuid& token, std::vector<float> mono, double sampleRate, double tailSeconds);
    // How far the render thread has got; absent when `token` does not own the source.
    std::optional<Progress> progress(const Uuid& token) const;
    // Absent, or the owner's token: frees the source. Another token changes nothing.
    // The published cursor and the contention flag stay as they are.
    void end(const std::optional<Uuid>& token);

    // Scales a unit-level signal to `levelDb` (-60 to -18 dBFS) and fades its start and
    // end with raised cosines over the given times (each at most half the signal).
    static constexpr double kFadeSeconds = 0.025;
    static std::vector<float> attenuated(const std::vector<float>& signal, float levelDb, double sampleRate,
                                         double startFadeSeconds = kFadeSeconds, double endFadeSeconds = kFadeSeconds);

    // Holds the access word for as long as it lives; renders in the meantime
    // output silence, isolate every bus and mark the claim interrupted.
    class Hold {
    public:
        explicit Hold(MeasurementSignal& signal) : signal_(signal) { signal_.acquire(); }
        ~Hold() { signal_.release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        MeasurementSignal& signal_;
    };

private:
    void acquire();
    void release() { access_.store(0); }

    std::atomic<std::int32_t> access_{0};
    std::atomic<std::int32_t> contention_{0};
    std::atomic<std::int64_t> publishedCursor_{0};
    std::atomic<std::uint64_t> startHostTime_{0};  // 0: not started or not stamped

    // Written only with access_ held.
    std::optional<Uuid> owner_;
    std::optional<Uuid> bus_;
    std::vector<float> samples_;
    std::int64_t cursor_ = 0;
    std::int64_t tail_ = 0;
    bool armed_ = false;
};

}  // namespace veltro
