// Replaces the global allocator of this test program so that one chosen allocation
// can be made to fail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "DSP/DspEngineWrapper.hpp"
#include "Platform/Core/Logger.hpp"

namespace {
// Counts the allocations on this thread that still succeed before one fails. Being thread-local,
// it is neither used up nor triggered by other threads.
thread_local long t_allocations_before_failure = -1;  // -1: none fails
thread_local bool t_refused = false;
}  // namespace

// Armed with 2, two calls succeed and the third throws. It disarms itself before throwing, so
// allocations made while the failure is handled succeed again.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (t_allocations_before_failure == 0) {
        t_allocations_before_failure = -1;
        t_refused = true;
        throw std::bad_alloc();
    }
    if (t_allocations_before_failure > 0) --t_allocations_before_failure;
    // malloc(0) may return null, which would look like exhaustion here, so a size of zero asks for
    // one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using veltro::DspEngineWrapper;

namespace {

// Largest |sample| of channel 0 over the impulse response.
float impulsePeak(DspEngineWrapper& w) {
    w.reset();
    float peak = 0.0f;
    std::vector<float> block(256 * 2);
    for (int start = 0; start < 2048; start += 256) {
        std::fill(block.begin(), block.end(), 0.0f);
        if (start == 0) block[0] = block[1] = 1.0f;
        w.process(block.data(), 256, 2);
        for (int i = 0; i < 256; ++i) peak = std::max(peak, std::fabs(block[static_cast<std::size_t>(i) * 2]));
    }
    return peak;
}

}  // namespace

TEST(DspEngineWrapperAllocation, AnFIRIsCountedOnlyWhenTheEngineRunsIt) {
    veltro::ScopedMemoryLog log;
    const std::vector<float> taps = {0.0f, 0.5f};
    bool sawRefusal = false;
    // Fails allocation 0, then 1, and so on, each on a fresh wrapper, until a load finishes
    // without reaching the armed one.
    for (long k = 0;; ++k) {
        DspEngineWrapper wrapper(48000, 2);
        ASSERT_TRUE(wrapper.hasEngine());
        ASSERT_TRUE(wrapper.loadPEQ(veltro::EQBands{}, true));
        t_refused = false;
        // Armed only after construction and the EQ load, so that k counts allocations inside
        // loadFIR.
        t_allocations_before_failure = k;
        bool stored = false;
        try {
            stored = wrapper.loadFIR(taps, 0);
        } catch (const std::bad_alloc&) {
            // Only before anything changed or in the closing log line; the state tells which.
        }
        // Disarmed before the checks below, which allocate themselves.
        t_allocations_before_failure = -1;
        const bool refused = t_refused;

        const float peak = impulsePeak(wrapper);
        ASSERT_EQ(wrapper.droppedProcessingBlocks(), 0) << "allocation " << k;
        // The taps turn a unit impulse into a peak of 0.5; without the filter it stays 1.0.
        const bool running = std::fabs(peak - 0.5f) < 1e-4f;
        ASSERT_TRUE(running || std::fabs(peak - 1.0f) < 1e-4f) << "allocation " << k << ": peak " << peak;
        EXPECT_EQ(wrapper.firFilterCount(), running ? 1u : 0u) << "allocation " << k;
        // One direction only: a throw from the closing log line leaves stored false though the
        // filter runs.
        EXPECT_TRUE(!stored || running) << "allocation " << k;
        sawRefusal = sawRefusal || (!running && log.sink().containsSubstring("FIR refused: 2 taps, ch 0"));
        if (!refused) {
            EXPECT_TRUE(stored);
            break;
        }
    }
    EXPECT_TRUE(sawRefusal);
}
