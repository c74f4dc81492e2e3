#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "Models/Uuid.hpp"

namespace veltro {

// The test-signal source the router owns and renders on the capture thread.
// While an owner holds it, it replaces the captured chunk with its signal (or
// silence) on every channel and names the one bus that may sound.
//
// Real-time contract: render() makes one compare-and-swap attempt on the
// access word and never waits, allocates or logs. Everything else runs on the
// main thread and takes the word by compare-and-swap with 50 us sleeps.
class MeasurementSignal {
public:
    struct RenderResult {
        bool isolating = false;
        std::optional<Uuid> busID;
    };

    MeasurementSignal() = default;
    MeasurementSignal(const MeasurementSignal&) = delete;
    MeasurementSignal& operator=(const MeasurementSignal&) = delete;

    // Capture I/O thread: `into` holds frames x channels interleaved samples.
    RenderResult render(float* into, std::uint32_t frames, std::uint32_t channels) noexcept;

    // Main thread. Absent, or the stored owner: clears owner and bus, disarms,
    // empties the signal, cursor and tail 0. Another owner: nothing changes.
    void end(const std::optional<Uuid>& owner);

    // Main thread: claims the source for `owner`, isolating `bus`. Refused
    // (false) while another owner holds it. A new claim starts disarmed and empty.
    bool claim(const Uuid& owner, const Uuid& bus);
    // Main thread: loads a mono signal followed by `tailFrames` of silence and
    // arms it from cursor 0. False when `owner` does not hold the source.
    bool load(const Uuid& owner, std::vector<float> samples, std::int64_t tailFrames);

    // Frames rendered since the last load (published after every chunk).
    std::int64_t publishedCursor() const { return publishedCursor_.load(); }
    // True once the armed signal and its tail have been rendered completely.
    bool finished() const;
    // Bit 0 is set when a render met the access word taken; reading clears it.
    bool takeContention() { return (contention_.exchange(0) & 1) != 0; }

    // Holds the access word for a multi-step main-thread change; renders in
    // the meantime output silence and isolate every bus.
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
    // Disarms and empties the signal, handing its samples to `dropped` to be
    // freed after the access word is released. Called with the word held.
    void clear(std::vector<float>& dropped);

    std::atomic<std::int32_t> access_{0};
    std::atomic<std::int32_t> contention_{0};
    std::atomic<std::int64_t> publishedCursor_{0};
    std::atomic<std::int64_t> publishedEnd_{0};

    // Guarded by access_.
    std::optional<Uuid> owner_;
    std::optional<Uuid> bus_;
    bool armed_ = false;
    std::vector<float> samples_;
    std::int64_t cursor_ = 0;
    std::int64_t tail_ = 0;
};

}  // namespace veltro
