#pragma once

#include <cstddef>
#include <cstdint>

namespace veltro::dsp {

// Longest run a filter is handed at once; the engine's block limit.
inline constexpr std::size_t kMaxBlockFrames = 4096;

// One filter of a channel's chain. process() runs on the audio thread and must
// not allocate, lock or block.
class Filter {
public:
    virtual ~Filter() = default;
    // Filters a contiguous run of one channel in place; count <= kMaxBlockFrames.
    virtual void process(float* samples, std::size_t count) = 0;
    // Clears running state (history, partial blocks) without changing settings.
    virtual void reset() = 0;
    // Delay in samples.
    virtual std::uint32_t latency() const { return 0; }
    virtual const char* name() const = 0;
};

}  // namespace veltro::dsp
