#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace veltro {

// One block as a device played it.
struct SimulatedRecordedBlock {
    std::uint64_t frame = 0;          // index of its first frame in SimulatedRecording::samples
    std::uint32_t frames = 0;
    double sampleTime = 0;            // device sample time of the first frame
    std::uint64_t outputHostTime = 0; // ns: the block's output time stamp (without device latency)
    double secondsPerFrame = 0;       // actual frame period of the device clock
};

// What a device was given, all its output channels interleaved (the sum of every
// callback on the device). The sound leaves channel c at
// outputHostTime + (frame offset) × secondsPerFrame + channelLatencyFrames[c] / nominalRate.
struct SimulatedRecording {
    std::uint32_t channels = 0;
    double nominalRate = 0;
    std::vector<std::uint32_t> channelLatencyFrames;  // device latency + stream latency, per channel
    std::vector<float> samples;
    std::vector<SimulatedRecordedBlock> blocks;
    std::uint64_t droppedFrames = 0;  // frames lost to a full whole-mode recording or overwritten in a ring

    // Host seconds at which recorded frame `frame` left channel `channel`; absent
    // when no recorded block holds the frame.
    std::optional<double> presentationSeconds(std::uint64_t frame, std::uint32_t channel) const;
};

// Keeps what one simulated device plays: either the latest frames (ring) or the
// first ones (whole), with the timing of every block. Set up on the main thread
// while the device is stopped; written by the device clock without allocating;
// read on the main thread.
class SimulatedRecorder {
public:
    // `minBlockFrames` bounds how many blocks the capacity can hold.
    void configure(std::size_t capacityFrames, bool ring, std::uint32_t channels, double minBlockFrames);
    bool enabled() const { return capacity_ > 0; }

    // Device clock: one block of `channels` interleaved channels; `block.frame` and
    // `block.frames` are filled in here.
    void record(const float* mix, std::uint32_t frames, std::uint32_t channels, SimulatedRecordedBlock block);

    // Main thread: the samples, blocks and dropped frames so far into `r` (whose
    // channel count is set).
    void read(SimulatedRecording& r) const;

private:
    std::vector<float> samples_;
    std::size_t capacity_ = 0;
    bool ring_ = false;
    std::vector<SimulatedRecordedBlock> blocks_;
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> blockCount_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace veltro
